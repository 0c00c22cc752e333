#pragma once

#include "app/account/guest_account.h"
#include "app/account/user_account.h"
#include "app/core/base/hook.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestro::account {

class UserModel;

// What the account state asks of the subsystems above it or beside it. Each subsystem sets
// its entries when it starts; until then the defaults apply and do nothing.
struct AccountHooks {
    // The user's plans of the view tree: none when no view tree is available; otherwise the
    // first plan access, enabled ones before disabled ones, whose oid is `oid` (null when
    // none matches).
    std::function<std::optional<std::shared_ptr<const membership::PlanAccess>>(const QString& oid)>
        findPlanAccess = core::unsetHook(
            "AccountHooks.findPlanAccess",
            [](const QString&) -> std::optional<std::shared_ptr<const membership::PlanAccess>> {
                return std::nullopt;
            });
    // Reloads the server-driven menu groups.
    std::function<void()> loadMenuGroups = core::unsetHook("AccountHooks.loadMenuGroups", [] {});
    // Pre-loads the ad media of every region.
    std::function<void()> preloadAds = core::unsetHook("AccountHooks.preloadAds", [] {});
    // Re-reads the daily check-in counters; not awaited.
    std::function<void(UserModel&)> refreshCheckInStatus =
        core::unsetHook("AccountHooks.refreshCheckInStatus", [](UserModel&) {});
    // Refreshes the in-app messages; not awaited.
    std::function<void(UserModel&)> refreshInAppMessages =
        core::unsetHook("AccountHooks.refreshInAppMessages", [](UserModel&) {});
    // Sends "set_token" with the current credentials under the connection lock; not awaited.
    std::function<void()> pushCredentialsToVpn =
        core::unsetHook("AccountHooks.pushCredentialsToVpn", [] {});
    // Forgets the support chat's access token.
    std::function<void()> clearChatToken = core::unsetHook("AccountHooks.clearChatToken", [] {});
    // Empties the plan catalogue and the user's plans after a sign-out.
    std::function<void()> resetPlans = core::unsetHook("AccountHooks.resetPlans", [] {});
    // The forced sign-out after "invalid token" or "invalid user"; false when there is no
    // navigation context to run it in.
    std::function<bool(const QString& message)> forceLogout =
        core::unsetHook("AccountHooks.forceLogout", [](const QString&) { return false; });
    // The per-user read state of in-app messages (uid -> map of read ids).
    std::function<core::Json()> readMessageReadState =
        core::unsetHook("AccountHooks.readMessageReadState", [] { return core::Json::object(); });
    // The user model of the navigator's current context; null when there is none.
    std::function<UserModel*()> viewUserModel =
        core::unsetHook("AccountHooks.viewUserModel", []() -> UserModel* { return nullptr; });
    // The tunnel: whether the helper tool is its back-end, whether it is up, and switching it
    // off (awaited within the caller's limit).
    std::function<bool()> usesHelperTool =
        core::unsetHook("AccountHooks.usesHelperTool", [] { return false; });
    std::function<bool()> vpnConnected =
        core::unsetHook("AccountHooks.vpnConnected", [] { return false; });
    std::function<QCoro::Task<>()> disconnectVpn =
        core::unsetHook("AccountHooks.disconnectVpn", []() -> QCoro::Task<> { co_return; });
    // The tunnel core's security version and sign, read from the tunnel first while either
    // is unknown (within the tunnel's own limit); what is known then, empty without a tunnel.
    std::function<QCoro::Task<TunnelProperties>()> tunnelProperties =
        core::unsetHook("AccountHooks.tunnelProperties",
                        []() -> QCoro::Task<TunnelProperties> { co_return TunnelProperties{}; });
    // Forgets the selected node and its stored copy (account deletion).
    std::function<QCoro::Task<>()> clearNodeSelection =
        core::unsetHook("AccountHooks.clearNodeSelection", []() -> QCoro::Task<> { co_return; });
    // After a deletion: when an update check was cut short ("isUpdating"), clears the mark
    // and checks again as an automatic check without refreshing the configuration.
    std::function<void()> resumeUpdateCheck =
        core::unsetHook("AccountHooks.resumeUpdateCheck", [] {});
    // The launch parameters read so far.
    std::function<QMap<QString, QString>()> launchParameters =
        core::unsetHook("AccountHooks.launchParameters", [] { return QMap<QString, QString>(); });
    // Reads the launch text again and gives the launch parameters.
    std::function<QCoro::Task<QMap<QString, QString>>()> readLaunchParameters = core::unsetHook(
        "AccountHooks.readLaunchParameters",
        []() -> QCoro::Task<QMap<QString, QString>> { co_return QMap<QString, QString>(); });

    // Every hook by name, for the wiring check.
    template <typename Visit>
    static constexpr void forEachHook(Visit&& visit) {
        visit("findPlanAccess", &AccountHooks::findPlanAccess);
        visit("loadMenuGroups", &AccountHooks::loadMenuGroups);
        visit("preloadAds", &AccountHooks::preloadAds);
        visit("refreshCheckInStatus", &AccountHooks::refreshCheckInStatus);
        visit("refreshInAppMessages", &AccountHooks::refreshInAppMessages);
        visit("pushCredentialsToVpn", &AccountHooks::pushCredentialsToVpn);
        visit("clearChatToken", &AccountHooks::clearChatToken);
        visit("resetPlans", &AccountHooks::resetPlans);
        visit("forceLogout", &AccountHooks::forceLogout);
        visit("readMessageReadState", &AccountHooks::readMessageReadState);
        visit("viewUserModel", &AccountHooks::viewUserModel);
        visit("usesHelperTool", &AccountHooks::usesHelperTool);
        visit("vpnConnected", &AccountHooks::vpnConnected);
        visit("disconnectVpn", &AccountHooks::disconnectVpn);
        visit("tunnelProperties", &AccountHooks::tunnelProperties);
        visit("clearNodeSelection", &AccountHooks::clearNodeSelection);
        visit("resumeUpdateCheck", &AccountHooks::resumeUpdateCheck);
        visit("launchParameters", &AccountHooks::launchParameters);
        visit("readLaunchParameters", &AccountHooks::readLaunchParameters);
    }
};
static_assert(core::listsEveryHook<AccountHooks>());

// The hooks of the calling thread's execution context.
[[nodiscard]] AccountHooks& accountHooks();

}  // namespace kestro::account
