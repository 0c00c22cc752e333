/*
 * Waits for up to three pieces of address work in turn: the refresh in flight, a refresh of a
 * stale address, then the provider lookup. One deadline runs through them all, and a stage that
 * fails or runs out of time does not stop the next.
 */
#include "app/connection/vpn_controller.h"
#include "app/core/base/async.h"
#include "app/core/base/guarded_spawn.h"
#include "app/service/public_ip.h"

#include <QDeadlineTimer>
#include <QPointer>

namespace kestro::connection {

namespace {

// Waits for `task` until the deadline; errors and the deadline's time-out are dropped.
QCoro::Task<> awaitUntilDeadline(QCoro::Task<> task, std::optional<QDeadlineTimer> deadline) {
    try {
        if (!deadline) {
            co_await task;
            co_return;
        }
        // QCoro tasks start eagerly, so `task` has already begun; only the wait is skipped.
        if (deadline->hasExpired()) co_return;
        const milliseconds left(deadline->remainingTime());
        auto limited = core::withTimeout(std::move(task), left);
        co_await limited;
    } catch (...) {
    }
}

// Taken by value so the coroutine frame keeps the signal alive while suspended.
QCoro::Task<> waitForSignal(std::shared_ptr<core::OneShotSignal> signal) {
    if (signal) co_await signal->wait();
}

}  // namespace

QCoro::Task<> awaitVpnControllerTasks(VpnController& controller,
                                      std::optional<milliseconds> timeout) {
    QPointer<VpnController> self(&controller);
    std::optional<QDeadlineTimer> deadline;
    // Fixed once: with 5 s given and 3 s spent on the first wait, 2 s remain for the rest.
    if (timeout) deadline = QDeadlineTimer(*timeout);
    const auto lookup = service::PublicIpLookup::current();
    if (auto pending = controller.pendingIpRefresh) {
        auto waiting = awaitUntilDeadline(waitForSignal(pending), deadline);
        co_await waiting;
    }
    // The controller may be destroyed during a wait, so `self` is tested before its next use.
    if (!self) co_return;
    if (lookup) {
        auto refreshing =
            awaitUntilDeadline(lookup->refreshPublicIpIfStale(/*retry=*/true), deadline);
        co_await refreshing;
        if (!self) co_return;
        if (const QString address = self->publicIp(); !address.isEmpty()) {
            // Not awaited, so the deadline does not cover it.
            core::spawnGuarded(lookup->setPublicIp(address));
        }
        if (auto pending = lookup->pendingIspLookup()) {
            auto waiting = awaitUntilDeadline(waitForSignal(pending), deadline);
            co_await waiting;
        }
    }
}

}  // namespace kestro::connection
