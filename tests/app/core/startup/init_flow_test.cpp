#include "app/account/user_account.h"
#include "app/account/user_model.h"
#include "app/connection/pages/home_page.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/app_log.h"
#include "app/core/base/deployment_profile.h"
#include "app/core/base/log_file_output.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/secure_store.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/route_redirect.h"
#include "app/core/startup/app_root.h"
#include "app/core/startup/init_page.h"
#include "app/core/startup/register_services.h"
#include "app/core/startup/reloads.h"
#include "app/core/startup/shared_models.h"
#include "app/core/startup/start_app.h"
#include "app/core/startup/startup_values.h"
#include "app/platform/app_directories.h"
#include "app/platform/connectivity.h"
#include "app/platform/engine_host.h"
#include "app/service/api_client.h"
#include "app/service/host_state.h"
#include "engine/engine_context.h"
#include "tests/app/connection/vpn_fixture.h"
#include "tests/app/core/startup/startup_fakes.h"
#include "tests/support/data_directories.h"
#include "tests/support/loopback_profile.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace kestro::core {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::spinFor;
using testing::spinUntil;

const QString kDeadHost = QStringLiteral("https://127.0.0.1:1");
const QString kOtherDeadHost = QStringLiteral("https://127.0.0.1:2");

// A whole start against the test service: services, root view, "/init" and the first
// screen, with the outside world on 127.0.0.1 and short waits.
class InitFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stored files of one case never reach the next.
        ASSERT_TRUE(service.start()) << service.error().toStdString();
        profile = testing::loopbackProfile(service);
        network = std::make_shared<platform::FakeConnectivity>();
        platform::setConnectivity(network);
        // Test processes run side by side: a shared keychain would carry one's hosts to another.
        setSecureStorage(keychain);
        setAnalyticsBackendMaker([log = events](const CloudAppOptions&) {
            return std::make_unique<RecordingAnalyticsBackend>(log);
        });
        reloadLimits().networkCheckPause = 1ms;
        reloadLimits().contextPoll = 5ms;
        reloadLimits().consentDelay = 5ms;
        engine.messenger = &vpnHost.messenger;
        platform::setEngineContext(&engine);
        connection::setPacketTunnelAvailable(false);
        environment.clipboard = &clipboard;
        environment.window = &window;
        environment.showView = [this](QWidget* view) {
            shown.reset(view);
            view->resize(420, 720);
            view->show();
        };
    }
    void TearDown() override {
        shown.reset();
        platform::setEngineContext(nullptr);
        setDeploymentProfile(DeploymentProfile());
    }

    // These hosts and nothing else: no host-list page or channel hub can name the live service.
    void useApiHosts(const QStringList& hosts) {
        Json list = Json::array();
        for (const QString& host : hosts) list.push_back(toStd(host));
        profile["api_hosts"] = list;
        profile["host_list_pages"] = Json::array();
        profile["channel_hub_hosts"] = Json::object();
    }

    // The services first, so that a test can store preferences the start then finds.
    void prepare() {
        setDeploymentProfile(DeploymentProfile(profile));
        service::installProfileRootCertificates();
        ASSERT_TRUE(runTask(registerServices()));
    }
    PreferenceStore& preferences() { return *readyPreferenceStore(); }
    void agreeBefore() {
        ASSERT_EQ(runTask(preferences().setPreferenceBool("privacyPolicyAgreed", true)), true);
    }

    void start() {
        ASSERT_TRUE(runTask(startApp(environment)));
        ASSERT_NE(AppRouter::current(), nullptr);
    }
    [[nodiscard]] bool reachedHome() {
        return spinUntil(
            [] {
                auto* router = AppRouter::current();
                return appInitialized().hasFired() && router &&
                       router->currentRouteName() == QLatin1String("home");
            },
            20s);
    }
    QWidget* dialogOnTop(const char* type) {
        auto* router = AppRouter::current();
        if (!router) return nullptr;
        auto* route = router->rootNavigator().currentRoute();
        if (!route) return nullptr;
        for (auto* widget : shown->findChildren<QWidget*>()) {
            if (widget->inherits(type) && widget->isVisible()) return widget;
        }
        return nullptr;
    }
    int eventCount(const QString& name) const {
        int count = 0;
        for (const auto& event : events->events) count += event.name == name ? 1 : 0;
        return count;
    }
    // The parameters of each event of that name, one a line.
    std::string eventTexts(const QString& name) const {
        std::string texts;
        for (const auto& event : events->events) {
            if (event.name == name)
                texts += (event.parameters ? event.parameters->dump() : "") + "\n";
        }
        return texts;
    }
    QStringList logMessages() const {
        QFile file(logFileOutput() ? logFileOutput()->path() : QString());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    }
    int logLinesContaining(const QString& text) const {
        int count = 0;
        for (const QString& line : logMessages()) count += line.contains(text) ? 1 : 0;
        return count;
    }

    QTemporaryDir home;
    testing::ScopedDataDirectories folders{home.path()};
    testservice::TestService service;
    Json profile;
    // The host side outlives the context, whose controller may still wait on a reply.
    connection::testing::FakeVpnHost vpnHost;
    engine::EngineContext engine;
    ExecutionContext context{QStringLiteral("init-flow")};
    ExecutionContext::Scope scope{context};
    std::shared_ptr<platform::FakeConnectivity> network;
    std::shared_ptr<platform::MemorySecureStorage> keychain =
        std::make_shared<platform::MemorySecureStorage>();
    std::shared_ptr<RecordingAnalyticsBackend::Log> events =
        std::make_shared<RecordingAnalyticsBackend::Log>();
    FakeClipboard clipboard;
    FakeWindow window;
    StartAppEnvironment environment;
    std::unique_ptr<QWidget> shown;
};

