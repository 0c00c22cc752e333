#include "app/core/startup/startup_hooks.h"

#include "app/account/account_hooks.h"
#include "app/account/phone_entry.h"
#include "app/account/user_model.h"
#include "app/connection/pages/home_page.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/device_facts.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/language_values.h"
#include "app/core/routing/route_hooks.h"
#include "app/core/routing/route_table.h"
#include "app/core/startup/app_root.h"
#include "app/core/startup/connection_hooks.h"
#include "app/core/startup/init_page.h"
#include "app/core/startup/reloads.h"
#include "app/core/startup/shared_models.h"
#include "app/engagement/launch_engagement.h"
#include "app/service/host_state.h"
#include "app/support_chat/chat_services.h"
#include "app/support_chat/chat_token_service.h"
#include "app/support_chat/pages/chat_page.h"
#include "app/ui_kit/kit_environment.h"

namespace kestro::core {

namespace {

connection::HomeScreenHooks homeScreenHooks() {
    connection::HomeScreenHooks hooks;
    hooks.startRetryTimer = [](QPointer<QTimer>& slot, QObject* owner) {
        startInitRetryTimer(slot, owner);
    };
    hooks.reloadIfNoValidHost = [] {
        if (!service::validHost()) spawnGuarded(reloadAppState({.silent = true}));
    };
    return hooks;
}

void installConsentHooks() {
    auto& hooks = consentHooks();
    hooks.goToStartScreen = [](QWidget* page, QVariantList failures) -> QCoro::Task<> {
        return goToStartScreen(QPointer<InitPage>(qobject_cast<InitPage*>(page)),
                               failuresFromVariants(failures));
    };
    hooks.requestVpnAccess = []() -> QCoro::Task<> {
        if (auto* controller = connection::vpnController()) {
            co_await connection::requestVpnAccess(*controller);
        }
    };
    hooks.usesHelperTool = [] { return connection::usesHelperTool(); };
    hooks.showLaunchAd = [] { return engagement::showInterstitialAd(QStringLiteral("launch")); };
}

void installRouteHooks() {
    auto& hooks = routeHooks();
    hooks.isLoggedInAndValid = [] { return sharedModels().user->isLoggedInAndValid(); };
    hooks.logout = [] { return account::logout(*sharedModels().user); };
    hooks.phoneEntryFromRouteArgs = account::phoneEntryVariantFromRouteArgs;
}

Json textOrNull(const QString& text) {
    return text.isEmpty() ? Json(nullptr) : Json(toStd(text));
}

// What the device facts publish of the tunnel, the country and the host state.
void installDeviceFactSources() {
    DeviceFactSources sources;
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
    account::accountHooks().clearChatToken = [] {
        if (auto* tokens = support_chat::chatTokenService()) tokens->clearChatToken();
    };
}

}  // namespace

void installStartupHooks() {
    installDeviceFactSources();
    registerRouteScreen(QStringLiteral("init"), [](const QVariantMap&) { return new InitPage; });
    registerRouteScreen(QStringLiteral("home"), [](const QVariantMap&) {
        return new connection::HomePage(homeScreenHooks());
    });
    installConsentHooks();
    installRouteHooks();
    installChatHooks();
    installConnectionHooks();
    ui_kit::kitEnvironment().reloadAppState = [](bool reset) {
        spawnGuarded(reloadAppState({.hostFetch = !reset}));
    };
}

}  // namespace kestro::core
