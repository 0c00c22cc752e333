/*
 * Tests start-up from its small parsers up to whole runs of startApp with a fake clipboard and
 * window. StartAppTest passes the fakes in through StartAppEnvironment and catches the view
 * through showView, so a run is judged by the view's object name, the markers in the log file, and
 * the shared values startupStage and launchParameters. A run that gets through ends at "appRoot",
 * even when the clipboard fails or is slow, while a failing window, service or store key ends at
 * "startupErrorScreen". The last test checks that installStartupHooks lets a route read a phone
 * entry.
 */
#include "app/account/phone_entry.h"
#include "app/core/base/app_error.h"
#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/deployment_profile.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/routing/route_hooks.h"
#include "app/core/routing/route_table.h"
#include "app/core/startup/app_entry.h"
#include "app/core/startup/launch_parameters.h"
#include "app/core/startup/stack_trace_tag.h"
#include "app/core/startup/start_app.h"
#include "app/core/startup/startup_error_screen.h"
#include "app/core/startup/startup_hooks.h"
#include "app/core/startup/startup_values.h"
#include "app/platform/clipboard.h"
#include "app/platform/secure_storage.h"
#include "app/platform/window_service.h"
#include "tests/app/core/startup/startup_fakes.h"
#include "tests/support/data_directories.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestro::core {
namespace {

using namespace std::chrono_literals;
using testing::runTask;

// The first "--lang=" switch decides even when its language is unknown: "--lang=fr" followed by
// "--lang=en" gives nothing, not "en". Other arguments before it are passed over, and the switch
// is case-sensitive.
TEST(LanguageFromArguments, TakesOnlyTheFirstKnownLanguageSwitch) {
    struct Case { QStringList arguments; std::optional<QString> want; };
    const Case cases[] = {
        {{"--lang=zh_hans"}, QStringLiteral("zh_hans")},
        {{"--lang=en", "--lang=zh_hans"}, QStringLiteral("en")},
        {{"--lang=fr"}, std::nullopt},
        {{"--lang="}, std::nullopt},
        {{"--LANG=en"}, std::nullopt},
        {{"--lang=fr", "--lang=en"}, std::nullopt},
        {{"x", "--lang=en"}, QStringLiteral("en")},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(languageFromArguments(c.arguments), c.want);
    }
}

// A "?" before the first "=" ends a prefix that is dropped, so "a?b?k=v" gives k=v, while in
// "k=v?x" it belongs to the value. Spaces go even from inside a key. A piece without "=" or with
// an empty key is skipped, an empty value is kept, and the last of two equal keys wins.
TEST(ParseLaunchText, FollowsTheQueryAndPairRules) {
    using Pairs = QMap<QString, QString>;
    struct Case { const char* text; Pairs want; };
    const Case cases[] = {
        {"ref?channel=a&source=b&x", {{"channel", "a"}, {"source", "b"}}},
        {"=v&k=", {{"k", ""}}},
        {" chan nel = a ", {{"channel", "a"}}},
        {"a?b?k=v", {{"k", "v"}}},
        {"k=v?x", {{"k", "v?x"}}},
        {"k=1&k=2", {{"k", "2"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseLaunchText(QString::fromUtf8(c.text)), c.want);
    }
}

// A frame of the app's own package becomes the initials of its file name plus line and column, so
// init_page.cpp:120:7 gives "ip:120:7". Other frames are left out, and a trace with none of its
// own gives an empty string.
TEST(StackTraceSourceTag, ShortensOwnFramesAndIgnoresOthers) {
    EXPECT_EQ(stackTraceSourceTags(QStringLiteral(
                  "#0 f (package:quorvane/core/startup/init_page.cpp:120:7)\n"
                  "#1 g (dart:async/zone.dart:1:2)\n"
                  "#2 h (package:quorvane/main.cpp:9:3)")),
              QStringLiteral("ip:120:7, m:9:3"));
    EXPECT_EQ(stackTraceSourceTags(QStringLiteral("#0 g (dart:async/zone.dart:1:2)")), QString());
    // The tags stand before the colon, so without a trace the details begin with the colon itself.
    EXPECT_EQ(startupFailureDetails(QStringLiteral("boom"), {}), QStringLiteral(": boom"));
}

TEST(StartupErrorScreen, PicksChineseOnlyForAZhLocale) {
    EXPECT_TRUE(StartupErrorScreen::usesChinese(QStringLiteral("zh_CN")));
    EXPECT_FALSE(StartupErrorScreen::usesChinese(QStringLiteral("en_US")));
    // The language part has to be exactly "zh"; sharing its first letters is not enough.
    EXPECT_FALSE(StartupErrorScreen::usesChinese(QStringLiteral("zhx_CN")));
    EXPECT_EQ(StartupErrorScreen::text(QStringLiteral("app_crash_title"), false),
              QStringLiteral("Something went wrong !!!"));
    EXPECT_EQ(StartupErrorScreen::text(QStringLiteral("app_crash_error"), true), QStringLiteral("错误"));
}

class StartAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The entries stay in this case: the session's keychain is shared, and choosing it
        // would log its own line at a time of its own among the start-up markers.
        setSecureStorage(std::make_shared<platform::MemorySecureStorage>());
        environment.clipboard = &clipboard;
        environment.window = &window;
        // The fixture takes ownership of the view. A second view would replace and delete the
        // first, so shown is the last one given.
        environment.showView = [this](QWidget* view) { shown.reset(view); };
    }

    // Returns the messages of the debug lines in the log file, in the order written. Without a log
    // output, or with a file that cannot be opened, the list is empty, so a check that a marker is
    // absent means more beside one that another is present.
    QStringList markers() const {
        QFile file(logFileOutput() ? logFileOutputPath() : QString());
        QStringList messages;
        if (!file.open(QIODevice::ReadOnly)) return messages;
        for (const auto& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            // The prefix is five UTF-16 units long, since the bar and the two spaces take one each
            // and the emoji takes two; mid(5) therefore leaves just the message.
            if (line.startsWith(QStringLiteral("│ 🐛 "))) messages << line.mid(5);
        }
        return messages;
    }
    // Defined further down, after the include of log_file_output.h, whose type it needs in order
    // to call path().
    static QString logFileOutputPath();

    QTemporaryDir directory;
    // The log file and the preferences of one case never reach the next.
    testing::ScopedDataDirectories folders{directory.path()};
    ExecutionContext context{QStringLiteral("test")};
    ExecutionContext::Scope scope{context};
    FakeClipboard clipboard;
    FakeWindow window;
    StartAppEnvironment environment;
    // Declared last and so destroyed first, while the context, the fakes and the environment still
    // exist.
    std::unique_ptr<QWidget> shown;
};

// A deployment profile's store key that is not a 32-byte key stops at the error screen
// before anything reads, and so deletes, an encrypted entry.
TEST_F(StartAppTest, AMalformedStoreKeyStopsAtTheErrorScreenAndKeepsTheEntries) {
    auto keychain = std::make_shared<platform::MemorySecureStorage>();
    // Replaces the storage from SetUp with one the test keeps a pointer to, so that the entry can
    // be read directly afterwards.
    setSecureStorage(keychain);
    const QString account = secureStoreAccountName();
    // Encrypted before the malformed profile is set, so the entry is written with the key in force
    // until then.
    keychain->setEntry(account, QStringLiteral("user"), encryptForStore(QStringLiteral("{}")));
    const QString stored = *keychain->entry(account, QStringLiteral("user"));
    setDeploymentProfile(DeploymentProfile(Json{{"store_key", "c2hvcnQga2V5"}}));
    const bool finished = runTask(startApp(environment));
    // Put back before the assertions, because a failing ASSERT leaves the test at once and the
    // malformed profile would stay in force.
    setDeploymentProfile(DeploymentProfile());
    ASSERT_TRUE(finished);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->objectName(), QStringLiteral("startupErrorScreen"));
    testing::spinFor(50ms);  // late work, if any, would delete now
    EXPECT_EQ(keychain->entry(account, QStringLiteral("user")), stored);
}