TEST(InitProgress, ShowsTenthsAndNeverMoreThanFull) {
    struct Case {
        int steps;
        double fraction;
        const char* text;
    };
    const Case cases[] = {
        {0, 0.0, "0%"}, {3, 0.3, "30%"}, {9, 0.9, "90%"}, {10, 1.0, "100%"}, {12, 1.0, "100%"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        EXPECT_DOUBLE_EQ(InitPage::progressFraction(c.steps), c.fraction);
        EXPECT_EQ(InitPage::progressText(c.steps), QString::fromLatin1(c.text));
    }
    EXPECT_EQ(utcTimestampText(QDateTime(QDate(2026, 1, 2), QTime(10, 20, 30, 123), Qt::UTC)),
              QStringLiteral("2026-01-02 10:20:30.123000Z"));
}

TEST(InitFiles, MissingFileIsNoErrorAndAnExistingOneGoes) {
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("brix.json"));
    ASSERT_TRUE(runTask(deleteFileWithRetry(path)));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(runTask(deleteFileWithRetry(path)));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(InitFlowTest, GoodHostWithConsentOpensHomeAndPurgesUnknownPreferences) {
    prepare();
    agreeBefore();
    ASSERT_EQ(runTask(preferences().setPreference("someRetiredKey", QStringLiteral("x"))), true);
    start();
    ASSERT_TRUE(reachedHome());
    EXPECT_TRUE(service::validHost());
    EXPECT_EQ(service::chosenHost(), service.baseUrl().toString());
    EXPECT_GE(service.hits(QStringLiteral("/api/v3/configurations")), 1);
    EXPECT_DOUBLE_EQ(startupStage.get(), 34.0);

    const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z$"));
    const auto launched = preferences().getPreferenceString("appLaunchTime");
    ASSERT_TRUE(launched);
    EXPECT_TRUE(stamp.match(*launched).hasMatch()) << launched->toStdString();
    EXPECT_EQ(preferences().getPreferenceString("appInstallTime"), launched);
    EXPECT_EQ(eventCount(QStringLiteral("first_open_custom")), 1);
    EXPECT_TRUE(spinUntil([&] { return !preferences().hasPreference("someRetiredKey"); }));
    EXPECT_TRUE(preferences().getPreferenceBool("privacyPolicyAgreed").value_or(false));
    EXPECT_EQ(dialogOnTop("kestro::ui_kit::AppDialog"), nullptr);  // a host answered: no dialog
}

TEST_F(InitFlowTest, LaterStartOnlyRewritesTheLaunchTime) {
    prepare();
    agreeBefore();
    const QString installed = QStringLiteral("2026-01-02 10:20:30.123456Z");
    ASSERT_EQ(runTask(preferences().setPreference("appInstallTime", installed)), true);
    start();
    ASSERT_TRUE(reachedHome());
    EXPECT_EQ(preferences().getPreferenceString("appInstallTime"), installed);
    EXPECT_NE(preferences().getPreferenceString("appLaunchTime"), installed);
    EXPECT_EQ(eventCount(QStringLiteral("first_open_custom")), 0);
}

// Without consent the question comes once the first data are in; agreeing opens home.
TEST_F(InitFlowTest, ConsentIsAskedAfterTheDataAndLeadsHome) {
    prepare();
    start();
    ASSERT_TRUE(spinUntil([&] { return dialogOnTop("kestro::core::PrivacyConsentDialog"); }, 20s))
        << logMessages().join('\n').toStdString();
    EXPECT_GE(service.hits(QStringLiteral("/api/v3/configurations")), 1);
    EXPECT_FALSE(appInitialized().hasFired());
    AppRouter::current()->rootNavigator().pop(QVariant(true));
    ASSERT_TRUE(reachedHome());
    EXPECT_TRUE(preferences().getPreferenceBool("privacyPolicyAgreed").value_or(false));
}

// No host at all: the first screen opens anyway; nothing was reported, so no dialog.
TEST_F(InitFlowTest, NoHostAtAllStillOpensTheFirstScreen) {
    useApiHosts({});
    prepare();
    agreeBefore();
    start();
    ASSERT_TRUE(reachedHome());
    EXPECT_FALSE(service::validHost());
    auto* home = shown->findChild<connection::HomePage*>();
    ASSERT_NE(home, nullptr);
    ASSERT_NE(home->retryTimer(), nullptr);  // the home screen keeps trying
    EXPECT_TRUE(home->retryTimer()->isActive());
}

// Hosts fail while the network is up: no dialog, one silent reload at once.
TEST_F(InitFlowTest, FailingHostsWithNetworkReloadSilently) {
    reloadLimits().retryPeriod = 20ms;
    useApiHosts({kDeadHost});
    prepare();
    agreeBefore();
    start();
    ASSERT_TRUE(reachedHome());
    ASSERT_TRUE(spinUntil(
        [&] { return logLinesContaining("No valid host, all heartbeat failed") >= 3; }, 20s));
    spinFor(50ms);
    EXPECT_EQ(dialogOnTop("kestro::ui_kit::AppDialog"), nullptr);
    EXPECT_FALSE(service::validHost());
}

// Without a network the first screen opens, ten checks pass, then the distinct messages show.
TEST_F(InitFlowTest, NoNetworkWaitsThenShowsTheDistinctFailures) {
    network->setKinds({QStringLiteral("none")});
    useApiHosts({kDeadHost, kOtherDeadHost});
    prepare();
    agreeBefore();
    start();
    ASSERT_TRUE(reachedHome());
    QWidget* dialog = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] { return (dialog = dialogOnTop("kestro::ui_kit::AppDialog")) != nullptr; }, 20s));
    // Ten checks of the wait; the home screen's connectivity watch may read it once more.
    EXPECT_GE(network->checks(), 10);
    EXPECT_LE(network->checks(), 11);
    const auto paragraphs = dialog->findChildren<QLabel*>(QStringLiteral("dialogParagraph"));
    EXPECT_EQ(paragraphs.size(), 1);  // both hosts failed with the same message
}

