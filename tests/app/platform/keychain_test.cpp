/*
 * Checks that secrets survive in the session's keychain, which is reached through a separate
 * helper process. The fixture's tests write with one object or helper process and read with
 * another, so the value has to come from the keychain and not from memory. They are skipped when
 * no Secret Service answers. The last test needs no such service, since it points the helper at a
 * program that does not exist.
 */
#include "app/core/base/execution_context.h"
#include "app/core/base/secure_store.h"
#include "app/platform/keychain_helper.h"
#include "app/platform/secure_storage.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

namespace kestro::platform {
namespace {

using testing::runTask;
using testing::spinUntil;
using namespace std::chrono_literals;

// Looks for the name in the kernel's list of files mapped into this process, where a loaded shared
// library shows up by its path.
bool processMaps(const char* library) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// Against the real Secret Service of the session (scripts/test.sh starts one).
class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto answers = runTask(KeychainSecureStorage::probe());
        if (!answers || !*answers) GTEST_SKIP() << "no Secret Service answers in this session";
    }
    void TearDown() override {
        // TearDown also runs after a skip, when there is no keychain to clean. Otherwise the
        // removal works even if the test has already removed the entry.
        if (IsSkipped()) return;
        KeychainSecureStorage cleanup;
        runTask(cleanup.remove(QStringLiteral("entry"), options_));
    }

    // GoogleTest builds a new fixture for each test, so each gets its own random service name and
    // meets no entries left by another run. The name stays the same from SetUp to TearDown, so the
    // cleanup finds what the test wrote.
    const SecureStorageOptions options_{
        QStringLiteral("kestro_test_") + QUuid::createUuid().toString(QUuid::WithoutBraces),
        QStringLiteral("first_unlock_this_device"), false};
};

TEST_F(KeychainTest, ValueWrittenIsReadBackByAFreshInstanceAndRemoved) {
    {
        KeychainSecureStorage writer;
        const auto missing = runTask(writer.read(QStringLiteral("entry"), options_));
        ASSERT_TRUE(missing && missing->ok());
        // A missing entry is a successful read with no value, not an error.
        EXPECT_EQ(missing->value(), std::nullopt);
        const auto written =
            runTask(writer.write(QStringLiteral("entry"), QStringLiteral("v1"), options_));
        ASSERT_TRUE(written && written->ok()) << written->error().message.toStdString();
        // A second write under the same key must replace the first, so the reader below expects
        // v2.
        ASSERT_TRUE(
            runTask(writer.write(QStringLiteral("entry"), QStringLiteral("v2"), options_))->ok());
    }
    KeychainSecureStorage reader;
    const auto read = runTask(reader.read(QStringLiteral("entry"), options_));
    ASSERT_TRUE(read && read->ok());
    EXPECT_EQ(read->value(), std::optional<QString>(QStringLiteral("v2")));
    ASSERT_TRUE(runTask(reader.remove(QStringLiteral("entry"), options_))->ok());
    EXPECT_EQ(runTask(reader.read(QStringLiteral("entry"), options_))->value(), std::nullopt);
    // Removing an entry that is already gone still succeeds.
    EXPECT_TRUE(runTask(reader.remove(QStringLiteral("entry"), options_))->ok());
}

TEST_F(KeychainTest, EncryptedStoreRoundTripsThroughTheKeychain) {
    core::ExecutionContext writing(QStringLiteral("writer"));
    const core::SecureStoreOptions options{options_};
    {
        core::ExecutionContext::Scope scope(writing);
        core::setSecureStorage(std::make_shared<KeychainSecureStorage>());
        ASSERT_TRUE(
            runTask(core::secureStoreWrite(QStringLiteral("entry"), QStringLiteral("secret ✓"),
                                           core::kSecureStoreRetries, options))
                .value_or(false));
    }
    // A new context with its own storage, so nothing set in the writing context can supply the
    // answer.
    core::ExecutionContext reading(QStringLiteral("reader"));
    core::ExecutionContext::Scope scope(reading);
    core::setSecureStorage(std::make_shared<KeychainSecureStorage>());
    const auto back =
        runTask(core::secureStoreRead(QStringLiteral("entry"), core::kSecureStoreRetries, options));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, std::optional<QString>(QStringLiteral("secret ✓")));
    // What the keychain holds is the encrypted entry, never the text.
    KeychainSecureStorage raw;
    // Reads the same key and options past the encrypting store, to see what was really saved.
    const auto entry = runTask(raw.read(QStringLiteral("entry"), options_));
    ASSERT_TRUE(entry && entry->ok() && entry->value());
    EXPECT_NE(*entry->value(), QStringLiteral("secret ✓"));
}

// The keychain's libraries live in the helper: this process never maps them.
TEST_F(KeychainTest, HelperLetGoWhenIdleIsStartedAnewAndReadsWhatTheLastOneWrote) {
    // With an idle time of zero the helper may go as soon as its call is done. The wait below
    // makes sure it has, so the read has to start a new process.
    KeychainSecureStorage storage(KeychainLimits{.idle = 0ms});
    ASSERT_TRUE(
        runTask(storage.write(QStringLiteral("entry"), QStringLiteral("kept"), options_))->ok());
    ASSERT_TRUE(spinUntil([&] { return !storage.helper()->isRunning(); }));
    const auto read = runTask(storage.read(QStringLiteral("entry"), options_));
    ASSERT_TRUE(read && read->ok());
    EXPECT_EQ(read->value(), std::optional<QString>(QStringLiteral("kept")));
    EXPECT_TRUE(spinUntil([&] { return !storage.helper()->isRunning(); }));
    // Checked last, once a write and a read have both gone through, so a library loaded by either
    // would still be mapped.
    EXPECT_FALSE(processMaps("libsecret"));
    EXPECT_FALSE(processMaps("libqt6keychain"));
}

}  // namespace

// Without its helper program the keychain fails each call at once, as a platform error that
// the callers retry, and never hangs.
TEST(KeychainHelperTest, MissingProgramFailsEveryCall) {
    KeychainHelper helper(0ms, QStringLiteral("/nonexistent/kestro-keychain"));
    // The second round shows that a failed start leaves the helper able to answer the next call,
    // with the same failure.
    for (int round = 0; round < 2; ++round) {
        const auto answer = runTask(helper.call(QStringLiteral("read"), QStringLiteral("service"),
                                                QStringLiteral("key"), {}, 30s));
        ASSERT_TRUE(answer && *answer) << "round " << round;
        EXPECT_EQ((*answer)->status, QStringLiteral("failed"));
        EXPECT_FALSE(helper.isRunning());
    }
}

}  // namespace kestro::platform
