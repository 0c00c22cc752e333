/*
 * Drives the panel that changes the host and brand, tests hosts and pages, and lists what the app
 * knows about itself. The fixture gives it a real preference file, API client and local test
 * service, while the reload steps after a change are scripted ports that count their calls in a
 * shared BrainCalls. A test opens the panel on the root navigator, fills fields and presses
 * buttons or runs the panel's tasks, then spins the event loop until the outcome arrives. Results
 * are read from the global host state, the brand key, the preferences and the texts of the dialogs
 * shown.
 */
#include "app/service/pages/brain_panel.h"

#include "app/core/base/app_identity.h"
#include "app/core/base/async.h"
#include "app/core/base/deployment_profile.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/screen_state_defaults.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/navigator.h"
#include "app/platform/package_info.h"
#include "app/platform/preferences_file.h"
#include "app/service/api_client.h"
#include "app/service/host_state.h"
#include "app/service/needle_page.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/dialog_overlay.h"
#include "tests/support/run_task.h"
#include "testservice/api_signature.h"
#include "testservice/needle_payload.h"
#include "testservice/test_service.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kestro::service {
namespace {

using core::Json;
using kestro::testing::runTask;
using kestro::testing::spinUntil;
using namespace std::chrono_literals;

// What the panel asked of the outside while a test ran.
struct BrainCalls {
    int configFetches = 0;
    int disconnects = 0;
    int secureStoreRegistrations = 0;
    std::vector<bool> discoveries;  // the pinned flag of each run
    // When set, the scripted config fetch returns it, which makes the reload after a change fail.
    std::optional<core::Error> configError;
};

QCoro::Task<> brainTestNothing() { co_return; }

// The counters come in by value, so the coroutine frame keeps them alive however long the task
// runs. The ports call this function and are not coroutines themselves, because a lambda's
// captures live in the lambda and not in the frame.
QCoro::Task<std::optional<core::Error>> brainTestConfig(std::shared_ptr<BrainCalls> calls) {
    ++calls->configFetches;
    std::optional<core::Error> error = calls->configError;
    co_return error;
}

QCoro::Task<HostOutcome> brainTestDiscovery(std::shared_ptr<BrainCalls> calls, bool pinned) {
    calls->discoveries.push_back(pinned);
    co_return HostOutcome::Kept;
}

// A context with a preference file, the test service as the chosen host and a router whose
// root navigator holds the panel.
class BrainPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        testservice::TestServiceOptions options;
        // The service and the client further down get the same signing values; they have to agree
        // for signed requests to be accepted.
        options.signing = testservice::testSigningValues();
        service = std::make_unique<testservice::TestService>(options);
        ASSERT_TRUE(service->start()) << service->error().toStdString();
        // The host lists are empty, so the only host a case knows is the one it sets itself.
        core::setDeploymentProfile(core::DeploymentProfile(Json{
            {"api_hosts", Json::array()},
            {"host_list_pages", Json::array()},
            {"channel_hub_hosts", Json::object()},
            {"root_certificates", {core::toStd(testservice::TestService::caCertificatePath())}}}));
        installProfileRootCertificates();
        auto backend = platform::JsonPreferencesFile::open(folder.filePath("prefs.json"));
        ASSERT_TRUE(backend);
        auto store = std::make_unique<core::PreferenceStore>(std::move(backend));
        // The plain pointer is taken before the store moves into the registry, which owns it from
        // then on. The API client below is handled the same way.
        preferences = store.get();
        ASSERT_TRUE(runTask(preferences->reloadPreferences(true)));
        core::services().registerInstance(std::move(store));
        auto api = std::make_unique<ApiClient>();
        api->setSigning(testservice::testSigningValues());
        client = api.get();
        core::services().registerInstance(std::move(api));

