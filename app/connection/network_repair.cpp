/*
 * Repairs the connection at the user's request: it drops the VPN, resets the native network, then
 * checks whether the API host answers. The dialog functions ask first and start repairNetwork in
 * the background. The checks speak in numbers: 1 for reached, 0 for a transport failure worth
 * another try, -1 for a page that has gone. If the checks end in 0 or no host is valid, host
 * discovery gets a turn before the outcome is shown. A RepairRun carries the page, the controller
 * and the former connection state through these steps.
 */
#include "app/connection/network_repair.h"

#include "app/connection/node_settings.h"
#include "app/connection/repair_result_dialog.h"
#include "app/connection/vpn_connect.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/async.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/navigator.h"
#include "app/service/api_result.h"
#include "app/service/host_discovery.h"
#include "app/service/host_state.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/loading_guard.h"

#include <memory>

namespace kestro::connection {

namespace {

const core::ContextValue<RepairTimings> repairTimingsValue{RepairTimings{}};

// Looked up anew for each dialog rather than kept over a wait; null when there is no router, and
// the dialogs are then skipped.
core::Navigator* repairNavigator() {
    auto* router = core::AppRouter::current();
    return router ? &router->rootNavigator() : nullptr;
}

QCoro::Task<> showRepairLoading(QPointer<ui_kit::LoadingGuard> guard) {
    core::Navigator* navigator = repairNavigator();
    if (!guard || !navigator) co_return;
    auto showing = ui_kit::showLoading(*guard, *navigator);
    co_await showing;
}

QCoro::Task<> showRepairOutcome(bool repaired) {
    core::Navigator* navigator = repairNavigator();
    if (!navigator) co_return;
    auto showing = repairResultDialog(*navigator, repaired);
    co_await showing;
}

// Token, node and routing mode are pushed together, but the connect waits for all three, so it
// doesn't start while a push is still under way.
QCoro::Task<> pushSettingsAndReconnect(VpnController& controller) {
    QPointer<VpnController> self(&controller);
    std::vector<QCoro::Task<>> pushes;
    pushes.push_back(pushTokenConfig(controller));
    pushes.push_back(applySelectedNode(controller));
    pushes.push_back(applyRoutingMode(controller));
    auto pushing = core::whenAll(std::move(pushes));
    co_await pushing;
    if (!self) co_return;
    auto connecting = connectVpn(*self, true);
    co_await connecting;
}

// The claim callback returns no value, so the result of the check travels back through the shared
// number.
QCoro::Task<> checkClaimedHost(RepairRun run, std::shared_ptr<int> latest) {
    auto check = repairConnectivityCheck(run);
    *latest = co_await check;
}

// Discovery, when the checks could not reach the API host or no host is valid: a host it
// takes is checked as it is taken, one it keeps is checked after.
QCoro::Task<int> discoverAndCheck(RepairRun run, int result) {
    // Starts from the earlier result, which is returned unchanged when discovery neither takes a
    // host nor keeps one.
    auto latest = std::make_shared<int>(result);
    std::function<QCoro::Task<>()> onClaim = [run, latest] {
        return checkClaimedHost(run, latest);
    };
    auto discovery = service::HostDiscovery::current();
    auto discovering = discovery->discoverHosts(std::move(onClaim));
    const service::HostOutcome outcome = co_await discovering;
    if (outcome == service::HostOutcome::Kept) {
        auto check = repairConnectivityCheck(run);
        *latest = co_await check;
    }
    co_return *latest;
}

}  // namespace

// Gives a reference into the value of the current context, so a change made here applies to
// repairs whose checks start later.
RepairTimings& repairTimings() { return repairTimingsValue.ref(); }

ui_kit::AppDialogOptions repairNetworkDialogOptions() {
    const auto& translator = core::Translator::instance();
    ui_kit::AppDialogOptions options;
    options.title = translator.translateFirstOf(
        {QStringLiteral("repair_network_title"), QStringLiteral("repair_network")});
    options.message = translator.translateOrEmpty(QStringLiteral("repair_network_desc"));
    options.buttonLabel = translator.translate(QStringLiteral("repair_network"));
    options.showClose = true;
    return options;
}

QCoro::Task<std::optional<bool>> showRepairNetworkDialog(QWidget* context) {
    core::Navigator* navigator = repairNavigator();
    if (!context || !navigator) co_return std::nullopt;
    auto showing = ui_kit::showAppDialog(*navigator, repairNetworkDialogOptions());
    const std::optional<bool> result = co_await showing;
    co_return result;
}

void onRepairDialogResult(QWidget* context, std::optional<bool> result) {
    // An empty optional also differs from true, so a dialog closed without an answer ends here
    // just like a refusal.
    if (result != true) return;
    // The page is passed as a parameter, not captured: the lambda object is a temporary, and
    // captures would die with it at the first wait, while parameters live in the coroutine.
    core::spawnGuarded([](QPointer<QWidget> page) -> QCoro::Task<> {
        auto repairing = repairNetwork(page.data());
        co_await repairing;
    }(QPointer<QWidget>(context)));
    if (auto* analytics = core::services().find<core::AnalyticsService>()) {
        analytics->logAnalyticsEvent(QStringLiteral("repair_network"));
    }
}

// The answer tells whether the repair was started, not whether it worked: the repair runs on in
// the background. A page that went while the dialog was open gives false and starts nothing.
QCoro::Task<bool> askAndRepairNetwork(QWidget* context) {
    QPointer<QWidget> page(context);
    auto asking = showRepairNetworkDialog(context);
    const std::optional<bool> result = co_await asking;
    if (!page) co_return false;
    onRepairDialogResult(page.data(), result);
    co_return result == true;
}

// Returns true only for a final result of 1. The loading display runs beside the work, and an
// exception is held until that display is hidden and then thrown on to the caller. With `quiet` a
// failure shows no dialog, but a success still does.
QCoro::Task<bool> repairNetwork(QWidget* context, bool quiet) {
    RepairRun run;
    run.context = context;
    // The guard has no parent, so this function must delete it itself, on the failure path too.
    QPointer<ui_kit::LoadingGuard> guard = new ui_kit::LoadingGuard;
    core::spawnGuarded(showRepairLoading(guard));

    int result = 0;
    std::exception_ptr failure;
    try {
        run.controller = vpnController();
        if (run.controller) {
            auto resetting = resetNativeNetwork(*run.controller);
            run.wasConnected = co_await resetting;
        }
        // Copied, so a change during the pauses doesn't affect this run. With 3 checks there are
        // at most 2 pauses, as none comes before the first; with 0 checks the result stays 0 and
        // discovery follows.
        const RepairTimings timings = repairTimings();
        for (int attempt = 0; attempt < timings.checks; ++attempt) {
            if (attempt > 0) {
                auto pause = core::sleepFor(timings.pause);
                co_await pause;
            }
            auto check = repairConnectivityCheck(run);
            result = co_await check;
            // Both 1 and -1 end the loop; only a transport failure is worth another check.
            if (result != 0) break;
        }
        // A page that went ends the repair; no discovery for it.
        if (result != -1 && (result == 0 || !service::validHost())) {
            auto discovering = discoverAndCheck(run, result);
            result = co_await discovering;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (guard) {
        ui_kit::hideLoading(*guard);
        guard->deleteLater();
    }
    if (failure) std::rethrow_exception(failure);

    const bool success = result == 1;
    if (run.context && (success || !quiet)) core::spawnGuarded(showRepairOutcome(success));
    co_return success;
}

QCoro::Task<bool> resetNativeNetwork(VpnController& controller) {
    QPointer<VpnController> self(&controller);
    // Read before the disconnect, since the flag can't tell the former state afterwards; the check
    // uses it to decide on a reconnect.
    const bool wasConnected = controller.connected;
    auto off = disconnectVpn(controller, false);
    co_await off;
    if (self && proxyMethodAvailable()) {
        // A failed or refused reset changes nothing: the checks decide the outcome.
        auto reset = invokeVpnMethod(QStringLiteral("repair_network"), {}, self.data());
        co_await reset;
    }
    co_return wasConnected;
}

// An answer holding an error of another kind still counts as reached and gives 1. The reconnect
// happens here, after the host has answered, and its own outcome doesn't change the result.
QCoro::Task<int> repairConnectivityCheck(RepairRun run) {
    auto discovery = service::HostDiscovery::current();
    auto probing = discovery->probeHost(service::chosenHost());
    const service::ProbeResult answer = co_await probing;
    if (!run.context) co_return -1;
    // The order of the tests matters: "error" is read only once there is an answer, it is an
    // object and it has that key.
    if (answer && answer->is_object() && answer->contains("error") &&
        service::isRetryableTransportFailure((*answer)["error"])) {
        co_return 0;
    }
    // Reconnects only a user who was connected before the repair, and not again if an earlier
    // check already brought the connection back.
    if (run.wasConnected && run.controller && !run.controller->connected) {
        auto reconnecting = pushSettingsAndReconnect(*run.controller);
        co_await reconnecting;
    }
    co_return 1;
}

}  // namespace kestro::connection
