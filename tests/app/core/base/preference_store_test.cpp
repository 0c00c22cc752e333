/*
 * Checks the preference store over its two back-ends: a JSON file, and a fallback that keeps the
 * whole map as one encrypted entry in secure storage. An opener passed at creation decides between
 * them; when it yields no file, the store uses the fallback. Many tests run the same steps over
 * both, and restart a store by making a second one over the same data. The rest cover what
 * differs: file locking, sharing a file between contexts, failed saves, and reloads that outlast
 * their store.
 */
#include "app/core/base/preference_store.h"

#include "app/core/base/execution_context.h"
#include "app/core/base/secure_store.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestro::core {
namespace {

using testing::runTask;

// Runs the creation task to its end and passes ownership to the caller. Null means that no store
// came back, so tests can assert on it.
std::unique_ptr<PreferenceStore> makeStore(PreferenceStore::Opener open) {
    auto store = runTask(PreferenceStore::create(std::move(open)));
    return store ? std::move(*store) : nullptr;
}

// The path is captured by value, so the opener can outlive the caller's string and be run again to
// reopen the same file after a restart.
PreferenceStore::Opener fileAt(const QString& path) {
    return [path] { return platform::JsonPreferencesFile::open(path); };
}

// A null file is the signal that makes the store choose its fallback.
PreferenceStore::Opener unavailable() {
    return [] { return nullptr; };
}

// Folds two failures into one false: a task that gave no result, and a write that answered false.
// Use it where the difference does not matter.
bool done(QCoro::Task<bool> task) { return runTask(std::move(task)).value_or(false); }

// Fills a store with one value of each kind.
void writeEachKind(PreferenceStore& store) {
    ASSERT_TRUE(done(store.setPreference(QStringLiteral("langCode"), QStringLiteral("zh_hans"))));
    ASSERT_TRUE(done(store.setPreferenceBool(QStringLiteral("guest"), true)));
    ASSERT_TRUE(done(store.setPreferenceInt(QStringLiteral("homeNoticePopupCount"), 3)));
    ASSERT_TRUE(done(store.setPreferenceStringList(QStringLiteral("bookmarks"),
                                                   {QStringLiteral("a"), QStringLiteral("b")})));
}

// The getters return optionals, so a key that is absent fails here just as a wrong value does.
void expectEachKind(const PreferenceStore& store) {
    EXPECT_EQ(store.getPreferenceString(QStringLiteral("langCode")), QStringLiteral("zh_hans"));
    EXPECT_EQ(store.getPreferenceBool(QStringLiteral("guest")), true);
    EXPECT_EQ(store.getPreferenceInt(QStringLiteral("homeNoticePopupCount")), 3);
    EXPECT_EQ(store.getPreferenceStringList(QStringLiteral("bookmarks")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

// Gives each test its own directory, context and in-memory secure storage. Stores are locals of
// the test bodies, so they go before these members do, and the storage lasts long enough for a
// second fallback store to find what the first one saved.
class PreferenceStoreTest : public ::testing::Test {
protected:
    PreferenceStoreTest() : scope_(context_) { setSecureStorage(storage_); }
    QString file() const { return dir_.filePath(QStringLiteral("preferences.json")); }

    // The order matters: scope_ is built from context_, so it must be declared after it, and it is
    // left first on destruction.
    QTemporaryDir dir_;
    ExecutionContext context_{QStringLiteral("preference-test")};
    ExecutionContext::Scope scope_;
    std::shared_ptr<platform::MemorySecureStorage> storage_ =
        std::make_shared<platform::MemorySecureStorage>();
};

TEST_F(PreferenceStoreTest, EveryKindSurvivesARestartOfEitherBackEnd) {
    for (bool fallback : {false, true}) {
        SCOPED_TRACE(fallback ? "fallback" : "file");
        // The opener is kept in a variable because it is needed twice, for the first store and for
        // the restarted one.
        auto open = fallback ? unavailable() : fileAt(file());
        auto first = makeStore(open);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->usesFallback(), fallback);
        writeEachKind(*first);
        expectEachKind(*first);
        // The first store is still alive here, so the new one can't be handed its map; the values
        // have to come from the file or the secure entry.
        auto restarted = makeStore(open);
        ASSERT_TRUE(restarted);
        EXPECT_TRUE(restarted->isReady());
        expectEachKind(*restarted);
    }
}

TEST_F(PreferenceStoreTest, WrongKindReadsAsNoneOnEitherBackEnd) {
    for (bool fallback : {false, true}) {
        SCOPED_TRACE(fallback ? "fallback" : "file");
        auto store = makeStore(fallback ? unavailable() : fileAt(file()));
        writeEachKind(*store);
        // The first four reads ask for another kind than the one written, and the last asks for a
        // key never written. A caller can't tell these cases apart, since both give nullopt.
        EXPECT_EQ(store->getPreferenceString(QStringLiteral("guest")), std::nullopt);
        EXPECT_EQ(store->getPreferenceBool(QStringLiteral("langCode")), std::nullopt);
        EXPECT_EQ(store->getPreferenceInt(QStringLiteral("bookmarks")), std::nullopt);
        EXPECT_EQ(store->getPreferenceStringList(QStringLiteral("homeNoticePopupCount")),
                  std::nullopt);
        EXPECT_EQ(store->getPreferenceString(QStringLiteral("missing")), std::nullopt);
        // The value itself is untouched.
        EXPECT_EQ(store->getPreferenceBool(QStringLiteral("guest")), true);
    }
}

TEST_F(PreferenceStoreTest, FallbackStartsEmptyAndTheFirstWriteCreatesTheEntry) {
    const QString account = defaultSecureStoreOptions().keychain.accountName;
    auto store = makeStore(unavailable());
    EXPECT_TRUE(store->preferenceKeys().isEmpty());
    EXPECT_EQ(store->getPreferenceBool(QStringLiteral("guest")), std::nullopt);
    // Creating the store and reading from it must leave secure storage untouched.
    EXPECT_FALSE(storage_->hasEntry(account, kFallbackPreferencesEntry));
    ASSERT_TRUE(done(store->setPreferenceBool(QStringLiteral("guest"), false)));
    const auto entry = storage_->entry(account, kFallbackPreferencesEntry);
    ASSERT_TRUE(entry);
    // Decrypting the entry shows the format: one JSON object for the whole map, with the bool kept
    // as a bool and not as text.
    EXPECT_EQ(decryptStoredValue(*entry), QStringLiteral(R"({"guest":false})"));
}

TEST_F(PreferenceStoreTest, FallbackWriteThatCannotBeSavedYieldsFalseButKeepsTheValue) {
    auto store = makeStore(unavailable());
    // Set after the store has been made, so that the failures hit the save and not the creation.
    storage_->failNextCalls(6);
    EXPECT_FALSE(done(store->setPreference(QStringLiteral("host"), QStringLiteral("h"))));
    // The fallback keeps the new value in memory even though the save failed. The file back-end
    // behaves the other way round: see the lock timeout test below.
    EXPECT_EQ(store->getPreferenceString(QStringLiteral("host")), QStringLiteral("h"));
}

TEST_F(PreferenceStoreTest, ACallersListChangedLaterDoesNotReachTheStore) {
    auto store = makeStore(unavailable());
    QStringList list{QStringLiteral("a")};
    ASSERT_TRUE(done(store->setPreference(QStringLiteral("bookmarks"), list)));
    // The caller's list now has two items, while the store must still answer with the one it was
    // given.
    list << QStringLiteral("b");
    EXPECT_EQ(store->getPreferenceStringList(QStringLiteral("bookmarks")),
              QStringList{QStringLiteral("a")});
}

TEST_F(PreferenceStoreTest, PurgeKeepsExactlyThePersistedKeys) {
    const auto& keep = persistedPreferenceKeys();
    EXPECT_EQ(keep.size(), 44);
    // A set drops duplicates, so a key listed twice would give fewer than 44 here even though the
    // list itself has the right length.
    EXPECT_EQ(QSet<QString>(keep.begin(), keep.end()).size(), 44);
    for (bool fallback : {false, true}) {
        SCOPED_TRACE(fallback ? "fallback" : "file");
        auto store = makeStore(fallback ? unavailable() : fileAt(file()));
        for (const auto& key : keep)
            ASSERT_TRUE(done(store->setPreference(key, QStringLiteral("v"))));
        // One of these has a capital letter and another a trailing blank. Neither may pass for a
        // key that is kept, so the 44 + 4 keys written must shrink back to 44.
        for (const char* old : {"hideRouteModeTip", "Version", "oldKey", "app "}) {
            ASSERT_TRUE(done(store->setPreference(QString::fromLatin1(old), QStringLiteral("v"))));
        }
        // The purge gives the test nothing to await, hence the polling that follows.
        store->purgeUnknownPreferences();
        ASSERT_TRUE(testing::spinUntil([&] { return store->preferenceKeys().size() == 44; }));
        EXPECT_EQ(store->preferenceKeys(), QSet<QString>(keep.begin(), keep.end()));
        if (fallback) {  // the saves run one after the other: wait for the last one
            const QString account = defaultSecureStoreOptions().keychain.accountName;
            ASSERT_TRUE(testing::spinUntil([&] {
                const auto entry = storage_->entry(account, kFallbackPreferencesEntry);
                // A missing entry is turned into an error result, so the condition is simply false
                // and the next round tries again.
                const auto map =
                    entry ? parseJson(decryptStoredValue(*entry)) : Result<Json>(Error{});
                return map && map->size() == 44;
            }));
        }
        // And so after a restart (the store goes first: its writes land before it does).
        store.reset();
        auto restarted = makeStore(fallback ? unavailable() : fileAt(file()));
        EXPECT_EQ(restarted->preferenceKeys(), QSet<QString>(keep.begin(), keep.end()));
    }
}

TEST_F(PreferenceStoreTest, DamagedFileMeansNoPlatformStoreAndIsLeftAlone) {
    {
        QFile damaged(file());
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        // The text breaks off in the middle of a value, so it is not valid JSON.
        damaged.write("{\"guest\": tru");
    }
    auto store = makeStore(fileAt(file()));
    EXPECT_TRUE(store->usesFallback());
    ASSERT_TRUE(done(store->setPreferenceBool(QStringLiteral("guest"), true)));
    // The bytes are compared after a successful write, which shows that the write went to the
    // fallback and that the damaged file was neither repaired nor replaced.
    QFile damaged(file());
    ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
    EXPECT_EQ(damaged.readAll(), QByteArray("{\"guest\": tru"));
}

// Two execution contexts share the file: each write changes only its own key, and a
// reload sees the other's writes.
TEST_F(PreferenceStoreTest, ContextsSharingTheFileKeepEachOthersWrites) {
    auto ui = makeStore(fileAt(file()));
    auto worker = makeStore(fileAt(file()));
    ASSERT_TRUE(done(ui->setPreference(QStringLiteral("langCode"), QStringLiteral("en"))));
    ASSERT_TRUE(
        done(worker->setPreference(QStringLiteral("backgroundLastRun"), QStringLiteral("t"))));
    // The worker sees en without reloading, because its own write picked up the current contents
    // of the file. The ui store has not written since, so it still lacks the worker's key until it
    // reloads.
    EXPECT_EQ(worker->getPreferenceString(QStringLiteral("langCode")), QStringLiteral("en"));
    EXPECT_EQ(ui->getPreferenceString(QStringLiteral("backgroundLastRun")), std::nullopt);
    ASSERT_TRUE(runTask(ui->reloadPreferences()));
    EXPECT_EQ(ui->getPreferenceString(QStringLiteral("backgroundLastRun")), QStringLiteral("t"));
    EXPECT_EQ(ui->getPreferenceString(QStringLiteral("langCode")), QStringLiteral("en"));
}

// Like fileAt, but with a chosen limit on how long to wait for the file's lock. The other limits
// keep their defaults.
PreferenceStore::Opener fileWithLockLimit(const QString& path, std::chrono::milliseconds lock) {
    return [path, lock] {
        platform::PreferencesFileLimits limits;
        limits.lock = lock;
        return platform::JsonPreferencesFile::open(path, limits);
    };
}

// A write never holds the calling thread: while another holder keeps the file's lock the
// calls return at once and reads see the new values; once the lock is free the writes land
// in the order they were made.
TEST_F(PreferenceStoreTest, WritesLeaveTheCallingThreadFreeWhileTheFileIsLocked) {
    // The limit must be well above the time the test holds the lock. If it ran out first, the
    // waiting writes would yield false instead of landing.
    auto store = makeStore(fileWithLockLimit(file(), std::chrono::seconds(10)));
    ASSERT_TRUE(done(store->setPreference(QStringLiteral("langCode"), QStringLiteral("en"))));
    // This must be the same lock path as the one the preferences file uses, or the writes below
    // would not be held up. The write above has to finish first, since it needs that lock itself.
    QLockFile held(file() + QStringLiteral(".lock"));
    ASSERT_TRUE(held.tryLock(0));

    // The tasks are kept, not awaited, so all three are pending together. langCode goes from en to
    // zh_hans and back to en; if the first write landed after the third, the file would end with
    // zh_hans.
    auto first = store->setPreference(QStringLiteral("langCode"), QStringLiteral("zh_hans"));
    auto second = store->setPreferenceBool(QStringLiteral("guest"), true);
    auto third = store->setPreference(QStringLiteral("langCode"), QStringLiteral("en"));
    EXPECT_FALSE(first.isReady());
    EXPECT_FALSE(third.isReady());
    // Reads answer from the pending writes, and the latest one wins, although the file still holds
    // only the earlier en.
    EXPECT_EQ(store->getPreferenceString(QStringLiteral("langCode")), QStringLiteral("en"));
    EXPECT_EQ(store->getPreferenceBool(QStringLiteral("guest")), true);
    held.unlock();

    // Compared with true and not just tested, because a result that is present but false must fail
    // as well.
    EXPECT_EQ(runTask(std::move(first)), true);
    EXPECT_EQ(runTask(std::move(second)), true);
    EXPECT_EQ(runTask(std::move(third)), true);
    // A separate file object reads what is on disk, so the check does not lean on the store's own
    // memory.
    auto reread = platform::JsonPreferencesFile::open(file());
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->value(QStringLiteral("langCode")), Json("en"));
    EXPECT_EQ(reread->value(QStringLiteral("guest")), Json(true));
    EXPECT_EQ(store->getPreferenceString(QStringLiteral("langCode")), QStringLiteral("en"));
}

// A write that cannot take the lock in time yields false and the value reads as before.
TEST_F(PreferenceStoreTest, AWriteThatCannotTakeTheLockKeepsTheOldValue) {
    // A short limit keeps the test quick: the lock is held to the end, so the second write is
    // bound to run out of time.
    auto store = makeStore(fileWithLockLimit(file(), std::chrono::milliseconds(50)));
    ASSERT_TRUE(done(store->setPreference(QStringLiteral("langCode"), QStringLiteral("en"))));
    QLockFile held(file() + QStringLiteral(".lock"));
    ASSERT_TRUE(held.tryLock(0));
    EXPECT_FALSE(done(store->setPreference(QStringLiteral("langCode"), QStringLiteral("zh_hans"))));
    EXPECT_EQ(store->getPreferenceString(QStringLiteral("langCode")), QStringLiteral("en"));
}

TEST_F(PreferenceStoreTest, FallbackReloadTakesTheStoredMapAndIgnoresANonMap) {
    auto store = makeStore(unavailable());
    ASSERT_TRUE(done(store->setPreference(QStringLiteral("host"), QStringLiteral("a"))));
    auto other = makeStore(unavailable());
    ASSERT_TRUE(done(other->setPreference(QStringLiteral("host"), QStringLiteral("b"))));
    // Both stores save to the same entry, and the later one replaced a with b. Until this reload
    // the first store has no reason to know.
    ASSERT_TRUE(runTask(store->reloadPreferences()));
    EXPECT_EQ(store->getPreferenceString(QStringLiteral("host")), QStringLiteral("b"));

    // The entry is encrypted like a real one and holds valid JSON, so the only thing wrong with it
    // is that it is an array and not a map.
    storage_->setEntry(defaultSecureStoreOptions().keychain.accountName, kFallbackPreferencesEntry,
                       encryptForStore(QStringLiteral("[1,2]")));
    ASSERT_TRUE(runTask(store->reloadPreferences()));
    // The reload ends normally and leaves the map from before in place.
    EXPECT_EQ(store->getPreferenceString(QStringLiteral("host")), QStringLiteral("b"));
}

// A new start replaces the store while the old one may still be reloading: the reload then
// ends without touching the store that is gone, on either back-end.
TEST_F(PreferenceStoreTest, AReloadThatOutlivesItsStoreEndsWithoutTouchingIt) {
    for (const bool platform : {true, false}) {
        SCOPED_TRACE(platform ? "file" : "fallback");
        auto store = makeStore(platform ? fileAt(file()) : unavailable());
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(done(store->setPreference(QStringLiteral("host"), QStringLiteral("a"))));
        // The reload has to be started before the store is destroyed, so that the task is left
        // holding work for an object that is gone.
        auto reloading = store->reloadPreferences();
        store.reset();
        EXPECT_TRUE(runTask(std::move(reloading)));
    }
}

}  // namespace
}  // namespace kestro::core