        // The host state is global and may hold values from an earlier test, so it is wiped before
        // this case's values go in.
        hostState() = HostState{};
        serverApiVersion.set(QStringLiteral("3"));
        live = service->baseUrl().toString();
        currentHostList() = {live};
        setChosenHost(live);
        setValidHost(true);
        updateTestHubFlag();
        DiscoveryPorts discoveryPorts = defaultDiscoveryPorts();
        // The ping is real and goes to the test service through this fixture's client. It captures
        // this, which is why TearDown clears the current discovery while the fixture still exists.
        discoveryPorts.ping = [this](QString host, milliseconds limit) {
            return pingHost(*client, limit, host);
        };
        // The answer is fixed, so a VPN on the machine that runs the tests can't change the
        // outcome.
        discoveryPorts.vpnConnected = [] { return false; };
        discoveryPorts.report = [](const Json&) {};
        HostDiscovery::setCurrent(std::make_shared<HostDiscovery>(discoveryPorts));
    }
    void TearDown() override {
        HostDiscovery::setCurrent(nullptr);
        hostState() = HostState{};
        core::setDeploymentProfile({});
    }

    // The panel on the root navigator, with scripted reload steps.
    BrainPanel* openPanel(const std::function<void(BrainPorts&)>& adjust = {}) {
        // The default ports come first and the scripted steps replace some of them. Ports not
        // named here, such as the clipboard, keep their defaults unless a test changes them
        // through adjust.
        BrainPorts ports = defaultBrainPorts({});
        ports.tunnelVersion = []() -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("core-1.2");
        };
        ports.disconnectVpn = [calls = calls] {
            ++calls->disconnects;
            return brainTestNothing();
        };
        ports.clearApiFreshness = [] {};
        ports.fetchRemoteConfig = [calls = calls] { return brainTestConfig(calls); };
        ports.registerSecureStore = [calls = calls] { ++calls->secureStoreRegistrations; };
        ports.loadTranslations = [] { return brainTestNothing(); };
        ports.awaitIpInfo = [] { return brainTestNothing(); };
        ports.discoverHosts = [calls = calls](std::function<QCoro::Task<>()>,
                                              HostDiscovery::FailuresCallback, bool pinned) {
            return brainTestDiscovery(calls, pinned);
        };
        // Runs last, so a test can replace a scripted step as well as a default, and before the
        // panel is built, since the panel receives the ports in its constructor.
        if (adjust) adjust(ports);
        BrainPanelLimits limits;
        // Two polls of 1 ms keep a wait for a navigator from slowing the tests.
        limits.navigatorPoll = 1ms;
        limits.navigatorPolls = 2;
        auto* panel = new BrainPanel({}, {}, ports, limits);
        // The pointer returned is good only while the panel stays on the navigator; popping it
        // leads to its deletion.
        router->rootNavigator().push(panel, core::Route::Kind::Page);
        return panel;
    }

    // The texts of the message dialogs on the root navigator, top last.
    [[nodiscard]] std::vector<QStringList> dialogTexts() const {
        std::vector<QStringList> shown;
        for (auto* overlay : host.findChildren<ui_kit::DialogOverlay*>()) {
            // Overlays with another kind of dialog, or with no route, don't count as messages on
            // show.
            if (!qobject_cast<ui_kit::AppDialog*>(overlay->dialog()) || !overlay->route()) continue;
            QStringList texts;
            for (auto* label : overlay->dialog()->findChildren<QLabel*>()) {
                if (!label->text().isEmpty()) texts.push_back(label->text());
            }
            shown.push_back(texts);
        }
        return shown;
    }
    // Callers press first and connect here afterwards, which works because the change reports its
    // end later from the event loop; a signal sent inside the click would be missed. The outcome
    // is held by reference and must outlive any later signal of the panel. An empty outcome after
    // the wait means no signal came.
    static bool waitForApplied(BrainPanel* panel, std::optional<bool>& outcome) {
        QObject::connect(panel, &BrainPanel::settingsApplied, panel,
                         [&outcome](bool applied) { outcome = applied; });
        return spinUntil([&] { return outcome.has_value(); });
    }
    // Returns null for an unknown name, and the callers use the result unchecked, so a renamed
    // field crashes the test.
    static QLineEdit* field(BrainPanel* panel, const char* name) {
        return panel->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    // Qt ignores click on a disabled button, so a press while the button is disabled changes
    // nothing.
    static void press(BrainPanel* panel, const char* name) {
        panel->findChild<QPushButton*>(QString::fromLatin1(name))->click();
    }

    // Members are destroyed from the last to the first. The widgets under host therefore go while
    // the counters, the service and the context still exist, and the folder goes after everything
    // that may use its preference file.
    QTemporaryDir folder;
    core::ExecutionContext context{QStringLiteral("brain-panel")};
    core::ExecutionContext::Scope scope{context};
    std::unique_ptr<testservice::TestService> service;
    // This pointer and client below own nothing; the service registry holds both objects.
    core::PreferenceStore* preferences = nullptr;
    ApiClient* client = nullptr;
    QString live;
    std::shared_ptr<BrainCalls> calls = std::make_shared<BrainCalls>();
    // Has to be declared before router, whose initializer takes its address.
    QWidget host;
    core::AppRouter* router = new core::AppRouter(&host, &host);
};