TEST_F(InitFlowTest, PinnedHostOfAnOrdinaryUserIsForgottenWithTheBrand) {
    prepare();
    agreeBefore();
    ASSERT_EQ(runTask(preferences().setPreference("host", kDeadHost)), true);
    setBrandKey(QStringLiteral("other"));
    start();
    ASSERT_TRUE(reachedHome());
    EXPECT_FALSE(preferences().hasPreference("host"));
    EXPECT_FALSE(preferences().hasPreference("app"));
    EXPECT_EQ(brandKey(), QStringLiteral("brix"));
    EXPECT_EQ(service::chosenHost(), service.baseUrl().toString());
}

// An administrator's pinned host is probed first and used when it answers, although the
// configured hosts fail.
TEST_F(InitFlowTest, PinnedHostOfAnAdministratorIsProbedAndUsed) {
    useApiHosts({kDeadHost});
    prepare();
    agreeBefore();
    const QString pinned = service.baseUrl().toString();
    ASSERT_EQ(runTask(preferences().setPreference("host", pinned)), true);
    const Json adminRecord{{"data", Json::object()}, {"roles", {"admin"}}};
    ASSERT_EQ(runTask(secureStoreWrite(QStringLiteral("user"), fromStd(adminRecord.dump()))), true);
    start();
    ASSERT_TRUE(reachedHome());
    EXPECT_EQ(service::chosenHost(), pinned);
    EXPECT_TRUE(service::validHost());
    EXPECT_EQ(preferences().getPreferenceString("host"), pinned);
}

