/*
 * Runs the hook installers of the application over fakes and checks that a change in one part
 * reaches another: VPN to tray and home screen, brand to theme, configuration to host lists and
 * log switches, user to audience and host discovery. The fixture builds the VPN and tray
 * controllers, hands them to their owners and keeps plain pointers for the tests to act on. A test
 * then changes state on one side and reads the effect on the other. Effects of applied
 * configuration may arrive after the call has returned, so they are waited for with spinUntil.
 */
#include "app/account/user_model.h"
#include "app/connection/node_controller.h"
#include "app/connection/pages/home_page.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/remote_log_service.h"
#include "app/core/base/service_registry.h"
#include "app/core/base/signed_in_user.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/startup/app_root.h"
#include "app/core/startup/shared_models.h"
#include "app/core/startup/startup_hooks.h"
#include "app/engagement/local_notifications.h"
#include "app/platform/local_notification_service.h"
#include "app/platform/tray_service.h"
#include "app/service/host_discovery.h"
#include "app/service/host_state.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/kit_environment.h"
#include "app/ui_kit/snack_bar.h"
#include "app/ui_kit/tray_controller.h"
#include "tests/app/connection/vpn_fixture.h"
#include "tests/app/core/config/fake_config_ports.h"
#include "tests/app/core/startup/startup_fakes.h"

#include <gtest/gtest.h>

namespace kestro::core {
namespace {

using connection::testing::FakeVpnHost;
using kestro::testing::runTask;
using kestro::testing::spinUntil;
using namespace std::chrono_literals;

// The composition root run in a context of its own, over a fake tray, a fake VPN host and
// configuration ports over memory: what the hooks it sets do.
class CompositionWiringTest : public ::testing::Test {
protected:
    // The fakes go in before the hooks that use them: first the configuration ports and the VPN
    // controller, then the tray controller, then the service hooks. The tray is set up with the
    // connection facts before the startup hooks are installed.
    void SetUp() override {
        setConfigPorts(ports);
        connection::setPacketTunnelAvailable(true);
        auto made = std::make_unique<connection::VpnController>(nullptr, &host.messenger,
                                                                connection::testing::shortLimits());
        // The plain pointer is taken before the move, since the registry owns the controller from
        // then on.
        vpn = made.get();
        services().registerInstance(std::move(made));
        // The fake host answers the status query with false, so the tunnel starts out as off.
        host.reply(QStringLiteral("get_status"), false);

        auto trayService = std::make_unique<platform::FakeTrayService>();
        tray = trayService.get();
        auto controller = std::make_shared<ui_kit::TrayController>(std::move(trayService), &window);
        // The watchdog may fire after the case has ended; it only records.
        controller->exitProcess = [exits = exits](int code) { *exits << code; };
        // Long enough that a normal quit finishes well before the watchdog, which lets the quit
        // test expect an empty exit list.
        controller->limits.quitWatchdog = 5s;
        trayController = controller.get();
        ui_kit::installTrayController(controller);

        installServiceHooks();
        ASSERT_TRUE(runTask(ui_kit::setUpTray(&window, trayConnectionFacts())));
        installStartupHooks();
    }

    // Queues the answer first and then loads, as the load asks the ports for it. Loading a
    // language does not put it in force: the language test loads zh_hans and still finds "en".
    void loadTexts(const Json& texts, const QString& language = QStringLiteral("en")) {
        ports->answers["/api/v3/translations"].push_back(Json{{"data", texts}});
        ASSERT_TRUE(runTask(Translator::instance().loadTranslationsAndPosterBackgrounds(language)));
    }

