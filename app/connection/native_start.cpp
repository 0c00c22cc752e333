/*
 * Brings up the native VPN side at start: it asks for access, sends the init call, polls the
 * status and reads the tunnel's properties. initVpnNative runs init and then status as two limited
 * steps; a step that fails or runs out of time is reported, and the next one still runs. The init
 * call starts the property fetch in the background, and callers of ensureTunnelProperties share
 * that fetch through a signal kept on the controller. Since the controller can go during a wait,
 * the coroutines hold a QPointer and test it before they touch the controller again.
 */
#include "app/connection/tunnel_property_selectors.h"
#include "app/connection/vpn_call_values.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/app_error.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/async.h"
#include "app/core/base/device_facts.h"
#include "app/core/base/error_report.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/startup_stage.h"

namespace kestro::connection {

using namespace vpn_detail;

namespace {

constexpr char kAccessRefused[] = "2000";
constexpr char kNativeInitEvent[] = "error_native_init";
constexpr char kInitMarker[] = "acsacfes";

// The stages rise in the order access, then init, so the access request belongs before
// initVpnNative if the startup stage is not to go back.
constexpr double kStageAccessStart = 24.0;
constexpr double kStageAccessDone = 25.0;
constexpr double kStageInitStart = 26.0;
constexpr double kStageInitDone = 30.0;

// Takes the signal by value: the coroutine shares its ownership and keeps it alive while it waits,
// even after the controller has dropped it.
QCoro::Task<> waitForSignal(std::shared_ptr<core::OneShotSignal> signal) {
    co_await signal->wait();
}

// Runs one fetch for all waiters. A failure is logged and goes no further, so the signal fires in
// either case; the properties then stay empty and a later ensureTunnelProperties tries again.
QCoro::Task<> runPropertyFetch(QPointer<VpnController> controller,
                               std::shared_ptr<core::OneShotSignal> done) {
    try {
        if (controller) {
            auto fetch = fetchTunnelProperties(*controller);
            co_await fetch;
        }
    } catch (...) {
        vpnControllerLog.warning(QStringLiteral("tunnel property fetch failed"));
    }
    // Only its own signal is cleared, not that of a newer fetch. This comes before fire, so that a
    // woken waiter that asks again starts a new fetch instead of joining the finished one.
    if (controller && controller->pendingPropertyFetch == done)
        controller->pendingPropertyFetch.reset();
    done->fire();
}

// `stepOver` is set once the step has ended, in time or at its limit: a late answer of an
// abandoned step marks nothing.
QCoro::Task<> initStep(QPointer<VpnController> controller, std::shared_ptr<bool> stepOver) {
    if (!controller) throw core::AppError(QStringLiteral("no VPN controller"));
    auto init = sendNativeInit(*controller);
    co_await init;
    if (!controller || *stepOver) co_return;
    core::startupStage.set(kStageInitDone);
    auto marker = core::logToFileAsync(text(kInitMarker));
    co_await marker;
}

// The missing controller is thrown as an error so that runNativeInitStep reports it like any other
// failed step.
QCoro::Task<> statusStep(QPointer<VpnController> controller) {
    if (!controller) throw core::AppError(QStringLiteral("no VPN controller"));
    auto poll = pollVpnStatus(*controller, controller->connected, false, true);
    co_await poll;
    vpnControllerLog.debug(QStringLiteral("Tunnel Init"));
}

}  // namespace

// Stores the answer in accessResult, where hasVpnAccessError reads it: no value or "0" means
// access, any other text is an error. A channel error is stored as its mapped code, and a call
// that ended in neither success nor error as "2000". The last stage is set even if the controller
// went during the call.
QCoro::Task<> requestVpnAccess(VpnController& controller) {
    QPointer<VpnController> self(&controller);
    core::startupStage.set(kStageAccessStart);
    auto call = controller.callChannel(QStringLiteral("access"), {}, controller.limits.accessCall);
    const engine::MethodResult result = co_await call;
    if (self) {
        if (result.isSuccess()) {
            self->accessResult =
                isNone(result.value()) ? std::nullopt : std::optional(result.value().toString());
        } else if (result.isError()) {
            self->accessResult = mapNativeErrorCode(result.channelError().code);
        } else {
            self->accessResult = text(kAccessRefused);
        }
    }
    core::startupStage.set(kStageAccessDone);
}

QCoro::Task<> retryVpnAccess(VpnController& controller) { return requestVpnAccess(controller); }

bool hasVpnAccessError(const VpnController& controller) {
    return controller.accessResult && *controller.accessResult != QLatin1String("0");
}

QCoro::Task<> initVpnNative(std::function<void()> refreshInitScreen, VpnController* controller) {
    if (!controller) controller = vpnController();
    QPointer<VpnController> self(controller);
    // Without a controller the default limit applies; both steps then throw and are reported, and
    // the init screen is still refreshed after each.
    const auto limit = controller ? controller->limits.nativeInitStep : VpnLimits{}.nativeInitStep;
    auto initOver = std::make_shared<bool>(false);
    auto first = runNativeInitStep(
        refreshInitScreen, QStringLiteral("init"),
        [self, initOver] { return initStep(self, initOver); }, limit);
    co_await first;
    *initOver = true;
    auto second = runNativeInitStep(
        refreshInitScreen, text(kGetStatus), [self] { return statusStep(self); }, limit);
    co_await second;
}

QCoro::Task<> runNativeInitStep(std::function<void()> refreshInitScreen, QString stepName,
                                std::function<QCoro::Task<>()> action, milliseconds limit) {
    // A handler can't contain co_await, so the failure is kept as text and reported after the try
    // block. A step "init" with a limit of 5000 ms gives "init: no answer within 5000 ms".
    std::optional<QString> failure;
    try {
        auto limited = core::withTimeout(action(), limit);
        const bool finished = co_await limited;
        if (!finished) {
            failure = QStringLiteral("%1: no answer within %2 ms").arg(stepName).arg(limit.count());
        }
    } catch (const std::exception& error) {
        failure = stepName + QStringLiteral(": ") + QString::fromUtf8(error.what());
    } catch (...) {
        failure = stepName + QStringLiteral(": unknown error");
    }
    if (failure) {
        auto report = core::reportError(*failure, QString(), text(kNativeInitEvent));
        co_await report;
    }
    // Runs after success and failure alike, once the report has ended; an empty callback is
    // allowed.
    if (refreshInitScreen) refreshInitScreen();
}

// Tells two kinds of failure apart. A call that failed as such throws, so initStep doesn't reach
// its final stage; an error answered by the channel is only logged, and start goes on to the
// properties.
QCoro::Task<> sendNativeInit(VpnController& controller) {
    QPointer<VpnController> self(&controller);
    core::startupStage.set(kStageInitStart);
    const QVariantMap arguments = {
        {QStringLiteral("app"), core::brandKey().toLower()},
        {QStringLiteral("device_name"), core::deviceName.get().toLower()},
        {QStringLiteral("device_brand"), QStringLiteral("apple")},
        {QStringLiteral("device_model"), core::deviceModelName.get().toLower()},
        {QStringLiteral("device_os_version"), core::osVersionText().toLower()},
    };
    auto call = controller.callChannel(QStringLiteral("init"), arguments);
    const engine::MethodResult result = co_await call;
    if (result.kind() == engine::MethodResult::Kind::Failed) {
        throw VpnCallFailed(QStringLiteral("init: ") + result.failure());
    }
    if (!self) co_return;
    if (result.isError()) {
        core::spawnGuarded(logToNative(
            QStringLiteral("init: ") + channelErrorText(result.channelError()), self.data()));
    }
    // Spawned and not awaited, so slow property reads don't use up the time limit of the init
    // step.
    core::spawnGuarded(ensureTunnelProperties(*self));
}

QCoro::Task<std::optional<QString>> readTunnelProperty(VpnController& controller,
                                                       QString selector) {
    auto call = invokeVpnMethod(QStringLiteral("tunnel_property"),
                                QVariantMap{{QStringLiteral("key"), selector}}, &controller);
    const QVariant reply = co_await call;
    if (isNone(reply)) co_return std::nullopt;
    co_return reply.toString();
}

// Reads only the properties that are still empty, one after the other. A none reply leaves its
// field empty, so the next fetch asks for that one again and skips the one already known.
QCoro::Task<> fetchTunnelProperties(VpnController& controller) {
    QPointer<VpnController> self(&controller);
    if (controller.securityVersion.isEmpty()) {
        auto read = readTunnelProperty(controller, text(kSecurityVersionSelector));
        const auto value = co_await read;
        if (!self) co_return;
        if (value) self->securityVersion = *value;
    }
    // From here the controller is reached through self, because the reference may dangle after the
    // wait above.
    if (self->tunnelSign.isEmpty()) {
        auto read = readTunnelProperty(*self, text(kTunnelSignSelector));
        const auto value = co_await read;
        if (!self) co_return;
        if (value) self->tunnelSign = *value;
    }
}

// The first caller creates the signal and spawns the fetch; a second one arriving meanwhile finds
// the signal and waits on it, so the properties are not read twice at once.
QCoro::Task<> ensureTunnelProperties(VpnController& controller) {
    if (!controller.securityVersion.isEmpty() && !controller.tunnelSign.isEmpty()) co_return;
    if (!controller.pendingPropertyFetch) {
        auto done = std::make_shared<core::OneShotSignal>();
        // Must be set before the spawn: the fetch may end at once, and it clears the field only if
        // it finds its own signal there.
        controller.pendingPropertyFetch = done;
        core::spawnGuarded(runPropertyFetch(QPointer<VpnController>(&controller), done));
    }
    // The fetch may have finished at once and cleared itself.
    auto pending = controller.pendingPropertyFetch;
    if (!pending) co_return;
    // The limit bounds this wait, not the fetch, which was spawned on its own. The outcome is
    // dropped, so a caller must still expect empty properties on return.
    auto limited = core::withTimeout(waitForSignal(pending), controller.limits.propertyFetch);
    co_await limited;
}

QCoro::Task<std::optional<QString>> getTunnelVersion(VpnController& controller) {
    auto limited =
        core::withTimeout(invokeVpnMethod(QStringLiteral("get_tunnel_version"), {}, &controller),
                          controller.limits.tunnelVersion);
    const auto reply = co_await limited;
    // Running out of time and a none reply look the same to the caller.
    if (!reply || isNone(*reply)) co_return std::nullopt;
    co_return reply->toString();
}

}  // namespace kestro::connection
