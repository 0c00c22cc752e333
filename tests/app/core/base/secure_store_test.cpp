/*
 * Checks how text is encrypted into store entries and how reads, writes and retries treat the
 * platform storage underneath. The cipher tests call the encrypt and decrypt functions directly.
 * The fixture tests go through secureStoreWrite and secureStoreRead and then look at the raw entry
 * in the in-memory storage. The store_key of the deployment profile decides the key for both
 * directions, so tests that change it first encrypt something under the default profile and then
 * switch. The last tests cover the choice of a platform storage and the file storage with its
 * lock.
 */
#include "app/core/base/secure_store.h"

#include "app/core/base/deployment_profile.h"
#include "app/core/base/execution_context.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace kestro::core {
namespace {

using platform::MemorySecureStorage;
using testing::runTask;

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// Each test in its own context, over an in-memory platform store.
class SecureStoreTest : public ::testing::Test {
protected:
    // The body runs once scope_ has entered context_ and storage_ exists, so the storage is
    // registered while this test's context is the current one.
    SecureStoreTest() : scope_(context_) { setSecureStorage(storage_); }
    // Some tests install a profile with another store_key. Resetting it here also covers a test
    // that an ASSERT ends early, and keeps later tests, such as the cipher tests without this
    // fixture, on the default key.
    ~SecureStoreTest() override { setDeploymentProfile(DeploymentProfile()); }

    const SecureStoreOptions options_ =
        SecureStoreOptions{{QStringLiteral("test_account"), {}, false}};
    // Returns the encrypted text as the platform holds it, without decrypting. A missing entry
    // gives a null string, which compares equal to an empty one.
    QString entry(const QString& key) const {
        return storage_->entry(options_.keychain.accountName, key).value_or(QString());
    }
    // False stands both for a write that reported failure and for a task from which runTask got no
    // result.
    bool write(const QString& key, std::optional<QString> value) {
        return runTask(secureStoreWrite(key, std::move(value), kSecureStoreRetries, options_))
            .value_or(false);
    }
    // Two optionals collapse into one: the outer is runTask's, the inner the store's. An
    // unfinished read therefore looks like an absent key here; tests that must tell them apart
    // call runTask themselves.
    std::optional<QString> read(const QString& key) {
        return runTask(secureStoreRead(key, kSecureStoreRetries, options_)).value_or(std::nullopt);
    }

    // Keep context_ before scope_: members are built in this order and destroyed in reverse, so
    // the scope is left before its context goes away.
    ExecutionContext context_{QStringLiteral("secure-store-test")};
    ExecutionContext::Scope scope_;
    std::shared_ptr<MemorySecureStorage> storage_ = std::make_shared<MemorySecureStorage>();
};

TEST(StoreCipher, CounterModeMatchesNistVector) {
    // SP 800-38A F.5.5: the counter's low byte wraps inside the second block.
    const QByteArray key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    // The last byte is ff, so the counter for the second block must carry: ...fdfeff becomes
    // ...fdff00. An increment without the carry would still get the first of the four blocks
    // right.
    const QByteArray iv = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    const QByteArray plain =
        hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
            "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const QByteArray cipher =
        hex("601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
            "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6");
    EXPECT_EQ(aes256Ctr(key, iv, plain), cipher);
    // Counter mode XORs the text with a key stream, so the same call with the same key and IV
    // turns the cipher text back.
    EXPECT_EQ(aes256Ctr(key, iv, cipher), plain);
}

TEST(StoreCipher, EntryFormatWithFixedKeyAndIv) {
    const QByteArray key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const QByteArray iv = hex("0f0e0d0c0b0a09080706050403020100");
    // The entry is two Base64 texts with no separator: 24 characters for the 16-byte IV, then the
    // cipher text. "hello world" has 11 bytes, so five padding bytes fill the block to 16, again
    // 24 characters.
    const QString entry = QStringLiteral("Dw4NDAsKCQgHBgUEAwIBAA==GtSPVCNTOEQBxqDPj0eApA==");
    EXPECT_EQ(encryptStoreEntry("hello world", key, iv), entry);
    EXPECT_EQ(decryptStoreEntry(entry, key), QStringLiteral("hello world"));
    // Without padding removal the five padding bytes stay.
    EXPECT_EQ(decryptStoreEntry(entry, key, QString()).toUtf8(),
              QByteArray("hello world\x05\x05\x05\x05\x05"));
}

TEST(StoreCipher, LengthsFollowTheBlockSize) {
    struct Case {
        int bytes;
        int cipherBytes;
    };
    // Padding is added even to a full block, so n bytes give (n / 16 + 1) * 16: 15 gives 16, but
    // 16 gives 32. The text is ASCII, so characters and bytes count the same.
    for (const auto& c : {Case{0, 16}, Case{15, 16}, Case{16, 32}, Case{17, 32}}) {
        SCOPED_TRACE(c.bytes);
        const QString entry = encryptForStore(QString(c.bytes, QLatin1Char('a')));
        ASSERT_GT(entry.size(), 24);
        EXPECT_EQ(QByteArray::fromBase64(entry.mid(24).toLatin1()).size(), c.cipherBytes);
        EXPECT_EQ(QByteArray::fromBase64(entry.left(24).toLatin1()).size(), 16);
    }
}

TEST(StoreCipher, DamagedEntriesDecryptToEmpty) {
    const QString good = encryptForStore(QStringLiteral("value"));
    // "value" fills one block, so a good entry has 24 + 24 characters. Cutting four leaves 20 for
    // the cipher text, which is 15 bytes and no whole block.
    const QString cases[] = {
        QString(),
        QStringLiteral("short"),
        QStringLiteral("!!!!!!!!!!!!!!!!!!!!!!!!") + good.mid(24),         // IV not Base64
        good.left(24) + QStringLiteral("AAAA"),                            // 3 bytes: not a block
        good.left(good.size() - 4),                                        // truncated
        encryptStoreEntry("x", QByteArray(32, 'k'), QByteArray(16, 'i')),  // another key
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.toStdString());
        EXPECT_EQ(decryptStoredValue(entry), QString());
    }
}