// The obsolete file is named by the brand key, which an administrator types: a key that
// names one of our own files, or a path, deletes nothing.
TEST_F(InitFlowTest, TheObsoleteFileIsNeverOneOfOurOwnNorOutsideTheFolder) {
    const QString folder = platform::applicationSupportDirectory();
    ASSERT_FALSE(folder.isEmpty());
    struct Case {
        const char* key;
        const char* file;
        bool deleted;
    };
    const Case cases[] = {
        {"other", "other.json", true},
        {"secure_store", "secure_store.json", false},
        {"../outside", "../outside.json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const QString path = QDir(folder).filePath(QString::fromLatin1(c.file));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        const auto obsolete = obsoleteBrandFilePath(folder, QString::fromLatin1(c.key));
        EXPECT_EQ(obsolete.has_value(), c.deleted);
        if (obsolete) {
            ASSERT_TRUE(runTask(deleteFileWithRetry(*obsolete)));
        }
        EXPECT_EQ(QFile::exists(path), !c.deleted);
        QFile::remove(path);
    }
    for (const char* key : {"", "a.b", "a/b", "PREFERENCES", "x y"}) {
        EXPECT_EQ(obsoleteBrandFilePath(folder, QString::fromLatin1(key)), std::nullopt) << key;
    }
}

// An administrator whose brand key is "secure_store" keeps the stored entries' file.
TEST_F(InitFlowTest, AnAdministratorsBrandKeyDeletesNoStoredFile) {
    prepare();
    agreeBefore();
    const QString kept =
        QDir(platform::applicationSupportDirectory()).filePath("secure_store.json");
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }
    ASSERT_EQ(runTask(preferences().setPreference("someRetiredKey", QStringLiteral("x"))), true);
    ASSERT_EQ(runTask(preferences().setPreference("app", QStringLiteral("secure_store"))), true);
    setBrandKey(QStringLiteral("secure_store"));
    const Json adminRecord{{"data", Json::object()}, {"roles", {"admin"}}};
    ASSERT_EQ(runTask(secureStoreWrite(QStringLiteral("user"), fromStd(adminRecord.dump()))), true);
    start();
    ASSERT_TRUE(reachedHome());
    ASSERT_EQ(brandKey(), QStringLiteral("secure_store"));
    // The purge follows the obsolete file's deletion.
    ASSERT_TRUE(spinUntil([&] { return !preferences().hasPreference("someRetiredKey"); }));
    EXPECT_TRUE(QFile::exists(kept));
    setBrandKey(QStringLiteral("brix"));
}

// A start that hangs says where after the stuck limit, on the page and in the log.
TEST_F(InitFlowTest, StuckStartShowsItsStage) {
    initLimits().stuck = 20ms;
    vpnHost.hang("access");
    prepare();
    agreeBefore();
    start();
    QLabel* status = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        status = shown->findChild<QLabel*>(QStringLiteral("initStatus"));
        return status && status->isVisible();
    }));
    EXPECT_FALSE(status->text().isEmpty());
    EXPECT_TRUE(spinUntil([&] { return logLinesContaining("iwf ") == 1; }))
        << logMessages().join('\n').toStdString();
}

// A reload that is not silent shows its result, and asks for the consent when it is
// missing; agreeing through the dialog's button stores it.
TEST_F(InitFlowTest, AReloadThatIsNotSilentAsksForMissingConsent) {
    prepare();
    agreeBefore();
    start();
    ASSERT_TRUE(reachedHome());
    ASSERT_EQ(runTask(preferences().removePreference("privacyPolicyAgreed")), true);
    auto reloading = reloadAppState({});  // ends when the question is answered
    QWidget* consent = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] { return (consent = dialogOnTop("kestro::core::PrivacyConsentDialog")) != nullptr; }));
    auto* agree = consent->findChild<QPushButton*>("confirm_delete_button");
    ASSERT_NE(agree, nullptr);
    QTest::mouseClick(agree, Qt::LeftButton);
    ASSERT_TRUE(spinUntil(
        [&] { return preferences().getPreferenceBool("privacyPolicyAgreed").value_or(false); }));
    EXPECT_TRUE(runTask(std::move(reloading)));
}

