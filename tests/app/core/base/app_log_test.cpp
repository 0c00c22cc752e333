/*
 * Checks how messages become boxed records in logs.txt, and the helpers that feed or filter that
 * text. setUpLogOutputs() comes first, then logToFile(), guarded spawning or error reporting
 * writes, and the fixture reads the file back as raw lines or as bare message text. Each fixture
 * test has its own directory and context, so records do not mix between tests. Attribute merging
 * and secret masking are tested on plain values without a file.
 */
#include "app/core/base/app_error.h"
#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/error_report.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/log_file_output.h"
#include "app/core/base/log_record.h"
#include "app/core/base/secret_masking.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace kestro::core {
namespace {

using namespace std::chrono_literals;
using testing::runTask;

// Every rule is 120 characters wide: one corner or tee plus 119 repeats.
const QString kTopRule = QStringLiteral("┌") + QStringLiteral("─").repeated(119);
const QString kDivider = QStringLiteral("├") + QStringLiteral("┄").repeated(119);
const QString kBottomRule = QStringLiteral("└") + QStringLiteral("─").repeated(119);

class AppLogTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the directory is removed only after the scope and the
    // context are gone.
    QTemporaryDir directory;
    ExecutionContext context{QStringLiteral("test")};
    ExecutionContext::Scope scope{context};

    QStringList fileLines() const {
        QFile file(directory.filePath(QStringLiteral("logs.txt")));
        // An absent file reads as no lines, so a test may poll before the first record has been
        // written.
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList messageLines() const {
        QStringList messages;
        for (const auto& line : fileLines()) {
            // The prefix is five UTF-16 units long, since the emoji takes two, and mid(5) leaves
            // just the message. A message of several lines gives one entry for each.
            if (line.startsWith(QStringLiteral("│ 🐛 "))) messages << line.mid(5);
        }
        return messages;
    }
};

TEST(LogRecord, IsABoxWithTimeLineAndOneLinePerMessageLine) {
    const QDateTime at(QDate(2026, 12, 15), QTime(9, 5, 7, 42));
    // 3723000042 microseconds are 3600 + 120 + 3 seconds and 42 microseconds, hence
    // +1:02:03.000042. The clock time shows milliseconds only, so 42 becomes .042.
    const auto text = QString::fromUtf8(formatLogRecord(QStringLiteral("first\nsecond"), at,
                                                        std::chrono::microseconds(3723000042)));
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 7);  // five record lines plus one extra message line, then ""
    EXPECT_EQ(lines[0], kTopRule);
    EXPECT_EQ(lines[1], QStringLiteral("│ 09:05:07.042 (+1:02:03.000042)"));
    EXPECT_EQ(lines[2], kDivider);
    EXPECT_EQ(lines[3], QStringLiteral("│ 🐛 first"));
    EXPECT_EQ(lines[4], QStringLiteral("│ 🐛 second"));
    EXPECT_EQ(lines[5], kBottomRule);
    EXPECT_EQ(lines[6], QString());
}

TEST_F(AppLogTest, NothingIsWrittenBeforeTheOutputsExist) {
    // Logging without outputs still completes normally; the text is dropped, not kept for later,
    // as the last check of this test shows.
    ASSERT_TRUE(runTask(logToFile(QStringLiteral("too early"))));
    EXPECT_FALSE(productionLogExists());
    setUpLogOutputs(directory.path());
    ASSERT_TRUE(runTask(logToFile(QStringLiteral("----------PROD LOGS----------"))));
    const QStringList lines = fileLines();
    // A record with a one-line message has five lines: top rule, time, divider, message and bottom
    // rule. The message is therefore at index 3.
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], kTopRule);
    EXPECT_EQ(lines[3], QStringLiteral("│ 🐛 ----------PROD LOGS----------"));
    EXPECT_EQ(messageLines(), QStringList{QStringLiteral("----------PROD LOGS----------")});
}