// Made fresh, the panel holds what its row of the screen defaults says: the chosen host and
// the brand key in their fields, an empty needle field, not busy, no page under test.
TEST_F(BrainPanelTest, StartsFromItsScreenDefaults) {
    // The brand key is global and TearDown doesn't reset it, so it is set before the panel reads
    // it and put back at the end.
    core::setBrandKey(QStringLiteral("acme"));
    auto* panel = openPanel();
    const QString screen = QStringLiteral("BrainPanel");
    EXPECT_EQ(field(panel, "brain_url_field")->text(), chosenHost());
    EXPECT_EQ(field(panel, "brain_app_field")->text(), "acme");
    EXPECT_EQ(field(panel, "needle_url_field")->text(),
              core::screenStartValue(screen, "needleField"));
    EXPECT_FALSE(panel->state().busy);
    EXPECT_TRUE(panel->state().pagesUnderTest.isEmpty());
    core::setBrandKey(core::kDefaultBrandKey);
}

TEST_F(BrainPanelTest, AnEmptyBrandAppliesTheDefaultAndWritesItBack) {
    // Both the stored and the current brand start as a non-default value, so that the fall back to
    // the default is visible in each.
    ASSERT_TRUE(runTask(preferences->setPreference(QStringLiteral("app"), QStringLiteral("acme"))));
    core::setBrandKey(QStringLiteral("acme"));
    auto* panel = openPanel();
    field(panel, "brain_app_field")->setText(QStringLiteral("  "));
    ASSERT_TRUE(runTask(panel->applyBrainSettings()));
    EXPECT_EQ(core::brandKey(), core::kDefaultBrandKey);
    // The literal pins the value of the default key, which the comparison above would not notice
    // changing.
    EXPECT_EQ(field(panel, "brain_app_field")->text(), "brix");
    // The default is kept by removing the preference, not by storing its value.
    EXPECT_FALSE(preferences->hasPreference(QStringLiteral("app")));
    EXPECT_EQ(calls->secureStoreRegistrations, 1);
    EXPECT_EQ(calls->disconnects, 1);
    EXPECT_EQ(calls->configFetches, 1);
    EXPECT_FALSE(panel->state().busy);
}

