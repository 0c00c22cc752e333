#pragma once

#include <QCoroTask>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class QObject;

namespace kestro::core {
class TickingClock;
}

namespace kestro::connection {

class VpnController;

// The waits of the connectivity watch (tests shorten them or run them on a manual clock).
struct NetworkWatchTimings {
    std::chrono::milliseconds ipRefreshDelay = std::chrono::seconds(2);
    std::chrono::milliseconds networkRecheck = std::chrono::seconds(12);
};
[[nodiscard]] NetworkWatchTimings& networkWatchTimings();

// The clock the watch waits on: the event loop's unless a test put another in.
[[nodiscard]] core::TickingClock& networkWatchClock();
void setNetworkWatchClock(std::shared_ptr<core::TickingClock> clock);

// The names of the "wifi", "mobile" and "ethernet" entries, sorted and joined with "+"; other
// kinds are left out.
[[nodiscard]] QString connectivityKey(const QStringList& kinds);

// The handler of the platform's network changes: the first real network refreshes the
// public address when it is stale, later ones restart the stopwatch and schedule the re-reads.
void onConnectivityChanged(VpnController& controller, const QStringList& kinds);

// Restarts the network-change stopwatch the public-address freshness rules read: the mark's
// time is now, its address the current public one.
void restartNetworkStopwatch(VpnController& controller);

void refreshIpOnFirstNetwork(VpnController& controller);
// Restarts the stopwatch; while the tunnel is off also re-reads the address shortly after,
// and once more later when the kind of network `changed`.
void scheduleNetworkRecheck(VpnController& controller, const QString& key, bool changed);
// One delayed re-read of the public address while the tunnel is off; none while one waits.
void scheduleIpRefresh(VpnController& controller);

// Hands the platform's network changes to the controller until `owner` is destroyed or the
// connection is broken; before the first event the current network is handed over at once.
QMetaObject::Connection watchConnectivity(VpnController& controller, QObject* owner);

}  // namespace kestro::connection
