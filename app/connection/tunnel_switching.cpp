/*
 * Holds the connection and settings locks of a context and switches the tunnel off under the
 * first. The "off" call only asks; the status polls that follow decide when the tunnel counts as
 * down.
 */
#include "app/connection/network_watch.h"
#include "app/connection/vpn_call_values.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/async.h"
#include "app/core/base/execution_context.h"

namespace kestro::connection {

using namespace vpn_detail;

namespace {

struct ControlLocks {
    core::AsyncMutex connection;
    core::AsyncMutex settings;
};

// Behind a shared pointer, so copies of the context value still name the same two mutexes.
const core::ContextValue<std::shared_ptr<ControlLocks>> controlLocks{
    core::ContextValue<std::shared_ptr<ControlLocks>>::Factory{
        [] { return std::make_shared<ControlLocks>(); }}};

}  // namespace

core::AsyncMutex& connectionLock() { return controlLocks.get()->connection; }

core::AsyncMutex& settingsLock() { return controlLocks.get()->settings; }

QCoro::Task<> disconnectVpn(VpnController& controller, bool notify) {
    QPointer<VpnController> self(&controller);
    try {
        auto locking = connectionLock().lock();
        auto lock = co_await locking;
        // Tested after the wait for the lock, since its former holder may have switched the tunnel
        // off.
        if (!self || !self->connected) co_return;
        auto off = invokeVpnMethod(QStringLiteral("off"), {}, self.data());
        co_await off;
        if (!self) co_return;
        // Fallback false: a poll that breaks counts as off. With statusPollsAfterFirst at 30 the
        // status is asked at most 31 times.
        auto first = pollVpnStatus(*self, false);
        co_await first;
        for (int poll = 0; self && self->connected && poll < self->limits.statusPollsAfterFirst;
             ++poll) {
            auto pause = core::sleepFor(self->limits.statusPollInterval);
            co_await pause;
            if (!self) co_return;
            auto next = pollVpnStatus(*self, false);
            co_await next;
        }
        if (!self) co_return;
        if (notify) self->notifyListeners();
        restartNetworkStopwatch(*self);
    } catch (const std::exception& error) {
        vpnControllerLog.warning(QStringLiteral("disconnect failed: ") +
                                 QString::fromUtf8(error.what()));
    }
}

}  // namespace kestro::connection
