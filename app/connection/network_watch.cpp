/*
 * Turns the platform's reports of network kinds into re-reads of the public address while the
 * tunnel is off. The first report of a usable network refreshes a stale address; later ones
 * restart the stopwatch and start a short delayed refresh, and a changed key also starts a longer
 * recheck. The two coroutines meet in the controller's pendingIpRefresh signal, which lets the
 * recheck wait for a refresh in progress, while networkRecheckRound retires rechecks that a newer
 * one has replaced.
 */
#include "app/connection/network_watch.h"

#include "app/connection/vpn_controller.h"
#include "app/core/base/async.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/ticking_clock.h"
#include "app/platform/connectivity.h"
#include "app/service/public_ip.h"

#include <QPointer>

#include <algorithm>

namespace kestro::connection {

namespace {

const core::ContextValue<NetworkWatchTimings> networkWatchTimingsValue{NetworkWatchTimings{}};
const core::ContextValue<std::shared_ptr<core::TickingClock>> networkWatchClockValue{};

// An empty list passes too, since all_of holds for no elements.
bool onlyNoNetwork(const QStringList& kinds) {
    return std::all_of(kinds.begin(), kinds.end(),
                       [](const QString& kind) { return kind == QLatin1String("none"); });
}

QDateTime watchNow(service::PublicIpLookup& lookup) {
    const auto& now = lookup.ports().now;
    return now ? now() : QDateTime::currentDateTimeUtc();
}

QCoro::Task<> runDelayedIpRefresh(QPointer<VpnController> controller,
                                  std::shared_ptr<core::OneShotSignal> done) {
    try {
        auto pause = networkWatchClock().sleep(networkWatchTimings().ipRefreshDelay);
        co_await pause;
        if (controller && !controller->connected) {
            auto lookup = service::PublicIpLookup::current();
            auto resolving = lookup->resolvePublicIpAndCountry(true);
            co_await resolving;
        }
    } catch (...) {
        // A failure must free the slot and fire the signal as well: a slot left filled would make
        // scheduleIpRefresh return early from then on, and a recheck waiting on the signal would
        // not resume.
        if (controller && controller->pendingIpRefresh == done)
            controller->pendingIpRefresh.reset();
        done->fire();
        throw;
    }
    if (controller && controller->pendingIpRefresh == done) controller->pendingIpRefresh.reset();
    done->fire();
}

bool stopwatchRunning(const VpnController& controller) {
    return !controller.connected && controller.ipFacts().ipChangeMark.has_value();
}

QCoro::Task<> runNetworkRecheck(QPointer<VpnController> controller, int round) {
    auto pause = networkWatchClock().sleep(networkWatchTimings().networkRecheck);
    co_await pause;
    // With two changes inside the wait, rounds 4 and 5 are both asleep; round 4 wakes, finds 5 and
    // ends without touching ipRecheckTimerActive, which by then belongs to round 5.
    if (!controller || controller->networkRecheckRound != round) co_return;
    controller->ipFacts().ipRecheckTimerActive = false;
    if (!stopwatchRunning(*controller)) co_return;
    // The local copy keeps the signal alive, because the refresh empties the controller's field
    // before it fires.
    if (auto pending = controller->pendingIpRefresh) {
        auto waiting = pending->wait();
        co_await waiting;
        if (!controller) co_return;
    }
    if (!stopwatchRunning(*controller)) co_return;
    auto lookup = service::PublicIpLookup::current();
    auto refreshing = lookup->refreshPublicIp(true);
    co_await refreshing;
}

void restartNetworkRecheckTimer(VpnController& controller) {
    const int round = ++controller.networkRecheckRound;
    controller.ipFacts().ipRecheckTimerActive = true;
    core::spawnGuarded(runNetworkRecheck(QPointer<VpnController>(&controller), round));
}

}  // namespace

NetworkWatchTimings& networkWatchTimings() { return networkWatchTimingsValue.ref(); }

core::TickingClock& networkWatchClock() {
    auto& held = networkWatchClockValue.ref();
    if (!held) held = std::make_shared<core::EventLoopClock>();
    return *held;
}

void setNetworkWatchClock(std::shared_ptr<core::TickingClock> clock) {
    networkWatchClockValue.set(std::move(clock));
}

// Sorting and dropping repeats make the key independent of report order: {"wifi", "vpn",
// "ethernet", "wifi"} gives "ethernet+wifi", and {"vpn"} gives an empty key.
QString connectivityKey(const QStringList& kinds) {
    QStringList names;
    for (const QString& kind : kinds) {
        const bool counted = kind == QLatin1String("wifi") || kind == QLatin1String("mobile") ||
                             kind == QLatin1String("ethernet");
        if (counted && !names.contains(kind)) names.push_back(kind);
    }
    names.sort();
    return names.join(QLatin1Char('+'));
}

void onConnectivityChanged(VpnController& controller, const QStringList& kinds) {
    // Losing the network leaves the last key alone, so wifi, none, wifi counts as an unchanged
    // kind and gets the short refresh without the longer recheck.
    if (onlyNoNetwork(kinds)) return;
    const QString key = connectivityKey(kinds);
    if (!controller.connectivitySeen) {
        controller.connectivitySeen = true;
        controller.lastConnectivityKey = key;
        refreshIpOnFirstNetwork(controller);
        return;
    }
    // The keys are compared before the call, because scheduleNetworkRecheck overwrites
    // lastConnectivityKey.
    scheduleNetworkRecheck(controller, key, key != controller.lastConnectivityKey);
}

void restartNetworkStopwatch(VpnController& controller) {
    auto lookup = service::PublicIpLookup::current();
    service::IpFacts& facts = lookup->facts();
    facts.ipChangeMark = watchNow(*lookup);
    facts.ipAtChangeMark = facts.publicIp;
}

void refreshIpOnFirstNetwork(VpnController& controller) {
    if (service::PublicIpLookup::current()->publicIpNeedsRefresh()) scheduleIpRefresh(controller);
}

void scheduleNetworkRecheck(VpnController& controller, const QString& key, bool changed) {
    if (!key.isEmpty()) controller.lastConnectivityKey = key;
    // The mark is set even while the tunnel is on, so a network change made then is still on
    // record once the tunnel goes off.
    restartNetworkStopwatch(controller);
    if (controller.connected) return;
    scheduleIpRefresh(controller);
    if (changed) restartNetworkRecheckTimer(controller);
}

void scheduleIpRefresh(VpnController& controller) {
    if (controller.connected || controller.pendingIpRefresh) return;
    auto done = std::make_shared<core::OneShotSignal>();
    // The signal goes into the field before the coroutine is created: a QCoro task starts running
    // at once, and this one compares the field with its own signal when it ends.
    controller.pendingIpRefresh = done;
    core::spawnGuarded(runDelayedIpRefresh(QPointer<VpnController>(&controller), done));
}

QMetaObject::Connection watchConnectivity(VpnController& controller, QObject* owner) {
    QPointer<VpnController> self(&controller);
    // The system reports changes only: the network at hand counts as the first event.
    if (!controller.connectivitySeen) {
        onConnectivityChanged(controller, platform::connectivity().currentKinds());
    }
    return QObject::connect(&platform::connectivity(), &platform::Connectivity::changed, owner,
                            [self](const QStringList& kinds) {
                                if (self) onConnectivityChanged(*self, kinds);
                            });
}

}  // namespace kestro::connection
