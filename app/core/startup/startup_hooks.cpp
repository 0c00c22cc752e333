/*
 * Connects the modules to one another by filling shared hook objects and route factories with
 * lambdas. installServiceHooks fills what the configuration, host and account code calls;
 * installStartupHooks registers the screens and the hooks of the interface, and calls the
 * installers of the other wiring files. The lambdas look up the shared models, the VPN controller
 * and the router when they run, not when they are installed, and those that use the controller or
 * the router check it for null first. Both installers write to the same account hooks, but the
 * fields set here do not overlap.
 */
#include "app/core/startup/startup_hooks.h"

#include "app/account/account_hooks.h"
#include "app/account/expiry_notice.h"
#include "app/account/forced_logout.h"
#include "app/account/pages/account_deletion_dialog.h"
#include "app/account/pages/account_page.h"
#include "app/account/pages/devices_page.h"
#include "app/account/pages/login_page.h"
#include "app/account/pages/recover_username_page.h"
#include "app/account/pages/register_page.h"
#include "app/account/pages/verify_code_page.h"
#include "app/account/phone_entry.h"
#include "app/account/user_model.h"
#include "app/connection/internet_test.h"
#include "app/connection/menu_config.h"
#include "app/connection/node_selection.h"
#include "app/connection/routing_modes.h"
#include "app/connection/tray_connection.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/device_facts.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/language_values.h"
#include "app/core/base/remote_log_service.h"
#include "app/core/config/config_ports.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/remote_config_steps.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/pages/not_found_page.h"
#include "app/core/routing/route_hooks.h"
#include "app/core/routing/route_table.h"
#include "app/core/startup/app_root.h"
#include "app/core/startup/connection_hooks.h"
#include "app/core/startup/engagement_hooks.h"
#include "app/core/startup/home_start_checks.h"
#include "app/core/startup/init_page.h"
#include "app/core/startup/launch_parameters.h"
#include "app/core/startup/membership_wiring.h"
#include "app/core/startup/menu_wiring.h"
#include "app/core/startup/qr_wiring.h"
#include "app/core/startup/reloads.h"
#include "app/core/startup/shared_models.h"
#include "app/core/startup/startup_values.h"
#include "app/core/startup/update_check.h"
#include "app/core/startup/version_page.h"
#include "app/engagement/ad_catalog.h"
#include "app/engagement/launch_engagement.h"
#include "app/engagement/local_notifications.h"
#include "app/platform/clipboard.h"
#include "app/service/config_port_road.h"
#include "app/service/host_discovery.h"
#include "app/service/host_state.h"
#include "app/service/pages/brain_panel.h"
#include "app/service/pages/check_ip_page.h"
#include "app/support_chat/chat_services.h"
#include "app/support_chat/chat_token_service.h"
#include "app/support_chat/pages/chat_page.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/kit_environment.h"
#include "app/ui_kit/language_change.h"
#include "app/ui_kit/tray_controller.h"

#include <QApplication>