// The override probes the typed host at the test service: the chosen one writes no pinned
// host; another answering one is pinned and, as it is not listed, a pinned run starts.
TEST_F(BrainPanelTest, AnOverrideHostIsPinnedOnlyWhenItChangesTheChosenHost) {
    struct Case {
        const char* name;
        bool sameHost;
        bool pinnedWritten;
    };
    for (const Case c : {Case{"chosen host", true, false}, Case{"new host", false, true}}) {
        SCOPED_TRACE(c.name);
        // Both rounds share one preference file and one set of counters, so what the last round
        // left would spoil this one.
        ASSERT_TRUE(runTask(preferences->removePreference(QStringLiteral("host"))));
        calls->discoveries.clear();
        // The same service under another name: an answering host that is not listed.
        const QString typed =
            c.sameHost ? live
                       : QStringLiteral("https://localhost:%1").arg(service->baseUrl().port());
        auto* panel = openPanel();
        field(panel, "brain_url_field")->setText(typed);
        std::optional<bool> applied;
        press(panel, "change_brain_settings");
        ASSERT_TRUE(waitForApplied(panel, applied));
        EXPECT_TRUE(*applied);
        // The signal can arrive while the panel is still busy, so the end of the busy state is
        // awaited on its own.
        ASSERT_TRUE(spinUntil([&] { return !panel->state().busy; }));
        EXPECT_EQ(preferences->hasPreference(QStringLiteral("host")), c.pinnedWritten);
        EXPECT_EQ(chosenHost(), typed);
        EXPECT_TRUE(validHost());
        if (c.pinnedWritten) {
            EXPECT_EQ(preferences->getPreferenceString(QStringLiteral("host")), typed);
            // Exactly one run, with the pinned flag set.
            EXPECT_EQ(calls->discoveries, std::vector<bool>{true});
        } else {
            EXPECT_TRUE(calls->discoveries.empty());
        }
        router->rootNavigator().popToFirst();
        // The second round leaves the other name chosen; the live host is put back so that each
        // round starts from the same state.
        setChosenHost(live);
        updateTestHubFlag();
    }
}

TEST_F(BrainPanelTest, AFailedApplyPutsTheOldBrandBackAndSaysSo) {
    // The host is the chosen one and the brand is well formed, so the config fetch is the step
    // that fails.
    calls->configError = core::Error{QStringLiteral("9500"), QStringLiteral("no config")};
    auto* panel = openPanel();
    field(panel, "brain_url_field")->setText(live);
    field(panel, "brain_app_field")->setText(QStringLiteral("acme"));
    std::optional<bool> applied;
    press(panel, "change_brain_settings");
    ASSERT_TRUE(waitForApplied(panel, applied));
    EXPECT_FALSE(*applied);
    EXPECT_EQ(core::brandKey(), core::kDefaultBrandKey);
    EXPECT_FALSE(preferences->hasPreference(QStringLiteral("app")));
    // The secure store is registered only after the config has arrived, so a failed fetch must not
    // reach it.
    EXPECT_EQ(calls->secureStoreRegistrations, 0);
    // The dialog may open after the signal, so it is waited for. Its texts are compared through
    // the translator, which keeps the test independent of the wording.
    ASSERT_TRUE(spinUntil([&] { return !dialogTexts().empty(); }));
    const QStringList texts = dialogTexts().back();
    EXPECT_TRUE(
        texts.contains(core::Translator::instance().translate("brain_change_failed_title")));
    EXPECT_TRUE(texts.contains(core::Translator::instance().translate("brain_app_invalid")));
}

TEST_F(BrainPanelTest, ABrandWithAForbiddenCharacterStopsTheChange) {
    for (const char* brand : {"ac#me", "a&b", "x;y"}) {
        SCOPED_TRACE(brand);
        auto* panel = openPanel();
        field(panel, "brain_url_field")->setText(live);
        field(panel, "brain_app_field")->setText(QString::fromLatin1(brand));
        // Rounds share the navigator, so the test counts the increase and not the total.
        const auto before = dialogTexts().size();
        ASSERT_TRUE(runTask(panel->applyBrainChange()));
        EXPECT_FALSE(panel->state().busy);
        EXPECT_EQ(calls->configFetches, 0);
        // SetUp wiped the host state and a probe would leave a record, so null proves that the
        // brand is checked before the host is contacted.
        EXPECT_EQ(probeRecord(live), nullptr);  // nothing was probed
        ASSERT_EQ(dialogTexts().size(), before + 1);
        EXPECT_TRUE(dialogTexts().back().contains(
            core::Translator::instance().translate("invalid_character")));
        router->rootNavigator().popToFirst();
    }
}

