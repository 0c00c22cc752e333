#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <optional>

namespace kestro::ui_kit {
struct AppDialogOptions;
}

namespace kestro::connection {

class VpnController;

// The checks after the native repair: how many at most, and the pause between two.
struct RepairTimings {
    int checks = 10;
    std::chrono::milliseconds pause = std::chrono::seconds(1);
};
[[nodiscard]] RepairTimings& repairTimings();

// One repair in progress: the page that started it and whether the tunnel was up before.
struct RepairRun {
    QPointer<QWidget> context;
    QPointer<VpnController> controller;
    bool wasConnected = false;
};

// The question before a repair: its title, message and repair button.
[[nodiscard]] ui_kit::AppDialogOptions repairNetworkDialogOptions();
// Asks whether to repair the network; true when the user pressed the repair button.
QCoro::Task<std::optional<bool>> showRepairNetworkDialog(QWidget* context);
// Starts the repair (not waited for) and logs "repair_network" when the answer was yes.
void onRepairDialogResult(QWidget* context, std::optional<bool> result);
// The dialog and its answer: what the "repairNetwork" action runs. True when the repair started.
QCoro::Task<bool> askAndRepairNetwork(QWidget* context);

// Switches the tunnel off, resets the system's network settings, checks the API host up to
// the set number of times (discovery when it stays away), reconnects a tunnel that was on and
// shows the outcome unless `quiet` hides a failure. True when the API host answers after it.
QCoro::Task<bool> repairNetwork(QWidget* context, bool quiet = false);

// Switches the tunnel off and, with the helper back-end, asks the host for "repair_network".
// Whether the tunnel was connected before.
QCoro::Task<bool> resetNativeNetwork(VpnController& controller);

// One probe of the chosen host: 1 it answered (an answer that is no transport failure counts),
// 0 a transport failure, -1 the page went. The first answer reconnects a tunnel that was on.
QCoro::Task<int> repairConnectivityCheck(RepairRun run);

}  // namespace kestro::connection