namespace kestro::core {

namespace {

// The look of the current brand key, made anew and put on the whole application this library
// runs in: style sheet, palette and the bundled font.
void chooseAndApplyTheme() {
    // The style is made first because applying the theme puts the current look on the application.
    // The cast gives null when there is no application object or it is not a QApplication, and
    // then nothing is applied.
    ui_kit::createBrandStyle();
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        ui_kit::applyAppTheme(*application);
    }
}

// How long a sign-up page waits for the launch text when it reads it again.
constexpr std::chrono::milliseconds kLaunchParametersReadLimit{2000};

// Needs both a router and its context widget. The configuration steps and the account hooks use
// this to tell whether there is a screen to work with.
bool rootScreenShown() {
    const auto* router = AppRouter::current();
    return router && router->contextWidget();
}

void installConsentHooks() {
    auto& hooks = consentHooks();
    // The hook passes a plain widget, so the cast gives null for a page that is not an InitPage.
    // The QPointer also turns null if the page is deleted while the returned task is still
    // running.
    hooks.goToStartScreen = [](QWidget* page, QVariantList failures) -> QCoro::Task<> {
        return goToStartScreen(QPointer<InitPage>(qobject_cast<InitPage*>(page)),
                               failuresFromVariants(failures));
    };
    hooks.requestVpnAccess = []() -> QCoro::Task<> {
        // Without a controller the task completes at once and nothing is requested, so a caller
        // cannot take its completion as a granted permission.
        if (auto* controller = connection::vpnController()) {
            co_await connection::requestVpnAccess(*controller);
        }
    };
    hooks.usesHelperTool = [] { return connection::usesHelperTool(); };
    hooks.showLaunchAd = [] { return engagement::showInterstitialAd(QStringLiteral("launch")); };
    // Called once the answer is yes: the set-up need not read it back from the store.
    hooks.initNotifications = [] { return engagement::initNotifications(true); };
}

void installRouteHooks() {
    auto& hooks = routeHooks();
    // The models are fetched inside the lambda, so installing the hook does not build them; the
    // first call may.
    hooks.isLoggedInAndValid = [] { return sharedModels().user->isLoggedInAndValid(); };
    hooks.logout = [] { return account::logout(*sharedModels().user); };
    hooks.phoneEntryFromRouteArgs = account::phoneEntryVariantFromRouteArgs;
    hooks.deleteAccount = []() -> QCoro::Task<> {
        auto* router = AppRouter::current();
        // The dialog needs the router's context widget, so without a router the task ends with no
        // question asked.
        if (!router) co_return;
        auto asked = account::confirmDeleteAccount(router->contextWidget());
        const std::optional<bool> answer = co_await asked;
        // The answer is dropped on purpose: the hook returns no value, and awaiting it only tells
        // the caller that the dialog's task has ended.
        Q_UNUSED(answer);
    };
}

// Account deletion's clean-up of the node selection, and the update check it resumes.
void installAccountDeletionHooks() {
    auto& hooks = account::accountHooks();
    hooks.clearNodeSelection = []() -> QCoro::Task<> {
        auto* nodes = sharedModels().nodes;
        if (!nodes) co_return;
        auto clearing = connection::clearNodeSelection(*nodes);
        co_await clearing;
    };
    // Acts only on an "isUpdating" entry that exists, is a boolean and is true; a missing entry, a
    // string "true" or false leaves everything as it is.
    hooks.resumeUpdateCheck = [] {
        Json& info = RemoteConfig::current().updateInfo;
        const auto mark = info.find("isUpdating");
        if (mark == info.end() || !mark->is_boolean() || !mark->get<bool>()) return;
        // The reference points into the current configuration, so this clears the mark itself. It
        // is done before the check is started, so a second call returns early unless the mark has
        // been set again.
        info["isUpdating"] = false;
        spawnGuarded(checkForUpdate({.refresh = false, .manual = false}));
    };
}

// The sign-in screens and the forced sign-out, which the service road and the
// configuration loaders reach through their hooks.
void installAccountHooks() {
    // Each factory runs when its route is opened and asks for the models then, so pages opened in
    // the same execution context work on the same objects.
    registerRouteScreen(QStringLiteral("login"), [](const QVariantMap& arguments, QWidget* parent) {
        const SharedModels& models = sharedModels();
        return new account::LoginPage({models.user, models.access, models.nodes}, arguments,
                                      parent);
    });
    registerRouteScreen(QStringLiteral("unbind"), [](const QVariantMap& arguments) {
        return new account::DevicesPage(sharedModels().user, arguments);
    });
    registerRouteScreen(QStringLiteral("account"), [](const QVariantMap&) {
        const SharedModels& models = sharedModels();
        return new account::AccountPage(models.user, models.access);
    });
    registerRouteScreen(QStringLiteral("accountManage"), [](const QVariantMap&) {
        return new account::AccountManagePage(sharedModels().user);
    });
    registerRouteScreen(QStringLiteral("recoverUsername"), [](const QVariantMap& arguments) {
        return new account::RecoverUsernamePage(sharedModels().user, arguments);
    });
    // Mind the names when changing routes: "code" opens RegisterPage, while "register" opens
    // VerifyCodePage.
    registerRouteScreen(QStringLiteral("code"), [](const QVariantMap& arguments) {
        return new account::RegisterPage(sharedModels().user, arguments);
    });
    registerRouteScreen(QStringLiteral("register"), [](const QVariantMap& arguments) {
        const SharedModels& models = sharedModels();
        return new account::VerifyCodePage({models.user, models.access, models.nodes, nullptr},
                                           arguments);
    });
    account::accountHooks().launchParameters = [] { return launchParameters.get(); };
    account::accountHooks().readLaunchParameters = []() -> QCoro::Task<QMap<QString, QString>> {
        // Outlives a read that the time limit gave up on; a read that failed or gave up
        // leaves the parameters as they were (the failure is in the log).
        static platform::QtClipboard clipboard;
        // The limit is two seconds. An empty result means that it ran out, which is logged; in
        // every case the caller gets the parameters that are stored by then.
        auto reading = withTimeout(readLaunchParameters(clipboard), kLaunchParametersReadLimit);
        const auto read = co_await reading;
        if (!read)
            co_await logToFile(QStringLiteral("launch text: no answer from the clipboard in time"));
        co_return launchParameters.get();
    };
    // The message is not used here. False is returned without a router, since the sign-out needs
    // the context widget; otherwise the result of the account function is passed on.
    account::accountHooks().forceLogout = [](const QString&) {
        auto* router = AppRouter::current();
        if (!router) return false;
        return account::forceLogout(*sharedModels().user, router->contextWidget());
    };
    // Gives null until the root screen is shown. The condition is tested first, so an early call
    // does not build the shared models either.
    account::accountHooks().viewUserModel = []() -> account::UserModel* {
        return rootScreenShown() ? sharedModels().user : nullptr;
    };
}

void installTranslatorHooks() {
    auto& hooks = Translator::instance().hooks;
    // The callback is moved along with the language code, so this lambda keeps no copy and leaves
    // calling it to the language change.
    hooks.applyLanguage = [](QString code, std::function<void()> done) {
        return ui_kit::applyLanguage(Translator::instance(), std::move(code), std::move(done));
    };
    hooks.showSnackBar = [](QString text) { ui_kit::showLanguageSnackBar(text); };
}

// Empty text becomes JSON null, so a country not known yet is published as no value instead of as
// an empty string.
Json textOrNull(const QString& text) { return text.isEmpty() ? Json(nullptr) : Json(toStd(text)); }

// What the device facts publish of the tunnel, the country and the host state.
void installDeviceFactSources() {
    DeviceFactSources sources;
    // With no controller the answer is true, so the facts report global mode until a controller
    // exists and can tell otherwise.
    sources.isGlobalMode = [] {
        auto* controller = connection::vpnController();
        return controller ? connection::isGlobalMode(*controller) : true;
    };
    sources.detectedCountry = [] { return textOrNull(countryValues.get().detectedCountry); };
    sources.countryInForce = [] { return textOrNull(countryValues.get().countryInForce); };
    sources.chosenHostListed = [] { return service::chosenHostListed(); };
    setDeviceFactSources(std::move(sources));
}

// The support chat: its page, and sign-out and account deletion forgetting its token.
void installChatHooks() {
    registerRouteScreen(QStringLiteral("liveChatInApp"), [](const QVariantMap&) {
        return new support_chat::ChatPage(sharedModels().user);
    });
    // Without a token service there is no token to forget, so the call does nothing and sign-out
    // can use it at any time.
    account::accountHooks().clearChatToken = [] {
        if (auto* tokens = support_chat::chatTokenService()) tokens->clearChatToken();
    };
}

void installRemoteConfigSteps() {
    auto& steps = remoteConfigSteps();
    // What applying a configuration does in every context, a background refresh included.
    steps.applySplitConfig = [] { connection::applySplitConfig(); };
    steps.applyInternetTestConfig = [] {
        if (auto* controller = connection::vpnController())
            connection::applyInternetTestConfig(*controller);
    };
    steps.loadMenuConfig = [] { connection::loadMenuGroups(); };
    steps.clearFailedAdUnits = [] { engagement::clearFailedAdUnits(); };
    // The scheduling result is returned, so the code applying the configuration can wait for it.
    // The log settings and host lists below are spawned instead and may still be running when
    // their step returns.
    steps.scheduleConfiguredNotifications = [] {
        return engagement::scheduleConfiguredNotifications();
    };
    steps.applyRemoteLogSettings = [] {
        spawnGuarded(applyRemoteLogSettings(RemoteConfig::current().values));
    };
    steps.applyConfiguredHostLists = [] {
        spawnGuarded(service::HostDiscovery::current()->applyConfiguredHostLists());
    };
    // Asked anew at each call, because the same steps run with and without a screen.
    steps.screenShown = [] { return rootScreenShown(); };
    // No platform scheduler runs the background refresh here, so a new period changes nothing.
    steps.refreshPeriodChanged = [](int) {};
}

}  // namespace