// With consent given, no reload asks for it again.
TEST_F(InitFlowTest, AReloadWithConsentGivenAsksNothing) {
    prepare();
    agreeBefore();
    start();
    ASSERT_TRUE(reachedHome());
    ASSERT_TRUE(runTask(reloadAppState({}), 20s));
    spinFor(50ms);  // a question, if asked, would be up by now (the consent delay is 5 ms)
    EXPECT_EQ(dialogOnTop("kestro::core::PrivacyConsentDialog"), nullptr);
}

// The network wait gives up at its last check: no pause after it.
TEST_F(InitFlowTest, TheNetworkWaitEndsAtItsLastCheck) {
    network->setKinds({QStringLiteral("none")});
    reloadLimits().networkChecks = 1;
    reloadLimits().networkCheckPause = std::chrono::hours(1);
    const auto answer = runTask(waitForNetwork());
    ASSERT_TRUE(answer) << "the wait paused after its last check";
    EXPECT_FALSE(*answer);
    EXPECT_EQ(network->checks(), 1);
}

// A reload asked for while one runs is dropped, not queued.
TEST_F(InitFlowTest, SecondReloadWhileOneRunsIsDropped) {
    prepare();
    agreeBefore();
    start();
    ASSERT_TRUE(reachedHome());
    auto first = reloadAppState({.silent = true});
    EXPECT_TRUE(reloadInProgress());
    EXPECT_FALSE(first.isReady());  // its discovery runs
    auto second = reloadAppState({.silent = true});
    EXPECT_TRUE(second.isReady());  // dropped at once, nothing started
    ASSERT_TRUE(runTask(std::move(first)));
    EXPECT_FALSE(reloadInProgress());
    EXPECT_TRUE(service::validHost());
}

// VPN access is asked at start only with consent given earlier or with the helper tool;
// otherwise right after consent.
TEST_F(InitFlowTest, VpnAccessAtStartFollowsConsentAndBackend) {
    struct Case {
        bool agreed;
        bool helper;
        int accessAtStart;
    };
    const Case cases[] = {{true, false, 1}, {false, true, 1}, {false, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "agreed " << c.agreed << " helper " << c.helper);
        ExecutionContext own(QStringLiteral("access-case"));
        ExecutionContext::Scope inside(own);
        vpnHost.calls.clear();
        connection::setPacketTunnelAvailable(!c.helper);
        platform::setConnectivity(network);
        setSecureStorage(std::make_shared<platform::MemorySecureStorage>());
        prepare();
        ASSERT_EQ(runTask(preferences().setPreferenceBool("privacyPolicyAgreed", c.agreed)), true);
        start();
        if (!c.agreed) {
            ASSERT_TRUE(
                spinUntil([&] { return dialogOnTop("kestro::core::PrivacyConsentDialog"); }, 20s));
            EXPECT_EQ(vpnHost.count("access"), c.accessAtStart);
            AppRouter::current()->rootNavigator().pop(QVariant(true));
        }
        ASSERT_TRUE(reachedHome());
        EXPECT_EQ(vpnHost.count("access"), 1);  // after consent when not at start, never twice
        EXPECT_EQ(vpnHost.count("init"), 1);
        EXPECT_GE(vpnHost.count("get_status"), 1);
        EXPECT_EQ(logLinesContaining("acsacfes"), 1);
        shown.reset();
    }
}

// The routing sends are started at the end of the data load, not waited for: a host that
// holds them does not hold the first screen.
TEST_F(InitFlowTest, TheFirstScreenDoesNotWaitOnTheRoutingSends) {
    vpnHost.hang("set_force_routing");
    prepare();
    agreeBefore();
    start();
    ASSERT_TRUE(reachedHome());
    // The send is out, and still unanswered, while the first screen shows.
    ASSERT_TRUE(spinUntil([&] { return !vpnHost.held.empty(); }));
    EXPECT_EQ(vpnHost.count("set_force_routing"), 1);
    EXPECT_EQ(AppRouter::current()->currentRouteName(), QStringLiteral("home"));
    for (auto& reply : vpnHost.held) reply.success();
    vpnHost.held.clear();
    EXPECT_TRUE(spinUntil([] { return !connection::connectionLock().isLocked(); }));
}