    // The context and its scope come first so that they exist before the other members and outlive
    // them.
    ExecutionContext context{QStringLiteral("composition-test")};
    ExecutionContext::Scope scope{context};
    std::shared_ptr<testing::FakeConfigPorts> ports = std::make_shared<testing::FakeConfigPorts>();
    FakeVpnHost host;
    FakeWindow window;
    QWidget screen;
    // These three pointers only borrow. The registry owns the VPN controller, the tray controller
    // owns the tray service, and the tray controller itself is shared with the UI kit.
    connection::VpnController* vpn = nullptr;
    platform::FakeTrayService* tray = nullptr;
    ui_kit::TrayController* trayController = nullptr;
    std::shared_ptr<QList<int>> exits = std::make_shared<QList<int>>();
};

TEST_F(CompositionWiringTest, QuitSwitchesTheTunnelOffBeforeTheWindowGoes) {
    // The connected state is set directly, without a tunnel start; quitting must then send the
    // host exactly one "off".
    vpn->connected = true;
    ASSERT_TRUE(runTask(trayController->quitApp()));
    EXPECT_EQ(host.count(QStringLiteral("off")), 1);
    EXPECT_FALSE(vpn->connected);
    EXPECT_TRUE(exits->isEmpty());  // the watchdog has not had to end the process
}

// The status text is worked out anew at each call, so the test changes fields without notifying
// anyone. When connected, a tunnelStatus of 1 gives the connected text and 0 the one about missing
// internet.
TEST_F(CompositionWiringTest, TrayReadsTheConnectionOfTheVpnController) {
    loadTexts(Json{{"tray_status_connected", "Connected: {{region}}"},
                   {"tray_status_internet_unverified", "No internet: {{region}}"},
                   {"tray_status_disconnected", "Disconnected"}});
    // The selection holds only the region's key. Until a name is known, the tray shows that key,
    // here "JP_tokyo".
    sharedModels().nodes->selection =
        connection::NodeSelection{QStringLiteral("free"), QStringLiteral("JP_tokyo"), std::nullopt};
    EXPECT_EQ(trayController->statusText(), QStringLiteral("Disconnected"));
    vpn->connected = true;
    vpn->tunnelStatus = 1;
    EXPECT_EQ(trayController->statusText(), QStringLiteral("Connected: JP_tokyo"));
    vpn->tunnelStatus = 0;
    EXPECT_EQ(trayController->statusText(), QStringLiteral("No internet: JP_tokyo"));
    // Once the node list has named the region in the interface language, the tray uses it.
    sharedModels().nodes->regionNames.insert(
        translatorOf().language(), {{QStringLiteral("JP_tokyo"), QStringLiteral("Tokyo")}});
    EXPECT_EQ(trayController->statusText(), QStringLiteral("No internet: Tokyo"));
}

TEST_F(CompositionWiringTest, HomeScreenRefreshesTheTrayWhenTheConnectionChanges) {
    int refreshes = 0;
    // Replaces the real refresh with a counter before the home screen is built, so that calls made
    // through the hook are counted.
    ui_kit::kitEnvironment().refreshTrayMenu = [&refreshes] { ++refreshes; };
    connection::HomePage home(homeScreenHooks());
    // A notification alone is not enough: the screen refreshes the tray only when a value the tray
    // shows differs from before. The count then rises by one for connected and by one for
    // tunnelStatus.
    vpn->notifyListeners();
    EXPECT_EQ(refreshes, 0);  // nothing the tray shows changed
    vpn->connected = true;
    vpn->notifyListeners();
    EXPECT_EQ(refreshes, 1);
    vpn->tunnelStatus = 1;
    vpn->notifyListeners();
    EXPECT_EQ(refreshes, 2);
}

// The theme follows the brand key without a further call, in both directions. The first assertion
// makes sure the start is light, otherwise the change to dark would prove nothing.
TEST_F(CompositionWiringTest, BrandChangeChoosesTheThemeAgain) {
    ASSERT_FALSE(ui_kit::currentTheme().isDark());
    setBrandKey(QStringLiteral("vantor"));
    EXPECT_TRUE(ui_kit::currentTheme().isDark());
    setBrandKey(QStringLiteral("brix"));
    EXPECT_FALSE(ui_kit::currentTheme().isDark());
}

// The consent's "yes" sets the notifications up at once, while its answer is still on its way
// to the store: the set-up does not wait to read it there.
TEST_F(CompositionWiringTest, ConsentSetsUpTheNotificationsWithoutReadingItsStoredAnswer) {
    auto notifications = std::make_shared<platform::FakeLocalNotificationService>();
    // Installed before the hook runs, so that the set-up reaches the fake and its calls can be
    // counted.
    engagement::setLocalNotificationService(notifications);
    ASSERT_EQ(readyPreferenceStore(), nullptr);  // no stored consent to be read
    ASSERT_TRUE(runTask(consentHooks().initNotifications()));
    EXPECT_EQ(notifications->initializations, 1);
    EXPECT_TRUE(engagement::localNotifications.get().notificationsInitialised);
    // Once set up, never again.
    ASSERT_TRUE(runTask(consentHooks().initNotifications()));
    EXPECT_EQ(notifications->initializations, 1);
}

TEST_F(CompositionWiringTest, AppliedConfigurationReachesHostListsLogSwitchesAndScreenLoads) {
    // The router gives the application a shown screen, which the reload of texts at the end
    // depends on, together with the answering host.
    AppRouter router(&screen, &screen);
    ports->hostAnswered = true;
    // "kept" is already stored and is also configured. The result must be hub first and kept
    // second, in the configured order and without a duplicate.
    service::hostState().storedHostList = {QStringLiteral("https://kept.example")};
    // Both lists arrive as text, the domains parted by "|", and the log switches as a JSON object
    // inside a string that has to be parsed once more.
    const Json values{{"hub_domains", "https://hub.example|https://kept.example"},
                      {"hub_needles", "https://needle.example/page"},
                      {"new_relic_log_events", R"({"api_error": false})"}};
    // The hooks get the inner "data" part, not the whole answer.
    ASSERT_TRUE(runTask(applyRemoteConfig(testing::configAnswer(values)["data"])));

    EXPECT_TRUE(spinUntil([] {
        return service::hostState().storedHostList ==
               QStringList{QStringLiteral("https://hub.example"),
                           QStringLiteral("https://kept.example")};
    }));
    EXPECT_TRUE(spinUntil([] {
        return service::HostDiscovery::current()->storedNeedleList().contains(
            QStringLiteral("https://needle.example/page"));
    }));
    EXPECT_TRUE(spinUntil([] {
        return remoteLogEventSwitches.get() == Json{{"api_error", false}};
    }));
    // With a screen shown and a host answering, the texts of the language are loaded again.
    EXPECT_TRUE(spinUntil([this] {
        for (const auto& call : ports->calls) {
            if (call.restPath == QStringLiteral("/api/v3/translations")) return true;
        }
        return false;
    }));
}

// Without a screen there is no user to judge, so even "loggedout" does not match. Once the router
// exists, its user is signed out and the word matches.
TEST_F(CompositionWiringTest, AudienceWordsMatchTheUserOfTheShownScreen) {
    EXPECT_FALSE(account::matchesAudience(Json("loggedout")));  // no screen, no user
    AppRouter router(&screen, &screen);
    EXPECT_TRUE(account::matchesAudience(Json("loggedout")));
    EXPECT_FALSE(account::matchesAudience(Json("loggedin")));
}

TEST_F(CompositionWiringTest, LanguageSwitchPutsTheLanguageInForceAndSaysSo) {
    AppRouter router(&screen, &screen);
    // Both languages are loaded beforehand so that the message can be composed from the new
    // language's own texts.
    loadTexts(Json{{"language_set", "Language: {{lang}}"}, {"zh_hans", "Chinese"}});
    loadTexts(Json{{"language_set", "语言：{{lang}}"}, {"zh_hans", "中文"}},
              QStringLiteral("zh_hans"));
    auto& translator = Translator::instance();
    ASSERT_EQ(translator.language(), QStringLiteral("en"));
    ASSERT_TRUE(runTask(translator.switchLanguage(QStringLiteral("zh_hans"))));
    EXPECT_EQ(translator.language(), QStringLiteral("zh_hans"));
    EXPECT_EQ(ports->preferences.value(QStringLiteral("langCode")), QStringLiteral("zh_hans"));
    const auto bars = screen.window()->findChildren<ui_kit::SnackBar*>();
    ASSERT_EQ(bars.size(), 1);
    // The template and the language name both come from the new texts: "语言：{{lang}}" with the
    // zh_hans entry "中文" gives "语言：中文". A message in the old language would read "Language:
    // Chinese".
    EXPECT_EQ(bars.first()->text(), QStringLiteral("语言：中文"));

    // The language in force again: nothing changes and nothing is said.
    ASSERT_TRUE(runTask(translator.switchLanguage(QStringLiteral("zh_hans"))));
    // The first bar is still present, so a count of one means that no second bar was added.
    EXPECT_EQ(screen.window()->findChildren<ui_kit::SnackBar*>().size(), 1);
}

TEST_F(CompositionWiringTest, HostDiscoverySeesTheTunnelStateAndTheSignedInToken) {
    // These are the ports of host discovery and hide the fixture's configuration ports of the same
    // name within this test.
    auto& ports = service::HostDiscovery::current()->ports();
    EXPECT_FALSE(ports.vpnConnected());
    // The ports are asked again after the change and must give the present state, so they may not
    // keep a copy from when they were installed.
    vpn->connected = true;
    EXPECT_TRUE(ports.vpnConnected());
    // The invalid-host report carries the signed-in user's token.
    EXPECT_EQ(ports.userToken(), QString());
    // The token is taken from the signed-in user's JSON; with nobody signed in the port gives an
    // empty string.
    signedInUser.set(Json{{"token", "t-1"}, {"name", "n"}, {"uid", "7"}});
    EXPECT_EQ(ports.userToken(), QStringLiteral("t-1"));
}

}  // namespace
}  // namespace kestro::core