// The nodes are passed as a getter, not a pointer, so the tray code can fetch them when it needs
// them. The tray is set up before installStartupHooks runs, and nothing here relies on those
// hooks.
ui_kit::TrayConnection trayConnectionFacts() {
    return connection::trayConnection([] { return sharedModels().nodes; });
}

// Gives the home page its start-up functions as callbacks, so the connection module need not
// include them. The timer slot is passed by reference because it belongs to the caller and the
// retry timer is kept there.
connection::HomeScreenHooks homeScreenHooks() {
    connection::HomeScreenHooks hooks;
    hooks.startRetryTimer = [](QPointer<QTimer>& slot, QObject* owner) {
        startInitRetryTimer(slot, owner);
    };
    hooks.reloadQuietly = []() -> QCoro::Task<> {
        // The silent flag sets this reload apart from the one in the kit environment below, which
        // leaves the flag at its default. The caller can await the end of the reload.
        auto reloading = reloadAppState({.silent = true});
        co_await reloading;
    };
    hooks.startChecks = [](connection::HomePage* home) { runHomeStartChecks(home); };
    return hooks;
}

void installServiceHooks() {
    installRemoteConfigSteps();
    installDeviceFactSources();
    // The service module supplies the whole set of ports and only the forced sign-out is replaced
    // before the set is moved into the configuration hooks.
    auto ports = service::configPortRoad();
    ports.forceLogout = [](const QString& message) {
        // Goes through the account hook at call time, because the handler is put there by
        // installAccountHooks, which installStartupHooks runs. The handler's result is dropped.
        account::accountHooks().forceLogout(message);
    };
    configPortHooks() = std::move(ports);
    // This local name hides the namespace for ordinary use, but a name before "::" is looked up
    // only among namespaces, types and templates, so account::TunnelProperties below still
    // resolves.
    auto& account = account::accountHooks();
    account.usesHelperTool = [] { return connection::usesHelperTool(); };
    account.vpnConnected = [] {
        const auto* controller = connection::vpnController();
        return controller && controller->connected;
    };
    account.disconnectVpn = []() -> QCoro::Task<> {
        auto* controller = connection::vpnController();
        // Having no controller counts as already disconnected: the task completes without an
        // error.
        if (!controller) co_return;
        auto off = connection::disconnectVpn(*controller);
        co_await off;
    };
    account.tunnelProperties = []() -> QCoro::Task<account::TunnelProperties> {
        // Held through a QPointer because the controller may be deleted during the await below,
        // and a raw pointer would then dangle.
        QPointer<connection::VpnController> controller(connection::vpnController());
        if (!controller) co_return account::TunnelProperties{};
        // Reads the properties only if one of them is still empty: with a version but no sign both
        // are ensured again, with both present the stored values are returned without waiting.
        if (controller->securityVersion.isEmpty() || controller->tunnelSign.isEmpty()) {
            auto reading = connection::ensureTunnelProperties(*controller);
            co_await reading;
            // Checked again after the await; if the controller has gone, the caller gets empty
            // properties instead of a read through a dead object.
            if (!controller) co_return account::TunnelProperties{};
        }
        co_return account::TunnelProperties{controller->securityVersion, controller->tunnelSign};
    };
    // The host discovery has a port of its own for the same question, so a change to what counts
    // as connected must be made here and in the account hook above.
    service::HostDiscovery::current()->ports().vpnConnected = [] {
        const auto* controller = connection::vpnController();
        return controller && controller->connected;
    };
}