TEST_F(BrainPanelTest, TheNeedleTestListsThePageHostsAndRowsWaitForIt) {
    const QStringList hosts{QStringLiteral("https://a.example"),
                            QStringLiteral("https://b.example")};
    service->route("GET", QStringLiteral("/notes/hubs"), [hosts](const testservice::HttpRequest&) {
        return testservice::HttpAnswer{
            200,
            ("<html><body>" + testservice::needlePayload(hosts) + "</body></html>").toUtf8(),
            {{"Content-Type", "text/html; charset=utf-8"}}};
    });
    auto* panel = openPanel();
    const QString page = live + QStringLiteral("/notes/hubs");
    // The spaces around the address must be trimmed, or the fetch would not reach the route.
    field(panel, "needle_url_field")->setText(QStringLiteral(" ") + page + QStringLiteral(" "));
    press(panel, "get_needle_domain");
    // The panel is busy as soon as the click returns, before the event loop runs, so there is no
    // gap in which a second test could start.
    EXPECT_TRUE(panel->state().busy);
    // A row's test meanwhile does nothing.
    ASSERT_TRUE(runTask(panel->runNeedleTest(QStringLiteral("https://other.example/page"))));
    EXPECT_TRUE(panel->state().pagesUnderTest.isEmpty());
    ASSERT_TRUE(spinUntil([&] { return !panel->state().busy; }));
    const auto shown = dialogTexts();
    // One dialog only: the row's test that was turned away showed none.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].contains(hosts[0]));
    EXPECT_TRUE(shown[0].contains(hosts[1]));
    router->rootNavigator().popToFirst();
    // Deferred deletion is carried out now, so that the old dialog is gone before dialogs are
    // counted again. The panel itself is still there and is used below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    field(panel, "needle_url_field")->clear();
    // Without an argument the address comes from the field, which is empty now, so the only result
    // is the message that one is required.
    ASSERT_TRUE(runTask(panel->runNeedleTest()));
    ASSERT_EQ(dialogTexts().size(), 1u);
    EXPECT_TRUE(dialogTexts()[0].contains(
        core::Translator::instance().translate("needle_url_invalid_msg", "Url is required")));
}