TEST_F(AppLogTest, OpeningTruncatesTheFileOfTheLastRun) {
    {
        // The inner block closes the file, so its old content is on disk before the log opens it.
        QFile old(directory.filePath(QStringLiteral("logs.txt")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("last run\n");
    }
    setUpLogOutputs(directory.path());
    ASSERT_TRUE(runTask(logToFile(QStringLiteral("this run"))));
    EXPECT_EQ(messageLines(), QStringList{QStringLiteral("this run")});
}

TEST_F(AppLogTest, CallsStartedTogetherGiveWholeRecordsInCallOrder) {
    setUpLogOutputs(directory.path());
    std::vector<QCoro::Task<>> writes;
    // A QCoro task starts running when it is called, so each record takes its place in the order
    // here, and whenAll() only waits for the end.
    for (int i = 0; i < 20; ++i) writes.push_back(logToFile(QStringLiteral("record %1").arg(i)));
    writes.push_back(logToFile(Json{{"a", 1}}));
    ASSERT_TRUE(runTask(whenAll(std::move(writes))));
    const QStringList lines = fileLines();
    QStringList expected;
    for (int i = 0; i < 20; ++i) expected << QStringLiteral("record %1").arg(i);
    // The JSON value is printed with an indent of two, so this single record adds three message
    // lines.
    expected << QStringLiteral("{") << QStringLiteral("  \"a\": 1") << QStringLiteral("}");
    EXPECT_EQ(messageLines(), expected);
    // 20 text records and one JSON record make 21 boxes, each with one top and one bottom rule.
    EXPECT_EQ(lines.count(kTopRule), 21);
    EXPECT_EQ(lines.count(kBottomRule), 21);
}

// Once flushes stopped being waited for (two time-outs; here from the start) records still
// reach the file: the flush runs without anyone waiting for it.
TEST_F(AppLogTest, RecordsReachTheFileAfterFlushesStoppedBeingAwaited) {
    LogLimits limits;
    // With zero allowed time-outs the log gives up waiting at once, without the test having to
    // provoke slow flushes.
    limits.flushTimeoutsBeforeGivingUp = 0;
    setUpLogOutputs(directory.path(), limits);
    ASSERT_TRUE(runTask(logToFile(QStringLiteral("first"))));
    ASSERT_TRUE(runTask(logToFile(QStringLiteral("second"))));
    // logToFile() may finish before its record is readable, so the file is polled instead of being
    // read once.
    EXPECT_TRUE(testing::spinUntil([&] { return messageLines().size() == 2; }))
        << messageLines().join('|').toStdString();
    EXPECT_EQ(messageLines(), (QStringList{"first", "second"}));
}

TEST_F(AppLogTest, GuardedSpawnReportsEscapedErrorsAndGoesOn) {
    setUpLogOutputs(directory.path());
    auto failing = []() -> QCoro::Task<> {
        // Suspending first makes the error occur after the task was handed over, so it cannot
        // surface in the call to spawnGuarded() itself.
        co_await sleepFor(1ms);
        throw AppError(QStringLiteral("broke with password=hunter2"));
    };
    spawnGuarded(failing());
    // Nobody awaits the spawned task; its record in the file is the only sign that it has failed.
    ASSERT_TRUE(testing::spinUntil([&] { return !messageLines().isEmpty(); }));
    // The error text is masked on its way to the file: the key stays and the value becomes ***.
    EXPECT_EQ(messageLines(), QStringList{QStringLiteral("broke with password=***")});
}

TEST_F(AppLogTest, ReportErrorWithoutAnalyticsOnlyLogs) {
    setUpLogOutputs(directory.path());
    // No analytics service is registered in this context. The report must still complete, and the
    // event name must not show up in the record.
    ASSERT_TRUE(runTask(reportError(QStringLiteral("boom"), {}, QStringLiteral("error_app_init"))));
    EXPECT_EQ(messageLines(), QStringList{QStringLiteral("boom")});
}

TEST(LogAttributes, MapsMergeOneLevelDeepOtherValuesReplace) {
    ExecutionContext context(QStringLiteral("attributes"));
    ExecutionContext::Scope scope(context);
    mergeLogAttributes(
        Json{{"ip_metadata", {{"ip", "1.2.3.4"}, {"isp", "old"}}}, {"lang_code", "en"}});
    // Merges into the existing map: "ip" stays, "isp" is replaced and "geo" is added.
    mergeLogAttributes(Json{{"ip_metadata", {{"isp", "new"}, {"geo", {{"cc", "DE"}}}}}});
    // The stored "lang_code" is text, so there is nothing to merge into and the map takes its
    // place. The next call does the same to a boolean.
    mergeLogAttributes(Json{{"lang_code", {{"not", "text"}}}, {"connected", true}});
    mergeLogAttributes(Json{{"connected", {{"now", false}}}});
    // "geo" lies one level too deep to be merged, so the new map replaces it whole and "cc" is
    // lost, while "ip" and "isp" survive.
    mergeLogAttributes(Json{{"ip_metadata", {{"geo", {{"city", "x"}}}}}});
    EXPECT_EQ(logAttributes(),
              (Json{{"ip_metadata", {{"ip", "1.2.3.4"}, {"isp", "new"}, {"geo", {{"city", "x"}}}}},
                    {"lang_code", {{"not", "text"}}},
                    {"connected", {{"now", false}}}}));
}

TEST(SecretMasking, MasksSecretsAndLeavesTheRest) {
    // The key decides, not the value. "verify_code" is masked even inside a nested map, while
    // "country_code" and "error_code" share its ending and must stay readable.
    const Json body = {{"username", "ada"},  {"password", "p"}, {"token", "t"},
                       {"country_code", "cn"}, {"data", {{"verify_code", "1234"}}},
                       {"error_code", "9500"}};
    const Json masked = maskSecrets(body);
    EXPECT_EQ(masked["username"], "ada");
    EXPECT_EQ(masked["password"], "***");
    EXPECT_EQ(masked["token"], "***");
    EXPECT_EQ(masked["country_code"], "cn");
    EXPECT_EQ(masked["data"]["verify_code"], "***");
    EXPECT_EQ(masked["error_code"], "9500");

    struct Case { const char* text; const char* want; };
    // Covers both the query form and JSON text. A quoted value is masked up to its closing quote,
    // so the space in it does not leave a remainder behind.
    const Case cases[] = {
        {"uid=7&token=abc&lang=en", "uid=7&token=***&lang=en"},
        {R"({"password": "x y", "name": "n"})", R"({"password": "***", "name": "n"})"},
        {"no secrets here", "no secrets here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(maskSecretsInText(QString::fromUtf8(c.text)), QString::fromUtf8(c.want));
    }
}

}  // namespace
}  // namespace kestro::core