// Called once by the start steps before the theme is chosen and the root view is made. Both need
// it done: the chooser is set here, and the root's screens come from the routes registered here.
void installStartupHooks() {
    registerRouteScreen(QStringLiteral("init"),
                        [](const QVariantMap&, QWidget* parent) { return new InitPage(parent); });
    registerRouteScreen(QStringLiteral("home"), [](const QVariantMap&, QWidget* parent) {
        const SharedModels& models = sharedModels();
        return new connection::HomePage(
            homeScreenHooks(), {models.user, models.nodes, models.access, models.bookmarks},
            parent);
    });
    registerRouteScreen(QStringLiteral("about"), [](const QVariantMap& arguments) {
        // The page receives a function, not a finished panel, so a panel with its ports is built
        // only when the page calls it, and each call returns a new one.
        return new VersionPage(sharedModels().user, arguments, []() -> QWidget* {
            const SharedModels& models = sharedModels();
            const service::BrainPanelModels panelModels{models.user, models.access, models.nodes};
            auto ports = service::defaultBrainPorts(panelModels);
            // Replaces one default port, so the panel shows the launch parameters already read and
            // does not read the clipboard through this port.
            ports.clipboardData = [] { return launchParameters.get(); };
            return new service::BrainPanel(panelModels, {}, std::move(ports));
        });
    });
    registerNotFoundPage();
    registerRouteScreen(QStringLiteral("checkIp"), [](const QVariantMap&) {
        return new service::CheckIpPage(sharedModels().nodes);
    });
    account::registerPhoneEntryRouteValue();
    installConsentHooks();
    installRouteHooks();
    installChatHooks();
    installAccountHooks();
    installQrSignInHooks();
    installAccountDeletionHooks();
    installTranslatorHooks();
    setThemeChooser(chooseAndApplyTheme);
    installEngagementHooks();
    installMembershipHooks();
    installMenuHooks();
    installConnectionHooks();
    // The flag is inverted: a reset of true reloads with hostFetch false, and false reloads with
    // hostFetch true. The reload is spawned, so the caller returns before it has finished.
    ui_kit::kitEnvironment().reloadAppState = [](bool reset) {
        spawnGuarded(reloadAppState({.hostFetch = !reset}));
    };
}

}  // namespace kestro::core