TEST_F(BrainPanelTest, ShowsItsSectionsAndASnapshot) {
    auto* panel = openPanel();
    // The core version arrives later through a task and the rows are then rebuilt. The old rows
    // have the same object names and wait for deletion, so they must be flushed or findChild could
    // return one of them.
    ASSERT_TRUE(spinUntil([&] { return panel->state().coreVersionArrived; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the old rows go
    auto* core = panel->findChild<QWidget*>(QStringLiteral("brain_row_Core"));
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->findChild<QLabel*>(QStringLiteral("value"))->text(), "core-1.2");
    EXPECT_NE(panel->findChild<QWidget*>(QStringLiteral("brain_host_") + live), nullptr);
    EXPECT_NE(panel->findChild<QWidget*>(QStringLiteral("brain_row_Default App")), nullptr);
    EXPECT_TRUE(panel->refreshTimerActive());
    // A fixed size makes the picture show the whole column. Nothing compares it; the test only
    // proves that the panel can be drawn and saved.
    panel->resize(420, 1800);
    const QString shot = QDir::temp().filePath(QStringLiteral("brain_panel.png"));
    EXPECT_TRUE(panel->grab().save(shot, "PNG"));
}

// The native side's version and build have rows only where they differ from the app's.
TEST_F(BrainPanelTest, NativeVersionRowsShowOnlyWhatDiffersFromTheApp) {
    struct Case {
        const char* nativeVersion;
        const char* nativeBuild;
        const char* versionRow;  // "" when there is none
        const char* buildRow;
    };
    // The app is 2.3.4 build 77 in each round. A native 2.4.0 with build 77 gets a version row
    // only, and empty native values count as unknown, not as different.
    const Case cases[] = {
        {"2.3.4", "77", "", ""},   {"2.4.0", "77", "2.4.0", ""},
        {"2.3.4", "80", "", "80"}, {"2.4.0", "80", "2.4.0", "80"},
        {"", "", "", ""},
    };
    auto& registry = core::services();
    // Each round registers new package information over the last, which needs reassignment to be
    // allowed.
    registry.setAllowReassignment(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.nativeVersion) + "+" + c.nativeBuild);
        registry.registerInstance(std::make_unique<platform::PackageInfo>(
            platform::PackageInfo{{},
                                  QStringLiteral("2.3.4"),
                                  QStringLiteral("77"),
                                  QStringLiteral("com.quorvane.macos"),
                                  QString::fromLatin1(c.nativeVersion),
                                  QString::fromLatin1(c.nativeBuild)}));
        auto* panel = openPanel();
        ASSERT_TRUE(spinUntil([&] { return panel->state().coreVersionArrived; }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the old rows go
        for (const auto& [name, want] : {std::pair{"Native Version", c.versionRow},
                                         std::pair{"Native Build Number", c.buildRow}}) {
            auto* row = panel->findChild<QWidget*>(QStringLiteral("brain_row_") + name);
            // The text is compared, not the pointer: two empty literals need not share an address.
            if (QByteArray(want).isEmpty()) {
                EXPECT_EQ(row, nullptr) << name;
                continue;
            }
            ASSERT_NE(row, nullptr) << name;
            EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("value"))->text(),
                      QString::fromLatin1(want));
        }
        router->rootNavigator().pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The clipboard's attribution pairs are rows of their own, and every channel of the hub
// configuration shows its hosts under its name.
TEST_F(BrainPanelTest, ShowsTheClipboardPairsAndEveryChannelsHubs) {
    // This replaces the profile of SetUp as a whole, so the root certificate has to be named
    // again. It must be in place before the panel is opened.
    core::setDeploymentProfile(core::DeploymentProfile(
        Json{{"api_hosts", Json::array()},
             {"host_list_pages", Json::array()},
             {"channel_hub_hosts",
              {{"seo", {"https://seo-hub.example"}},
               {"web", {"https://web-hub-1.example", "https://web-hub-2.example"}}}},
             {"root_certificates", {core::toStd(testservice::TestService::caCertificatePath())}}}));
    auto* panel = openPanel([](BrainPorts& ports) {
        ports.clipboardData = [] {
            return QMap<QString, QString>{{"channel", "web"}, {"source", "storea"}};
        };
    });
    ASSERT_TRUE(spinUntil([&] { return panel->state().coreVersionArrived; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the old rows go
    for (const auto& [name, value] : {std::pair{"source", "storea"}, std::pair{"channel", "web"}}) {
        auto* row = panel->findChild<QWidget*>(QStringLiteral("brain_row_") + name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("value"))->text(), value);
    }
    for (auto* label : panel->findChildren<QLabel*>()) {
        EXPECT_NE(label->text(), QStringLiteral("-- No Data --"));
    }
    QStringList channels;
    for (auto* label : panel->findChildren<QLabel*>(QStringLiteral("channelHeader"))) {
        channels << label->text();
    }
    // One header for each channel, even though web has two hosts.
    EXPECT_EQ(channels, (QStringList{"seo", "web"}));
    for (const char* hub :
         {"https://seo-hub.example", "https://web-hub-1.example", "https://web-hub-2.example"}) {
        EXPECT_NE(panel->findChild<QWidget*>(QStringLiteral("brain_host_") + hub), nullptr) << hub;
    }
}

// The clipboard port is left at its default here, which has no pairs to give.
TEST_F(BrainPanelTest, WithoutClipboardPairsItSaysSo) {
    auto* panel = openPanel();
    bool noData = false;
    for (auto* label : panel->findChildren<QLabel*>()) {
        noData = noData || label->text() == QStringLiteral("-- No Data --");
    }
    EXPECT_TRUE(noData);
}

// A change the panel's closing interrupts is carried to its end: the brand, its preference
// and what depends on them are reloaded, and the success is shown.
TEST_F(BrainPanelTest, AChangeGoesOnWhenThePanelClosesMeanwhile) {
    // The gate and the counter are shared because the change still uses them after the panel has
    // been deleted.
    auto gate = std::make_shared<core::OneShotSignal>();
    auto reloaded = std::make_shared<int>(0);
    // What the panel returns to when it closes.
    router->rootNavigator().push(new QWidget, core::Route::Kind::Page);
    auto* panel = openPanel([gate, reloaded, calls = calls](BrainPorts& ports) {
        ports.fetchRemoteConfig = [gate, calls]() -> QCoro::Task<std::optional<core::Error>> {
            ++calls->configFetches;
            // The awaited object is a local, so it lives in the coroutine frame during the wait.
            // No capture is used after it, since captures belong to the lambda, which may be gone
            // with the panel.
            auto waiting = gate->wait();
            co_await waiting;
            co_return std::nullopt;
        };
        ports.loadTranslations = [reloaded] {
            ++*reloaded;
            return brainTestNothing();
        };
    });
    field(panel, "brain_url_field")->setText(live);
    field(panel, "brain_app_field")->setText(QStringLiteral("acme"));
    press(panel, "change_brain_settings");
    // The change is now held in the config fetch, so the panel is closed in the middle of it and
    // not before or after.
    ASSERT_TRUE(spinUntil([&] { return calls->configFetches == 1; }));
    QPointer<BrainPanel> watched(panel);
    router->rootNavigator().pop();
    // The gate may open only once the panel is really gone. Its deletion is deferred, so each turn
    // of the loop flushes such events until the QPointer becomes null.
    ASSERT_TRUE(spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return watched.isNull();
    }));
    gate->fire();
    ASSERT_TRUE(spinUntil([&] { return *reloaded == 1; }));
    // The success shows on the navigator the panel was on, within this case.
    const QString success = core::Translator::instance().translate("brain_change_success_msg");
    EXPECT_TRUE(spinUntil([&] {
        for (const auto& texts : dialogTexts()) {
            if (texts.contains(success)) return true;
        }
        return false;
    }));
    EXPECT_EQ(core::brandKey(), QStringLiteral("acme"));
    EXPECT_EQ(preferences->getPreferenceString(QStringLiteral("app")), QStringLiteral("acme"));
    EXPECT_EQ(calls->secureStoreRegistrations, 1);
    // TearDown leaves the brand key alone, so it must not stay changed for the next test.
    core::setBrandKey(core::kDefaultBrandKey);
}

TEST_F(BrainPanelTest, AHostTestShowsItsFailureWhileThePanelIsShown) {
    // Nothing is expected to listen on port 1 of the local machine, so the test fails quickly and
    // without a network.
    const QString dead = QStringLiteral("https://127.0.0.1:1");
    // The rows are built from this list, so it is set before the panel is opened.
    currentHostList() = {live, dead};
    auto* panel = openPanel();
    auto* row = panel->findChild<QWidget*>(QStringLiteral("brain_host_") + dead);
    ASSERT_NE(row, nullptr);
    row->findChild<QToolButton*>(QStringLiteral("test"))->click();
    ASSERT_TRUE(spinUntil([&] { return !dialogTexts().empty(); }));
    EXPECT_TRUE(dialogTexts().back().contains(dead))
        << dialogTexts().back().join('|').toStdString();
    const ProbeRecord* record = probeRecord(dead);
    ASSERT_NE(record, nullptr);
    // A failed test leaves a record with status -1, while a host that was never tested has no
    // record.
    EXPECT_EQ(record->status, -1);
}

}  // namespace
}  // namespace kestro::service
