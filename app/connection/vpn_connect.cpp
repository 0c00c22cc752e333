/*
 * Switches the tunnel on and judges the outcome from both the result code and the status polls.
 * connectVpn holds the connection lock throughout, leaves a failure's code on the controller, and
 * starts the internet check as a separate task. reconnectAfterChange wraps it for a tunnel that
 * was switched off to apply a change, and reports a failure through listeners and a signal.
 */
#include "app/connection/vpn_connect.h"

#include "app/connection/routing_modes.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/guarded_spawn.h"

#include <QPointer>

namespace kestro::connection {

namespace {

const core::Logger vpnConnectLog("VpnConnect");

constexpr char kAlreadyTunnelOn[] = "already_tunnel_on";
constexpr char kTunnelNeverUp[] = "2007";

QVariantMap onArguments(VpnController& controller) {
    QVariantMap arguments{{QStringLiteral("tlsMode"), controller.tlsMode},
                          {QStringLiteral("dnsMode"), controller.dnsMode()}};
    // The key is left out altogether when the proxy method is not used; no "0" is sent.
    if (usesProxyMethod(controller))
        arguments.insert(QStringLiteral("useProxy"), QStringLiteral("1"));
    return arguments;
}

// The result of "on": none when the tunnel counts as on, else the code.
std::optional<QString> onResult(const engine::MethodResult& result) {
    switch (result.kind()) {
        case engine::MethodResult::Kind::Success:
            if (!result.value().isValid() || result.value().isNull()) return std::nullopt;
            return result.value().toString();
        case engine::MethodResult::Kind::Error:
            // The host refuses because the tunnel is already up, which is the state asked for, so
            // it counts as success.
            if (result.channelError().code == QLatin1String(kAlreadyTunnelOn)) return std::nullopt;
            return mapNativeErrorCode(result.channelError().code);
        case engine::MethodResult::Kind::NotImplemented:
            throw VpnCallFailed(QStringLiteral("on: not implemented"));
        case engine::MethodResult::Kind::Failed:
            throw VpnCallFailed(QStringLiteral("on: ") + result.failure());
    }
    return std::nullopt;
}

QCoro::Task<> verifyThenMaybeDisconnect(QPointer<VpnController> self) {
    auto verify = verifyInternetAfterConnect(*self, true);
    co_await verify;
    if (!self) co_return;
    // awaitsInternetVerdict is false for a tunnel that is down, so this acts only on one that is
    // still on with a status below 1.
    if (awaitsInternetVerdict(*self) && internetTestSettings().disconnectOnTestFail) {
        core::spawnGuarded(disconnectVpn(*self));
    }
}

}  // namespace

QCoro::Task<std::optional<QString>> connectVpn(VpnController& controller, bool reconnect) {
    QPointer<VpnController> self(&controller);
    auto locking = connectionLock().lock();
    auto lock = co_await locking;
    if (!self || self->connected) co_return std::nullopt;
    auto call = self->callChannel(QStringLiteral("on"), onArguments(*self));
    const engine::MethodResult answer = co_await call;
    std::optional<QString> result = onResult(answer);
    if (!self) co_return result;
    // None and "0" both mean accepted. Any other code, such as "2012", is kept as the last error
    // and ends the call without polling.
    if (result && *result != QLatin1String("0")) {
        self->lastErrorCode = result;
        co_return result;
    }
    // Fallback true: since "on" was accepted, a poll that breaks counts as up.
    auto first = pollVpnStatus(*self, true);
    co_await first;
    for (int poll = 0; self && !self->connected && poll < self->limits.statusPollsAfterFirst;
         ++poll) {
        auto pause = core::sleepFor(self->limits.statusPollInterval);
        co_await pause;
        if (!self) co_return result;
        auto next = pollVpnStatus(*self, true);
        co_await next;
    }
    if (!self) co_return result;
    if (self->connected) {
        // A reconnect takes the connection as working at once, so isTunnelUsable holds before the
        // check ends.
        if (reconnect) setTunnelStatus(*self, 1);
        self->notifyListeners();
    } else {
        self->lastErrorCode = QString::fromLatin1(kTunnelNeverUp);
        result = QString::fromLatin1(kTunnelNeverUp);
    }
    // Not awaited, because a disconnect that follows a failed check needs the connection lock held
    // here.
    core::spawnGuarded(verifyThenMaybeDisconnect(self));
    co_return result;
}

QCoro::Task<> reconnectAfterChange(VpnController& controller) {
    QPointer<VpnController> self(&controller);
    std::optional<QString> result;
    bool broke = false;
    try {
        auto connecting = connectVpn(*self, true);
        result = co_await connecting;
    } catch (const VpnCallFailed& error) {
        vpnConnectLog.warning(QStringLiteral("reconnect after a change failed: ") +
                              QString::fromUtf8(error.what()));
        broke = true;
    }
    if (!self || self->connected) co_return;
    if (!broke && (!result || *result == QLatin1String("0"))) co_return;
    // The switch-off told nobody: the tunnel is off now, and why.
    self->notifyListeners();
    // After a broken call there is no result, so the last error code is sent, or an empty text
    // when there is none.
    emit self->reconnectFailed(result.value_or(self->lastErrorCode.value_or(QString())));
}

}  // namespace kestro::connection