// A service whose factory throws ends start-up at the error screen instead of holding it.
TEST_F(StartAppTest, AThrowingServiceFactoryReachesTheErrorScreen) {
    struct Exploding {};
    services().registerAsync<Exploding>([]() -> QCoro::Task<Result<std::unique_ptr<Exploding>>> {
        // Suspends first, so the exception comes when the factory is resumed and not during the
        // call that starts it.
        co_await sleepFor(1ms);
        throw std::runtime_error("factory exploded");
    });
    ASSERT_TRUE(runTask(startApp(environment))) << "start-up hung";
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->objectName(), QStringLiteral("startupErrorScreen"));
}

}  // namespace
}  // namespace kestro::core

#include "app/core/base/log_file_output.h"

namespace kestro::core {
namespace {

// Needs an existing log output; markers() checks for one before it calls this.
QString StartAppTest::logFileOutputPath() {
    return logFileOutput()->path();
}

TEST_F(StartAppTest, RunsEveryStepAndShowsTheRootView) {
    clipboard.text = QStringLiteral("https://kestro.example/get?source=store%20a&channel=web");
    ASSERT_TRUE(runTask(startApp(environment)));
    const QStringList expected = {"----------PROD LOGS----------", "SDpgc", "RSc", "Iarc", "Ssc",
                                  "WI", "Tlfcs", "Tlfcc", "GCdic", "Brc", "Str()", "r()e"};
    // The readiness markers follow readiness, so their order is not fixed.
    QStringList ordered;
    // Markers that start with "ir " are collected apart and sorted before the comparison. The loop
    // stops at "r()e", so all five still have to be logged before that marker.
    QStringList readiness;
    for (const QString& marker : markers()) {
        (marker.startsWith(QLatin1String("ir ")) ? readiness : ordered) << marker;
        if (marker == QLatin1String("r()e")) break;  // the root's own work logs on from here
    }
    EXPECT_EQ(ordered, expected);
    readiness.sort();
    EXPECT_EQ(readiness, (QStringList{"ir A", "ir FSS", "ir NRA", "ir PI", "ir PS"}));
    EXPECT_DOUBLE_EQ(startupStage.get(), 32.0);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->objectName(), QStringLiteral("appRoot"));
    EXPECT_EQ(window.bounds, QSize(420, 720));
    // The maximum size may be set only after the start-up task has ended, so it is waited for. The
    // minimum is read after that wait for the same reason.
    ASSERT_TRUE(testing::spinUntil([&] { return window.maximum == QSize(420, 720); }));
    EXPECT_EQ(window.minimum, QSize(420, 720));
    // "store%20a" is decoded to "store a" and then loses its space, and the address before the "?"
    // is dropped.
    EXPECT_EQ(launchParameters.get().value("source"), QStringLiteral("storea"));
    EXPECT_EQ(launchParameters.get().value("channel"), QStringLiteral("web"));
}

// Calls the reading step on its own. No text is a successful read with nothing in it, so the stage
// still reaches 13.0, unlike a read that fails.
TEST_F(StartAppTest, EmptyClipboardGivesNoParameters) {
    clipboard.text.reset();
    ASSERT_TRUE(runTask(readLaunchParameters(clipboard)));
    EXPECT_TRUE(launchParameters.get().isEmpty());
    EXPECT_DOUBLE_EQ(startupStage.get(), 13.0);
}

// The 2 s limit abandons the read without cancelling it: start-up goes on at stage 16.0 and
// the late read still fills the parameters.
TEST_F(StartAppTest, SlowClipboardIsAbandonedButStillFillsLater) {
    clipboard.text = QStringLiteral("source=late");
    // The fake's readText waits on this signal, and nothing fires it until start-up has finished,
    // so the time limit is sure to run out first.
    clipboard.answerWhen = std::make_shared<OneShotSignal>();
    // Shortens the limit so that the test need not wait for the full time.
    environment.limits.launchParameters = 5ms;
    ASSERT_TRUE(runTask(startApp(environment)));
    // "GCdic" marks a clipboard step that ended in time, so it must be missing, while "r()e" shows
    // that start-up still reached its end.
    EXPECT_FALSE(markers().contains(QStringLiteral("GCdic")));
    EXPECT_TRUE(markers().contains(QStringLiteral("r()e")));
    EXPECT_TRUE(launchParameters.get().isEmpty());
    clipboard.answerWhen->fire();  // the clipboard answers after start-up has finished
    ASSERT_TRUE(testing::spinUntil([] { return launchParameters.get().contains("source"); }));
    EXPECT_EQ(launchParameters.get().value("source"), QStringLiteral("late"));
    // The late read sets its own stage when it completes, so the value falls back to 13.0 after
    // start-up; it is not a number that only grows.
    EXPECT_DOUBLE_EQ(startupStage.get(), 13.0);
}

// A clipboard that could not be read is a failed read, not an empty one: no "GCdic", stage
// 16.0 and the failure in the log, and start-up goes on.
TEST_F(StartAppTest, AClipboardWithoutAnswerIsAFailedRead) {
    // The fake returns this as an error result instead of throwing, which is why the run goes on,
    // in contrast to the window failure below.
    clipboard.failure = Error{platform::kClipboardNoAnswer, QStringLiteral("owner silent")};
    ASSERT_TRUE(runTask(startApp(environment)));
    const QStringList logged = markers();
    EXPECT_FALSE(logged.contains(QStringLiteral("GCdic")));
    EXPECT_FALSE(logged.contains(QStringLiteral("Tlfcs")));
    EXPECT_TRUE(logged.contains(QStringLiteral("launch text: owner silent")));
    EXPECT_TRUE(logged.contains(QStringLiteral("r()e")));
    EXPECT_TRUE(launchParameters.get().isEmpty());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->objectName(), QStringLiteral("appRoot"));
}

