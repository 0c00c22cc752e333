/*
 * Carries one press of the connect button from start to end. A press is dropped while the home is
 * busy; otherwise the controller's connected flag picks the off path or the on path, and both
 * finish in the same closing steps. The on path refreshes the user, checks plan and node, pushes
 * settings, connects, and then waits for the internet test to move tunnelStatus away from 0 before
 * judging the result. The controllers are held through QPointer and tested again after waits,
 * because they can be destroyed while a coroutine is suspended.
 */
#include "app/connection/connect_flow.h"

#include "app/account/user_model.h"
#include "app/connection/node_controller.h"
#include "app/connection/node_settings.h"
#include "app/connection/vpn_connect.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/config/remote_config.h"
#include "app/service/host_state.h"

#include <QPointer>

namespace kestro::connection {

namespace {

const core::Logger connectFlowLog("ConnectFlow");

constexpr auto kUserRefreshLimit = std::chrono::seconds(10);

void logFlowEvent(VpnController& vpn, const char* name, core::Json parameters = nullptr) {
    if (auto* analytics = vpn.analytics()) {
        analytics->logAnalyticsEvent(QString::fromLatin1(name), std::move(parameters));
    }
}

// Gives nullopt without a selection or when name and type are both absent. One missing part stays
// empty: a node with just the type "x" gives "|x".
std::optional<QString> selectedNodeText(const NodeController* nodes) {
    if (!nodes || !nodes->selection || !nodes->selection->selected) return std::nullopt;
    const ServerNode& node = *nodes->selection->selected;
    if (!node.name && !node.type) return std::nullopt;
    return node.name.value_or(QString()) + QLatin1Char('|') + node.type.value_or(QString());
}

// A null user fails the time test, so the traffic text is asked for only when a user has at least
// one second left. The traffic test compares display text, so it depends on an empty quota being
// written exactly as "0 B".
bool planAllowsConnecting(const account::UserModel* user) {
    const bool timeLeft = user && user->remainingPlanTime() >= std::chrono::seconds(1);
    return timeLeft && remainingTrafficText(user) != QLatin1String("0 B");
}

bool showSitesOnConnect(VpnController& vpn) {
    auto* preferences = vpn.preferences();
    if (!preferences) return true;
    return preferences->getPreferenceBool(QStringLiteral("showSitesOnConnect")).value_or(true);
}

QCoro::Task<> switchOff(VpnController& vpn) {
    QPointer<VpnController> self(&vpn);
    logFlowEvent(vpn, "connection_click", core::Json{{"type", "off"}});
    auto off = disconnectVpn(vpn);
    co_await off;
    if (self) logFlowEvent(*self, "connection_off");
}

// Polls while tunnelStatus is 0, meaning no verdict yet. It returns at once unless a failed test
// may disconnect the tunnel, since otherwise there is no later switch-off to wait for.
QCoro::Task<> waitForVerdict(QPointer<VpnController> vpn) {
    while (vpn && vpn->connected && internetTestSettings().disconnectOnTestFail &&
           vpn->tunnelStatus == 0) {
        auto pause = core::sleepFor(vpn->limits.verdictWaitStep);
        co_await pause;
    }
}

// Steps 4 to 12 of a press while disconnected.
QCoro::Task<> switchOn(ConnectFlowHome& home, QPointer<VpnController> vpn,
                       account::UserModel* userModel) {
    logFlowEvent(*vpn, "connection_click", core::Json{{"type", "on"}});
    account::UserModel* user = userModel ? userModel : home.userModel();
    QPointer<NodeController> nodes(home.nodeController());
    if (user && user->isLoggedInAndValid()) {
        account::UserStatusOptions options;
        options.node = selectedNodeText(nodes.data());
        options.used = true;
        options.timeLimit = kUserRefreshLimit;
        auto refreshing = core::withTimeout(account::refreshUserStatus(*user, std::move(options)),
                                            kUserRefreshLimit);
        co_await refreshing;
        if (!vpn) co_return;
    }
    if (!planAllowsConnecting(user) && service::validHost()) {
        if (home.mounted()) home.showPlanExpiredPopup(user && user->isLoggedInAndValid());
        home.clearConnectBusy();
        if (vpn) logFlowEvent(*vpn, "connection_cancel", core::Json{{"type", "plan expired"}});
        co_return;
    }
    if (!nodes || !nodes->selection) {
        if (home.mounted()) home.showNoLocationDialog();
        home.clearConnectBusy();
        if (vpn) logFlowEvent(*vpn, "connection_cancel", core::Json{{"type", "invalid node"}});
        co_return;
    }
    // The three pushes run side by side, and connectVpn must not start before all have ended, or
    // it could connect with old settings.
    std::vector<QCoro::Task<>> pushes;
    pushes.push_back(pushTokenConfig(*vpn));
    pushes.push_back(applySelectedNode(*vpn));
    pushes.push_back(applyRoutingMode(*vpn));
    auto pushing = core::whenAll(std::move(pushes));
    co_await pushing;
    if (!vpn) co_return;
    auto connecting = connectVpn(*vpn);
    const std::optional<QString> result = co_await connecting;
    if (!vpn) co_return;
    // A missing result goes on just like "0"; the verdict and isTunnelUsable below then decide.
    if (result && *result != QLatin1String("0")) {
        home.showConnectionFailedDialog();
        home.clearConnectBusy();
        co_return;
    }
    logFlowEvent(*vpn, "connection_on");
    auto verdict = waitForVerdict(vpn);
    co_await verdict;
    if (!vpn) co_return;
    if (isTunnelUsable(*vpn)) {
        if (!service::validHost()) home.reloadAppStateQuietly();
        if (home.menuHasTopSites() && home.mounted() && showSitesOnConnect(*vpn)) {
            logFlowEvent(*vpn, "topSites");
            home.sitesOnConnectPopup();
        }
        if (core::remoteLogEventOn("vpn_connect_success")) {
            service::reportToErrorService(core::Json{{"message", "VPN Connected"}});
        }
    } else {
        home.showConnectionFailedDialog();
        home.clearConnectBusy();
        if (core::remoteLogEventOn("vpn_connect_fail")) {
            service::reportToErrorService(core::Json{{"message", "VPN connection failed"}});
        }
    }
}

}  // namespace

QCoro::Task<> toggleConnection(ConnectFlowHome& home, account::UserModel* userModel) {
    if (home.busy()) co_return;
    home.markConnectBusy();
    QPointer<VpnController> vpn(home.vpnController());
    // Exceptions must end here: if one escaped, busy would stay set and later presses would return
    // at the first line.
    try {
        if (vpn && vpn->connected) {
            auto off = switchOff(*vpn);
            co_await off;
        } else if (vpn) {
            auto on = switchOn(home, vpn, userModel);
            co_await on;
        }
    } catch (const std::exception& error) {
        connectFlowLog.warning(QStringLiteral("connect flow failed: ") +
                               QString::fromUtf8(error.what()));
    } catch (...) {
        connectFlowLog.warning(QStringLiteral("connect flow failed"));
    }
    // Some paths of switchOn have already cleared busy, so clearConnectBusy has to tolerate a
    // second call. These closing steps also run when there is no controller, and they use `home`
    // after the waits, so it must outlive the coroutine.
    home.clearConnectBusy();
    home.requestHapticFeedback();
    home.setLastToggleEnd(QDateTime::currentDateTimeUtc());
}

}  // namespace kestro::connection
