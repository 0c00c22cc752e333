/*
 * Keeps the controller's two tunnel facts, the on/off flag and the numeric test status, in step
 * with the analytics parameters and log attributes, and derives the answers the interface asks for
 * from them. pollVpnStatus turns the host's reply into the flag through setConnected, which resets
 * the status through setTunnelStatus when the tunnel is off. The two setters do not call
 * notifyListeners; that is left to their callers.
 */
#include "app/connection/vpn_call_values.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/service/public_ip.h"

namespace kestro::connection {

using namespace vpn_detail;

namespace {

const core::ContextValue<InternetTestSettings> internetTestValues{};

}  // namespace

InternetTestSettings& internetTestSettings() { return internetTestValues.ref(); }

void setConnected(VpnController& controller, bool value) {
    auto* analytics = controller.analytics();
    const bool published = analytics && analytics->defaultParameters().contains("tunneled");
    // An unchanged value is skipped only once it has been published, so a first call with false
    // still publishes it for a tunnel that was never on.
    if (value == controller.connected && published) return;
    controller.connected = value;
    if (analytics) analytics->setDefaultEventParameters(core::Json{{"tunneled", value}});
    if (!value) setTunnelStatus(controller, 0);
}

void setTunnelStatus(VpnController& controller, int value) {
    auto* analytics = controller.analytics();
    const bool published = analytics && analytics->defaultParameters().contains("connected") &&
                           core::logAttributes().contains("connected");
    if (value == controller.tunnelStatus && published) return;
    controller.tunnelStatus = value;
    // The key "connected" holds the numeric status here; the on/off flag goes out as "tunneled".
    if (analytics) analytics->setDefaultEventParameters(core::Json{{"connected", value}});
    core::mergeLogAttributes(core::Json{{"connected", value}});
}

ReconnectToken beginReconnecting(VpnController& controller) {
    const bool wasSet = controller.reconnectingToken != nullptr;
    auto marker = std::make_shared<const ReconnectMarker>();
    controller.reconnectingToken = marker;
    if (!wasSet) controller.notifyListeners();
    return marker;
}

void endReconnecting(VpnController& controller, const ReconnectToken& marker) {
    // Only the newest marker ends the state: when A begins and then B, A's end changes nothing and
    // B's end clears it.
    if (!marker || marker != controller.reconnectingToken) return;
    controller.reconnectingToken.reset();
    controller.notifyListeners();
}

bool isTunnelUsable(const VpnController& controller) {
    if (!controller.connected) return false;
    return !internetTestSettings().disconnectOnTestFail || controller.tunnelStatus >= 1;
}

bool isInternetVerified(const VpnController& controller) {
    return controller.connected && controller.tunnelStatus > 0;
}

bool awaitsInternetVerdict(const VpnController& controller) {
    return controller.connected && controller.tunnelStatus < 1;
}

QString displayIp(const VpnController& controller) {
    const QString address = controller.publicIp();
    return address.isEmpty() ? controller.directIp : address;
}

QString displayIsp(const VpnController& controller) {
    // Tests the address, not the provider, so that both displayed values come from the same
    // source.
    return controller.publicIp().isEmpty() ? controller.directIsp : controller.isp();
}

QCoro::Task<> refreshIpUnlessRecheckPending(VpnController& controller) {
    if (controller.ipFacts().ipRecheckTimerActive) co_return;
    auto lookup = service::PublicIpLookup::current();
    auto refresh = lookup->refreshPublicIpIfStale(/*retry=*/true);
    co_await refresh;
}

QCoro::Task<> pollVpnStatus(VpnController& controller, std::optional<bool> fallback, bool notify,
                            bool verifyWhenConnected) {
    QPointer<VpnController> self(&controller);
    std::optional<bool> value;
    bool failed = false;
    try {
        auto call = invokeVpnMethod(text(kGetStatus), {}, &controller);
        const QVariant reply = co_await call;
        if (reply.typeId() == QMetaType::Bool) {
            value = reply.toBool();
        } else if (proxyMethodAvailable()) {
            // The host answers null while its helper tool cannot be reached.
            value = fallback;
        } else if (isNone(reply)) {
            value = false;
        } else {
            failed = true;
        }
    } catch (const std::exception& error) {
        vpnControllerLog.warning(QStringLiteral("status poll failed: ") +
                                 QString::fromUtf8(error.what()));
        failed = true;
    }
    if (!self) co_return;
    if (failed) value = fallback;
    // An empty value keeps the flag as it was. With fallback false a broken poll counts as off,
    // with true as on, and with none nothing changes.
    setConnected(*self, value.value_or(self->connected));
    if (notify) self->notifyListeners();
    if (verifyWhenConnected && self->connected) {
        // A status of 0 with no test running becomes 1, so a tunnel found on counts as usable
        // before the check started below ends.
        if (self->tunnelStatus == 0 && self->runningInternetChecks <= 0) setTunnelStatus(*self, 1);
        core::spawnGuarded(verifyInternetAfterConnect(*self));
    }
}

}  // namespace kestro::connection