TEST_F(SecureStoreTest, UnicodeTextRoundTripsThroughAFreshStore) {
    const QString text = QStringLiteral("Grüße 你好 🚀 \"quoted\"\n");
    ASSERT_TRUE(write(QStringLiteral("user"), text));
    // A new context reads what the platform holds, with nothing cached.
    ExecutionContext other(QStringLiteral("fresh"));
    ExecutionContext::Scope scope(other);
    setSecureStorage(storage_);
    const auto back =
        runTask(secureStoreRead(QStringLiteral("user"), kSecureStoreRetries, options_));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, std::optional<QString>(text));
}

TEST_F(SecureStoreTest, TwoWritesOfOneValueDifferButBothDecrypt) {
    ASSERT_TRUE(write(QStringLiteral("k"), QStringLiteral("same")));
    const QString first = entry(QStringLiteral("k"));
    ASSERT_TRUE(write(QStringLiteral("k"), QStringLiteral("same")));
    const QString second = entry(QStringLiteral("k"));
    // Equal texts must not give equal entries, which needs a fresh IV for each write. The IV
    // travels in the entry, so both still decrypt.
    EXPECT_NE(first, second);
    EXPECT_EQ(decryptStoredValue(first), QStringLiteral("same"));
    EXPECT_EQ(decryptStoredValue(second), QStringLiteral("same"));
}