// A sign-in the server no longer knows is signed out quietly, at start and at a reload,
// although the status refresh hides its errors.
TEST_F(InitFlowTest, RefusedSignInIsSignedOutAtStartAndReload) {
    const QString statusPath = QStringLiteral("/api/v3/user/get");
    const testservice::HttpAnswer refusals[] = {
        {200, R"({"data": {"status": "fail", "reason": "x", "user": {"uid": "0"}}})"},
        {200, R"({"data": {"status": "fail", "reason": "invalid user",
            "token": {"token": "tk"}, "user": {"uid": "42", "name": "ada"}}})"},
    };
    account::UserAccount signedIn;
    signedIn.data = Json{{"status", "ok"}, {"token", {{"token", "tk"}, {"id", 5}}}};
    signedIn.token = QStringLiteral("tk");
    signedIn.uid = QStringLiteral("42");
    signedIn.name = QStringLiteral("ada");
    signedIn.endTime = QDateTime::currentDateTime().addDays(10);
    const QString stored = fromStd(account::userAccountToJson(signedIn).dump());

    prepare();
    agreeBefore();
    ASSERT_EQ(runTask(secureStoreWrite(QStringLiteral("user"), stored)), true);
    service.queue(statusPath, refusals[0]);
    start();
    ASSERT_TRUE(reachedHome());
    EXPECT_EQ(service.hits(statusPath), 1);
    account::UserModel* user = sharedModels().user;
    EXPECT_TRUE(spinUntil([&] { return !user->isLoggedInAndValid(); }))
        << "refused at start, still signed in";
    EXPECT_TRUE(spinUntil(
        [] { return !runTask(secureStoreRead(QStringLiteral("user"))).value_or(std::nullopt); }));

    ASSERT_EQ(runTask(secureStoreWrite(QStringLiteral("user"), stored)), true);
    service.queue(statusPath, refusals[1]);
    ASSERT_TRUE(runTask(reloadAppState({.silent = true})));
    EXPECT_EQ(service.hits(statusPath), 2);
    EXPECT_TRUE(spinUntil([&] { return !user->isLoggedInAndValid(); }))
        << "refused at a reload, still signed in";
}

// The access call outlives the start's wait for it: a slow answer is late, not a refusal,
// and "init" follows it.
TEST_F(InitFlowTest, SlowVpnAccessIsLateNotRefused) {
    initLimits().vpnAccess = 30ms;
    vpnHost.hang("access");
    prepare();
    agreeBefore();
    auto* vpn = connection::vpnController();
    ASSERT_NE(vpn, nullptr);
    vpn->limits.channelCall = 30ms;  // the start's wait and the plain call limit alike
    start();
    ASSERT_TRUE(reachedHome());
    EXPECT_EQ(eventCount(QStringLiteral("error_native_init")), 1);
    EXPECT_EQ(vpnHost.count("init"), 0);
    EXPECT_NE(vpn->accessResult, QStringLiteral("2000"));
    ASSERT_EQ(vpnHost.held.size(), 1u);
    vpnHost.held.front().success(QVariant(QStringLiteral("0")));
    EXPECT_TRUE(spinUntil([&] { return vpnHost.count("init") == 1; }));
    EXPECT_EQ(vpn->accessResult, QStringLiteral("0"));
    // The start's last native step ends with this case, not in the next one's context.
    EXPECT_TRUE(spinUntil([&] { return vpnHost.count("get_status") >= 1; }));
}

// An access answer later than its limit is reported; start-up goes on and "init" waits for
// the answer.
TEST_F(InitFlowTest, LateVpnAccessDefersTheNativeStepsUntilItAnswers) {
    initLimits().vpnAccess = 20ms;
    vpnHost.hang("access");
    prepare();
    agreeBefore();
    start();
    ASSERT_TRUE(reachedHome());
    EXPECT_EQ(eventCount(QStringLiteral("error_native_init")), 1)
        << eventTexts(QStringLiteral("error_native_init"));
    EXPECT_EQ(vpnHost.count("init"), 0);
    ASSERT_EQ(vpnHost.held.size(), 1u);
    vpnHost.held.front().success(QVariant(QStringLiteral("0")));
    EXPECT_TRUE(spinUntil([&] { return vpnHost.count("init") == 1; }));
    EXPECT_TRUE(spinUntil([&] { return vpnHost.count("get_status") >= 1; }));
}

}  // namespace
}  // namespace kestro::core