// The fake window throws from ensureInitialized, and the exception has to arrive at the error
// screen with the stage reached, the place of the throw and the message.
TEST_F(StartAppTest, AFailingStepShowsTheErrorScreenWithItsStage) {
    window.failInit = true;
    ASSERT_TRUE(runTask(startApp(environment)));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->objectName(), QStringLiteral("startupErrorScreen"));
    auto* stage = shown->findChild<QLabel*>(QStringLiteral("stageLabel"));
    ASSERT_NE(stage, nullptr);
    // The leading space keeps a stage such as 19.0 from passing as 9.0.
    EXPECT_TRUE(stage->text().endsWith(QStringLiteral(" 9.0"))) << stage->text().toStdString();
    auto* details = shown->findChild<QLabel*>(QStringLiteral("detailsLabel"));
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->text().endsWith(QStringLiteral(": window service refused")));
    // "sf" is startup_fakes, the file that throws, shortened to its initials as in the stack trace
    // test above.
    EXPECT_TRUE(details->text().startsWith(QStringLiteral("sf:"))) << details->text().toStdString();
    EXPECT_TRUE(markers().contains(QStringLiteral("window service refused")));
}

// The composition root gives the sign-up routes their phone entries.
TEST(StartupHooks, SignUpRoutesReadPhoneEntries) {
    ExecutionContext context(QStringLiteral("startup-hooks-phone"));
    ExecutionContext::Scope scope(context);
    installStartupHooks();
    RouteState state;
    // The extras hold the number and the dial code apart and without a plus; the entry joins them
    // into "+8613812345678", keeps "+86" and adds the region "CN".
    state.extra = QVariantMap{{"phone", "13812345678"}, {"dialCode", "86"}};
    const QVariant phone = readRouteArguments(QStringLiteral("code"), state).value("phone");
    // The type is asserted first, because value() gives a default entry when the variant holds
    // something it cannot convert.
    ASSERT_EQ(phone.metaType(), QMetaType::fromType<account::PhoneEntry>());
    EXPECT_EQ(phone.value<account::PhoneEntry>(),
              (account::PhoneEntry{"+8613812345678", "+86", "CN"}));
    // Without a phone in the extras the argument is left out altogether, so a reader can test for
    // the key instead of for an empty entry.
    state.extra = QVariantMap{{"name", "ada"}};
    EXPECT_FALSE(readRouteArguments(QStringLiteral("code"), state).contains("phone"));
}

}  // namespace
}  // namespace kestro::core