TEST_F(SecureStoreTest, WritingNoneRemovesTheKey) {
    ASSERT_TRUE(write(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_TRUE(write(QStringLiteral("k"), std::nullopt));
    EXPECT_FALSE(storage_->hasEntry(options_.keychain.accountName, QStringLiteral("k")));
    EXPECT_EQ(read(QStringLiteral("k")), std::nullopt);
}

TEST_F(SecureStoreTest, CorruptEntriesReadAsAbsentAndAreDeletedOnFirstRead) {
    const QString account = options_.keychain.accountName;
    storage_->setEntry(account, QStringLiteral("badIv"), QStringLiteral("%%%%"));
    storage_->setEntry(account, QStringLiteral("badBlock"),
                       encryptForStore(QStringLiteral("v")).left(24) + QStringLiteral("AAAA"));
    // The write succeeds, yet the value cannot be read back: an empty result is also what a failed
    // decryption gives, so the read treats both alike and removes the entry.
    ASSERT_TRUE(write(QStringLiteral("emptyText"), QString()));  // decrypts to "": corrupt
    for (const char* key : {"badIv", "badBlock", "emptyText"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(read(QString::fromLatin1(key)), std::nullopt);
        EXPECT_FALSE(storage_->hasEntry(account, QString::fromLatin1(key)));
    }
}

// A key that is not the Base64 of 32 bytes decrypts nothing, so nothing it reads is
// deleted, and it writes nothing.
TEST_F(SecureStoreTest, AMalformedStoreKeyDeletesAndWritesNothing) {
    ASSERT_TRUE(write(QStringLiteral("k"), QStringLiteral("v")));
    const QString stored = entry(QStringLiteral("k"));
    // Three ways to miss 32 bytes: characters outside the Base64 alphabet, 12 characters that give
    // 9 bytes, and 36 characters with one "=" that give 26 bytes.
    for (const char* bad :
         {"not base64!", "c2hvcnQga2V5", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo="}) {
        SCOPED_TRACE(bad);
        setDeploymentProfile(DeploymentProfile(Json{{"store_key", bad}}));
        EXPECT_EQ(read(QStringLiteral("k")), std::nullopt);
        // The failed read must leave the entry as it was, unlike a corrupt entry under a
        // well-formed key, which is deleted. Otherwise one bad profile would wipe the store.
        EXPECT_EQ(entry(QStringLiteral("k")), stored);
        EXPECT_FALSE(write(QStringLiteral("k"), QStringLiteral("w")));
        EXPECT_EQ(entry(QStringLiteral("k")), stored);
    }
    setDeploymentProfile(DeploymentProfile());
    EXPECT_EQ(read(QStringLiteral("k")), QStringLiteral("v"));
}

TEST_F(SecureStoreTest, PlatformErrorsAreRetriedFiveTimes) {
    // Five failures use up the five retries, and the sixth call succeeds: one first try plus five
    // retries make the six calls.
    storage_->failNextCalls(5);
    EXPECT_TRUE(write(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_EQ(storage_->calls(), 6);

    // Six failures match the six tries exactly, so none is left over to disturb the next step.
    storage_->failNextCalls(6);
    EXPECT_FALSE(write(QStringLiteral("k"), QStringLiteral("new")));
    storage_->failNextCalls(6);
    EXPECT_EQ(read(QStringLiteral("k")), std::nullopt);
    // Nothing was lost by the failures.
    EXPECT_EQ(read(QStringLiteral("k")), std::optional<QString>(QStringLiteral("v")));
}

TEST_F(SecureStoreTest, OtherErrorsAreNotRetried) {
    // Only one failure is armed, so a retry would succeed. The false result and the single call
    // both show that this error ends the write at once.
    storage_->failNextCalls(1, platform::kStorageUnavailable);
    EXPECT_FALSE(write(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_EQ(storage_->calls(), 1);
}

TEST_F(SecureStoreTest, FailedEncryptionKeepsThePreviousValue) {
    ASSERT_TRUE(write(QStringLiteral("k"), QStringLiteral("old")));
    setDeploymentProfile(DeploymentProfile(Json{{"store_key", "bm90IGEga2V5"}}));
    // An empty entry is how encryption reports failure. The write has to stop on it; storing it
    // would replace the old value with something unreadable.
    EXPECT_EQ(encryptForStore(QStringLiteral("new")), QString());
    EXPECT_FALSE(write(QStringLiteral("k"), QStringLiteral("new")));
    setDeploymentProfile(DeploymentProfile());
    EXPECT_EQ(read(QStringLiteral("k")), std::optional<QString>(QStringLiteral("old")));
}

TEST_F(SecureStoreTest, ProfileKeyReplacesTheBuiltInKey) {
    const QString builtIn = encryptForStore(QStringLiteral("v"));
    const QString key = QString::fromLatin1(QByteArray(32, '\x42').toBase64());
    setDeploymentProfile(DeploymentProfile(Json{{"store_key", key.toStdString()}}));
    EXPECT_EQ(storeKeyText(), key);
    EXPECT_EQ(decryptStoredValue(builtIn), QString());
    EXPECT_EQ(decryptStoredValue(encryptForStore(QStringLiteral("v"))), QStringLiteral("v"));
}

TEST_F(SecureStoreTest, WithoutRegisteredOptionsWritesFailAndReadsGiveNone) {
    // No options are passed, and the fallbacks are the opposite of the wanted results (true and
    // "x"), so a task that does not finish fails the test instead of passing as a refusal.
    EXPECT_FALSE(
        runTask(secureStoreWrite(QStringLiteral("k"), QStringLiteral("v"))).value_or(true));
    EXPECT_EQ(runTask(secureStoreRead(QStringLiteral("k"))).value_or(QStringLiteral("x")),
              std::nullopt);
    EXPECT_EQ(storage_->calls(), 0);
}

TEST_F(SecureStoreTest, ReadJsonGivesNoneForTextThatIsNotJson) {
    ASSERT_TRUE(write(QStringLiteral("json"), QStringLiteral(R"({"a":[1,2]})")));
    ASSERT_TRUE(write(QStringLiteral("text"), QStringLiteral("{not json")));
    const auto json = runTask(secureStoreReadJson(QStringLiteral("json"), options_));
    ASSERT_TRUE(json && *json);
    EXPECT_EQ(**json, (Json{{"a", {1, 2}}}));
    EXPECT_EQ(runTask(secureStoreReadJson(QStringLiteral("text"), options_)).value_or(Json()),
              std::nullopt);
}

TEST(SecureStorageChoice, FileOnlyWhenAllowedAndNoKeychain) {
    struct Case {
        bool keychain;
        bool fileAllowed;
        const char* directory;
        const char* want;
    };
    // The keychain wins whenever it exists. Without it, a file needs both the permission and a
    // directory, so the last row, allowed but with an empty path, ends in "none".
    const Case cases[] = {{true, true, "/d", "keychain"},
                          {true, false, "/d", "keychain"},
                          {false, true, "/d", "file"},
                          {false, false, "/d", "none"},
                          {false, true, "", "none"}};
    for (const auto& c : cases) {
        const auto chosen = platform::selectSecureStorage(c.keychain, c.fileAllowed,
                                                          QString::fromLatin1(c.directory));
        EXPECT_EQ(chosen->name(), QString::fromLatin1(c.want))
            << c.keychain << c.fileAllowed << c.directory;
    }
}

TEST(FileSecureStorage, OwnerOnlyFileSurvivesANewInstanceAndIsNeverOverwrittenWhenDamaged) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("secure_store.json"));
    const platform::SecureStorageOptions account{QStringLiteral("a"), {}, false};
    {
        // This instance ends with the block, so the value read below must come from the file and
        // not from its memory.
        platform::FileSecureStorage storage(path);
        ASSERT_TRUE(
            runTask(storage.write(QStringLiteral("k"), QStringLiteral("v"), account))->ok());
    }
    // Removes the owner and user read and write bits; whatever is left, such as a group or other
    // bit, fails the test.
    EXPECT_EQ(QFile::permissions(path) &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
    platform::FileSecureStorage again(path);
    const auto read = runTask(again.read(QStringLiteral("k"), account));
    ASSERT_TRUE(read && read->ok());
    EXPECT_EQ(read->value(), std::optional<QString>(QStringLiteral("v")));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{damaged");
    file.close();
    // The write must fail instead of starting an empty store, which would discard whatever could
    // still be recovered from the file.
    EXPECT_FALSE(runTask(again.write(QStringLiteral("k2"), QStringLiteral("v"), account))->ok());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{damaged"));
}

// Another context holds the file's lock: a change waits for it without holding this thread
// (the lock is given back from this thread's event loop), keeps the other's entry, and fails
// when the lock stays held past its limit.
TEST(FileSecureStorage, AChangeWaitsForAnotherContextsLockOffThisThread) {
    using namespace std::chrono_literals;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("secure_store.json"));
    const platform::SecureStorageOptions account{QStringLiteral("a"), {}, false};
    platform::FileSecureStorage storage(path, {.lock = 5s});
    ASSERT_TRUE(runTask(storage.write(QStringLiteral("mine"), QStringLiteral("1"), account))->ok());

    // The name must match the lock file the storage uses; with another name the change would not
    // wait at all.
    QLockFile other(path + QStringLiteral(".lock"));
    ASSERT_TRUE(other.tryLock(0ms));
    {  // the other context's own change, made under its lock
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file maps account to key to value. "theirs" is new to storage, so writing back what
        // it knew from its own earlier write would lose it.
        file.write(R"({"a":{"mine":"1","theirs":"2"}})");
    }
    bool released = false;
    // The timer runs in this thread's event loop. If the write blocked the thread, the lock could
    // not be released and the five seconds would run out.
    QTimer::singleShot(100ms, [&] {
        other.unlock();
        released = true;
    });
    auto writing = storage.write(QStringLiteral("mine"), QStringLiteral("3"), account);
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return writing.isReady(); }));
    EXPECT_TRUE(released) << "the change did not wait for the lock";
    ASSERT_TRUE(runTask(std::move(writing))->ok());
    for (const auto& [key, want] : {std::pair{"mine", "3"}, std::pair{"theirs", "2"}}) {
        const auto read = runTask(storage.read(QString::fromLatin1(key), account));
        ASSERT_TRUE(read && read->ok());
        EXPECT_EQ(read->value(), std::optional<QString>(QString::fromLatin1(want))) << key;
    }

    // Nobody releases the lock this time, so the removal has to give up after 50 ms with an error,
    // and "mine" keeps its 3.
    platform::FileSecureStorage impatient(path, {.lock = 50ms});
    ASSERT_TRUE(other.tryLock(0ms));
    const auto refused = runTask(impatient.remove(QStringLiteral("mine"), account));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->ok());
    other.unlock();
    const auto kept = runTask(storage.read(QStringLiteral("mine"), account));
    ASSERT_TRUE(kept && kept->ok());
    EXPECT_EQ(kept->value(), std::optional<QString>(QStringLiteral("3")));
}

}  // namespace
}  // namespace kestro::core
