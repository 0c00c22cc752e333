/*
 * Implements the app's side of VPN control: the controller with its lazily read preferences, the
 * calls over the method channel, and the free functions that prepare, watch and stop the tunnel.
 * invokeVpnMethod goes through callChannel, which bounds each call in time and gives a missed
 * limit as a failed result. initVpnNative sends the init data and then polls the status; replies
 * end in setConnected and setTunnelStatus, which also feed analytics and the log. Coroutines that
 * need the controller after a wait hold it by QPointer and test it again, since it may be
 * destroyed meanwhile.
 */
#include "app/connection/vpn_controller.h"

#include "app/account/user_model.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/app_error.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/deployment_profile.h"
#include "app/core/base/device_facts.h"
#include "app/core/base/error_report.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/startup/startup_values.h"
#include "app/platform/engine_host.h"
#include "app/service/public_ip.h"
#include "app/ui_kit/formatters.h"
#include "engine/engine_context.h"
#include "engine/method_channel.h"
#include "tunnel/core/tunnel_property_keys.h"

#include <QDir>
#include <QFileInfo>

#include <exception>
#include <utility>

namespace kestro::connection {

namespace {

const core::Logger vpnControllerLog("VpnController");

constexpr char kGetStatus[] = "get_status";
constexpr char kHelperUnavailable[] = "vpn_helper_unavailable";
constexpr char kPacketTunnelBundle[] = "PlugIns/PacketTunnel.appex";
constexpr char kPacketTunnelProfileKey[] = "packet_tunnel";
constexpr char kAccessRefused[] = "2000";
constexpr char kNoTraffic[] = "0 B";
constexpr char kUnlimitedTraffic[] = "∞";
constexpr char kNativeInitEvent[] = "error_native_init";
constexpr char kInitMarker[] = "acsacfes";

constexpr double kStageAccessStart = 24.0;
constexpr double kStageAccessDone = 25.0;
constexpr double kStageInitStart = 26.0;
constexpr double kStageInitDone = 30.0;

const QString kGlobalModeKey = QStringLiteral("globalMode");
const QString kDnsModeKey = QStringLiteral("dnsMode");
const QString kProxyPreferredKey = QStringLiteral("proxyPreferred");
const QString kSplitFilterKey = QStringLiteral("splitModeFilter");

QString text(const char* value) {
    return QString::fromUtf8(value);
}

bool isNone(const QVariant& value) {
    return !value.isValid() || value.isNull();
}

QString channelErrorText(const engine::ChannelError& error) {
    if (error.message.isEmpty()) return error.code;
    return error.code + QStringLiteral(": ") + error.message;
}

QVariant callArguments(const QVariantMap& arguments) {
    return arguments.isEmpty() ? QVariant() : QVariant(arguments);
}

struct ControlLocks {
    core::AsyncMutex connection;
    core::AsyncMutex settings;
};

const core::ContextValue<std::shared_ptr<ControlLocks>> controlLocks{
    core::ContextValue<std::shared_ptr<ControlLocks>>::Factory{
        [] { return std::make_shared<ControlLocks>(); }}};
const core::ContextValue<std::optional<bool>> packetTunnelChoice{};
const core::ContextValue<SplitFlags> splitFlagValues{};
const core::ContextValue<InternetTestSettings> internetTestValues{};

bool computePacketTunnelAvailable() {
    const auto& profile = core::deploymentProfile();
    // A key in the profile settles it, also when it says false; the folders are looked at only
    // without one.
    if (profile.has(kPacketTunnelProfileKey)) return profile.boolean(kPacketTunnelProfileKey, false);
    // For a program in App/Contents/MacOS this tries App/Contents/PlugIns/PacketTunnel.appex and
    // then App/Contents/MacOS/PlugIns/PacketTunnel.appex; one such folder is enough.
    const QDir programDir(core::executableDirectory());
    // The bundle layout puts the plug-ins beside the program's folder; this build puts them
    // in the program's folder itself, as the host program looks for them.
    return QFileInfo(programDir.filePath(QStringLiteral("../") + text(kPacketTunnelBundle))).isDir() ||
           QFileInfo(programDir.filePath(text(kPacketTunnelBundle))).isDir();
}

// Taking the shared pointer by value keeps the signal alive during the wait, even when
// pendingPropertyFetch has been reset.
QCoro::Task<> waitForSignal(std::shared_ptr<core::OneShotSignal> signal) {
    co_await signal->wait();
}

// Runs one fetch and wakes its waiters. Whatever the fetch throws is caught here, so that the
// signal still fires and no waiter has to run into its time limit.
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
    // Cleared before the signal fires, so a woken caller sees no pending fetch and can start a new
    // one. The comparison keeps it from clearing the signal of another fetch.
    if (controller && controller->pendingPropertyFetch == done) controller->pendingPropertyFetch.reset();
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

QCoro::Task<> statusStep(QPointer<VpnController> controller) {
    if (!controller) throw core::AppError(QStringLiteral("no VPN controller"));
    // The present flag is the fallback, so a poll that fails at startup leaves it as it is.
    // Listeners are not told here; runNativeInitStep refreshes the init screen afterwards.
    auto poll = pollVpnStatus(*controller, controller->connected, false, true);
    co_await poll;
    vpnControllerLog.debug(QStringLiteral("Tunnel Init"));
}

// Records the moment and the public address known at it, so that a later reader can tell how long
// ago the network changed and whether the address has moved since.
void restartNetworkStopwatch(VpnController& controller) {
    controller.networkChangedAt = QDateTime::currentDateTimeUtc();
    controller.ipAtNetworkChange = controller.publicIp();
}

}  // namespace

// The base class is built before error_, so the text is made from the error before it is moved
// away.
VpnChannelError::VpnChannelError(const QString& method, engine::ChannelError error)
    : std::runtime_error((method + QStringLiteral(": ") + channelErrorText(error)).toStdString()),
      error_(std::move(error)) {}

VpnCallFailed::VpnCallFailed(const QString& reason) : std::runtime_error(reason.toStdString()) {}

VpnController::VpnController(QObject* parent, engine::Messenger* messenger, VpnLimits limits)
    : QObject(parent), limits(std::move(limits)), messenger_(messenger) {}

VpnController::~VpnController() = default;

core::PreferenceStore* VpnController::preferences() const {
    return core::readyPreferenceStore();
}

core::AnalyticsService* VpnController::analytics() const {
    return core::services().find<core::AnalyticsService>();
}

// Read once and then kept. Without a store or a stored value it is true, and that default is kept
// as well.
bool VpnController::globalMode() {
    if (!globalMode_) {
        auto* store = preferences();
        globalMode_ = (store ? store->getPreferenceBool(kGlobalModeKey) : std::nullopt).value_or(true);
    }
    return *globalMode_;
}

// The default depends on the routing mode at the first read: empty in global mode,
// "domain_included" otherwise. A stored empty text is a choice and wins over the default.
QString VpnController::splitModeFilter() {
    if (!splitModeFilter_) {
        auto* store = preferences();
        const auto stored = store ? store->getPreferenceString(kSplitFilterKey) : std::nullopt;
        splitModeFilter_ = stored ? *stored
                                  : (isGlobalMode(*this) ? QString() : QStringLiteral("domain_included"));
    }
    return *splitModeFilter_;
}

QString VpnController::dnsMode() {
    if (!dnsMode_) {
        auto* store = preferences();
        dnsMode_ = (store ? store->getPreferenceString(kDnsModeKey) : std::nullopt)
                       .value_or(QStringLiteral("hide"));
    }
    return *dnsMode_;
}

bool VpnController::proxyPreferred() {
    if (!proxyPreferred_) {
        auto* store = preferences();
        proxyPreferred_ =
            (store ? store->getPreferenceBool(kProxyPreferredKey) : std::nullopt).value_or(false);
    }
    return *proxyPreferred_;
}

service::IpFacts& VpnController::ipFacts() const {
    return service::PublicIpLookup::current()->facts();
}

QString VpnController::publicIp() const {
    return ipFacts().publicIp;
}

QString VpnController::isp() const {
    return ipFacts().currentIsp;
}

QString VpnController::ispKeyword() const {
    return ipFacts().ispKeyword;
}

// Lets the address lookup ask for the tunnel state. The port holds a QPointer, so after the
// controller is gone it answers not connected.
void VpnController::attachIpLookup() {
    auto lookup = service::PublicIpLookup::current();
    QPointer<VpnController> self(this);
    lookup->ports().connected = [self] { return self && self->connected; };
    lookup->loadIpMetaCache();
}

// Missing parts stay as empty places, so both separators are there in each key: hive "a" and port
// "443" without an ip give "|a|443".
QString VpnController::serverKey() const {
    return QStringList{hiveConfig.value(QStringLiteral("ip")), hiveConfig.value(QStringLiteral("hive")),
                       hiveConfig.value(QStringLiteral("port"))}
        .join(QLatin1Char('|'));
}

// Null while there is no messenger, which is looked up on each call. The channel itself is built
// on first use and kept, so later calls share it with the handler of listenNativeVpnCalls.
engine::MethodChannel* VpnController::channel() {
    engine::Messenger* messenger = messenger_ ? messenger_.data() : platform::engineMessenger();
    if (!messenger) return nullptr;
    if (!channel_) {
        channel_ = std::make_unique<engine::MethodChannel>(text(engine::kVpnChannel), messenger,
                                                           engine::Side::App);
    }
    return channel_.get();
}

// Turns a missing channel and a missed time limit into failed results, so callers find both by the
// result's kind. After the wait only locals and parameters are read, since the controller may be
// gone by then.
QCoro::Task<engine::MethodResult> VpnController::callChannel(QString method, QVariant arguments,
                                                             std::optional<milliseconds> within) {
    auto* target = channel();
    if (!target) co_return engine::MethodResult::failed(QStringLiteral("no VPN channel"));
    const auto limit = within.value_or(limits.channelCall);
    auto call = core::withTimeout(target->call(method, std::move(arguments)), limit);
    auto result = co_await call;
    if (!result) {
        co_return engine::MethodResult::failed(
            QStringLiteral("%1: no answer within %2 ms").arg(method).arg(limit.count()));
    }
    co_return std::move(*result);
}

SplitFlags& splitFlags() {
    return splitFlagValues.ref();
}

InternetTestSettings& internetTestSettings() {
    return internetTestValues.ref();
}

core::AsyncMutex& connectionLock() {
    return controlLocks.get()->connection;
}

core::AsyncMutex& settingsLock() {
    return controlLocks.get()->settings;
}

// The choice is computed on first use and then kept; setPacketTunnelAvailable replaces it.
// proxyMethodAvailable and usesHelperTool are its exact opposite, so the three answers agree.
bool packetTunnelAvailable() {
    auto& choice = packetTunnelChoice.ref();
    if (!choice) choice = computePacketTunnelAvailable();
    return *choice;
}

bool proxyMethodAvailable() {
    return !packetTunnelAvailable();
}

void setPacketTunnelAvailable(bool available) {
    packetTunnelChoice.set(available);
}

VpnController* vpnController() {
    return core::services().find<VpnController>();
}

// Method and arguments are taken by value, as the coroutine may run on after the caller's
// temporaries are gone. Only the status call throws on failure; for other methods an empty value
// may mean a null answer or a failed call.
QCoro::Task<QVariant> invokeVpnMethod(QString method, QVariantMap arguments,
                                      VpnController* controller) {
    const bool isStatus = method == QLatin1String(kGetStatus);
    if (!controller) controller = vpnController();
    if (!controller) {
        if (isStatus) throw VpnCallFailed(QStringLiteral("get_status: no VPN controller"));
        co_return QVariant();
    }
    QPointer<VpnController> self(controller);
    auto call = controller->callChannel(method, callArguments(arguments));
    const engine::MethodResult result = co_await call;
    switch (result.kind()) {
    case engine::MethodResult::Kind::Success:
        co_return result.value();
    case engine::MethodResult::Kind::Error:
        if (isStatus) throw VpnChannelError(method, result.channelError());
        if (self) {
            core::spawnGuarded(
                logToNative(method + QStringLiteral(": ") + channelErrorText(result.channelError()),
                            self.data()));
        }
        co_return QVariant();
    case engine::MethodResult::Kind::NotImplemented:
        if (isStatus) throw VpnCallFailed(method + QStringLiteral(": not implemented"));
        co_return QVariant();
    case engine::MethodResult::Kind::Failed:
        if (isStatus) throw VpnCallFailed(result.failure());
        co_return QVariant();
    }
    co_return QVariant();
}

QCoro::Task<> logToNative(QString message, VpnController* controller) {
    if (!controller) controller = vpnController();
    if (!controller) {
        vpnControllerLog.warning(QStringLiteral("print without a VPN controller: ") + message);
        co_return;
    }
    // Uses callChannel and not invokeVpnMethod, which would follow an error answer to a print with
    // a further print.
    auto call = controller->callChannel(QStringLiteral("print"),
                                        QVariantMap{{QStringLiteral("message"), message}});
    const engine::MethodResult result = co_await call;
    if (!result.isSuccess()) {
        const QString reason =
            result.isError() ? channelErrorText(result.channelError()) : result.failure();
        vpnControllerLog.warning(QStringLiteral("print failed: ") + reason);
    }
}

QString mapNativeErrorCode(const QString& code) {
    static const QMap<QString, QString> table = {
        {QStringLiteral("symbol_not_found"), QStringLiteral("2000")},
        {QStringLiteral("file_not_found"), QStringLiteral("2012")},
        {QStringLiteral("timeout"), QStringLiteral("3000")},
        {QStringLiteral("xpc_connection_error"), QStringLiteral("1000")},
    };
    // The code itself is the default: "file_not_found" becomes "2012", while a code without an
    // entry comes back unchanged.
    return table.value(code, code);
}

// Asks for access under its own limit, accessCall, and turns the outcome into accessResult: an
// answer gives its text, or none when null; an error gives its mapped code; a timeout, a missing
// channel or an unimplemented method gives "2000".
QCoro::Task<> requestVpnAccess(VpnController& controller) {
    QPointer<VpnController> self(&controller);
    core::startupStage.set(kStageAccessStart);
    auto call = controller.callChannel(QStringLiteral("access"), {}, controller.limits.accessCall);
    const engine::MethodResult result = co_await call;
    if (self) {
        if (result.isSuccess()) {
            self->accessResult = isNone(result.value()) ? std::nullopt
                                                        : std::optional(result.value().toString());
        } else if (result.isError()) {
            self->accessResult = mapNativeErrorCode(result.channelError().code);
        } else {
            self->accessResult = text(kAccessRefused);
        }
    }
    core::startupStage.set(kStageAccessDone);
}

QCoro::Task<> retryVpnAccess(VpnController& controller) {
    return requestVpnAccess(controller);
}

// No result and "0" both count as no error; the "2000" left by a request that timed out counts as
// one.
bool hasVpnAccessError(const VpnController& controller) {
    return controller.accessResult && *controller.accessResult != QLatin1String("0");
}

// Runs the init step and then the status step. A step that fails is reported by runNativeInitStep
// and does not stop the next one. Without a controller both steps still run and are reported as
// failed.
QCoro::Task<> initVpnNative(std::function<void()> refreshInitScreen, VpnController* controller) {
    if (!controller) controller = vpnController();
    QPointer<VpnController> self(controller);
    const auto limit = controller ? controller->limits.nativeInitStep : VpnLimits{}.nativeInitStep;
    auto initOver = std::make_shared<bool>(false);
    // The lambdas only pass their captures as arguments to a coroutine, which copies them into its
    // own frame, so a step does not depend on the lambda's life.
    auto first = runNativeInitStep(
        refreshInitScreen, QStringLiteral("init"),
        [self, initOver] { return initStep(self, initOver); }, limit);
    // The flag is raised right after this wait, when the step has finished or run out of time, so
    // that an init still under way leaves the stage alone.
    co_await first;
    *initOver = true;
    auto second = runNativeInitStep(
        refreshInitScreen, text(kGetStatus), [self] { return statusStep(self); }, limit);
    co_await second;
}

QCoro::Task<> runNativeInitStep(std::function<void()> refreshInitScreen, QString stepName,
                                std::function<QCoro::Task<>()> action, milliseconds limit) {
    // Kept until after the handlers, because a co_await is not allowed inside a catch block.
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
    if (refreshInitScreen) refreshInitScreen();
}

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
    // No answer at all ends the step as failed. An error answer is only logged below, since the
    // native side did respond, and startup goes on.
    if (result.kind() == engine::MethodResult::Kind::Failed) {
        throw VpnCallFailed(QStringLiteral("init: ") + result.failure());
    }
    if (!self) co_return;
    if (result.isError()) {
        core::spawnGuarded(logToNative(
            QStringLiteral("init: ") + channelErrorText(result.channelError()), self.data()));
    }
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

// Reads the two properties one after the other and only those still empty, so after a partly
// failed fetch the next one asks just for the missing value.
QCoro::Task<> fetchTunnelProperties(VpnController& controller) {
    QPointer<VpnController> self(&controller);
    if (controller.securityVersion.isEmpty()) {
        auto read = readTunnelProperty(controller, text(tunnel::kSecurityVersionSelector));
        const auto value = co_await read;
        if (!self) co_return;
        if (value) self->securityVersion = *value;
    }
    if (self->tunnelSign.isEmpty()) {
        auto read = readTunnelProperty(*self, text(tunnel::kTunnelSignSelector));
        const auto value = co_await read;
        if (!self) co_return;
        if (value) self->tunnelSign = *value;
    }
}

// Lets concurrent callers share one fetch: the first creates the signal and starts the task, the
// others find the signal and wait on it. Whether the wait ended in time is not passed on, so
// callers must check the fields themselves.
QCoro::Task<> ensureTunnelProperties(VpnController& controller) {
    if (!controller.securityVersion.isEmpty() && !controller.tunnelSign.isEmpty()) co_return;
    if (!controller.pendingPropertyFetch) {
        auto done = std::make_shared<core::OneShotSignal>();
        controller.pendingPropertyFetch = done;
        core::spawnGuarded(runPropertyFetch(QPointer<VpnController>(&controller), done));
    }
    // The fetch may have finished at once and cleared itself.
    auto pending = controller.pendingPropertyFetch;
    if (!pending) co_return;
    // The limit ends this wait, not the fetch, which runs as its own task and may fill the fields
    // later.
    auto limited = core::withTimeout(waitForSignal(pending), controller.limits.propertyFetch);
    co_await limited;
}

QCoro::Task<std::optional<QString>> getTunnelVersion(VpnController& controller) {
    auto limited = core::withTimeout(invokeVpnMethod(QStringLiteral("get_tunnel_version"), {}, &controller),
                               controller.limits.tunnelVersion);
    const auto reply = co_await limited;
    if (!reply || isNone(*reply)) co_return std::nullopt;
    co_return reply->toString();
}

void listenNativeVpnCalls(VpnController& controller) {
    auto* target = controller.channel();
    if (!target) {
        vpnControllerLog.warning(QStringLiteral("no VPN channel to listen on"));
        return;
    }
    QPointer<VpnController> self(&controller);
    target->setMethodCallHandler([self](const engine::MethodCall& call, const engine::MethodReply& reply) {
        if (self) onNativeVpnCall(*self, call.method);
        reply.success();
    });
}

// Only the helper's loss is handled: the tunnel is marked off without a poll, which also resets
// the status to 0, and listeners are told even if it was off already.
void onNativeVpnCall(VpnController& controller, const QString& method) {
    if (method != QLatin1String(kHelperUnavailable)) return;
    setConnected(controller, false);
    controller.notifyListeners();
}

// Skips a repeated value only if analytics already holds "tunneled". Switching off also puts the
// status back to 0, so an old test result does not carry over to the next connection.
void setConnected(VpnController& controller, bool value) {
    auto* analytics = controller.analytics();
    const bool published = analytics && analytics->defaultParameters().contains("tunneled");
    if (value == controller.connected && published) return;
    controller.connected = value;
    if (analytics) analytics->setDefaultEventParameters(core::Json{{"tunneled", value}});
    if (!value) setTunnelStatus(controller, 0);
}

// The status goes out under the key "connected", apart from the flag's "tunneled". It counts as
// published only when both analytics and the log attributes have it, so a gap in either is filled
// by the next call.
void setTunnelStatus(VpnController& controller, int value) {
    auto* analytics = controller.analytics();
    const bool published = analytics && analytics->defaultParameters().contains("connected") &&
                           core::logAttributes().contains("connected");
    if (value == controller.tunnelStatus && published) return;
    controller.tunnelStatus = value;
    if (analytics) analytics->setDefaultEventParameters(core::Json{{"connected", value}});
    core::mergeLogAttributes(core::Json{{"connected", value}});
}

// Each call gives a new marker and makes it the current one. Listeners hear only of the change
// from none to one, not of a marker that replaces another.
ReconnectToken beginReconnecting(VpnController& controller) {
    const bool wasSet = controller.reconnectingToken != nullptr;
    auto marker = std::make_shared<const ReconnectMarker>();
    controller.reconnectingToken = marker;
    if (!wasSet) controller.notifyListeners();
    return marker;
}

// A marker that has been replaced ends nothing, so an older reconnect cannot clear the state of a
// newer one.
void endReconnecting(VpnController& controller, const ReconnectToken& marker) {
    if (!marker || marker != controller.reconnectingToken) return;
    controller.reconnectingToken.reset();
    controller.notifyListeners();
}

bool isTunnelUsable(const VpnController& controller) {
    if (!controller.connected) return false;
    // With disconnectOnTestFail off, being connected is enough; with it on, status 0 is not yet
    // usable and 1 is.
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

// The choice hangs on the public address, as in displayIp, so address and provider belong
// together; an empty isp is shown as empty when the address is known.
QString displayIsp(const VpnController& controller) {
    return controller.publicIp().isEmpty() ? controller.directIsp : controller.isp();
}

QCoro::Task<> refreshIpUnlessRecheckPending(VpnController& controller) {
    if (controller.networkRecheckTimer && controller.networkRecheckTimer->isActive()) co_return;
    auto lookup = service::PublicIpLookup::current();
    auto refresh = lookup->refreshPublicIpIfStale();
    co_await refresh;
}

// Maps the reply to the flag. A bool is taken as it is; any other reply means the fallback where
// the proxy method is used; with the packet tunnel a null means off and other types count as
// failed.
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
    // Without a fallback the flag keeps its value: a poll that throws leaves a connected tunnel
    // connected, while fallback false turns it off.
    setConnected(*self, value.value_or(self->connected));
    if (notify) self->notifyListeners();
    if (verifyWhenConnected && self->connected) {
        if (self->tunnelStatus == 0 && self->runningInternetChecks <= 0) setTunnelStatus(*self, 1);
        core::spawnGuarded(verifyInternetAfterConnect(*self));
    }
}

QCoro::Task<> verifyInternetAfterConnect(VpnController&, bool) {
    co_return;
}

bool usesHelperTool() {
    return !packetTunnelAvailable();
}

QCoro::Task<> disconnectVpn(VpnController& controller, bool notify) {
    QPointer<VpnController> self(&controller);
    try {
        auto locking = connectionLock().lock();
        auto lock = co_await locking;
        if (!self || !self->connected) co_return;
        auto off = invokeVpnMethod(QStringLiteral("off"), {}, self.data());
        // A failed "off" gives just an empty value, so the polls below decide whether the tunnel
        // went down.
        co_await off;
        if (!self) co_return;
        // One poll at once, then up to statusPollsAfterFirst more with a pause before each; with a
        // limit of 2 that makes three. Fallback false lets a broken poll end the loop as off.
        auto first = pollVpnStatus(*self, false);
        co_await first;
        for (int poll = 0; self && self->connected && poll < self->limits.statusPollsAfterFirst; ++poll) {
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

bool hasRoutingChoice(VpnController& controller) {
    auto* store = controller.preferences();
    // Asks whether a value is stored, not which one: a stored false is a choice too.
    return store && store->hasPreference(kGlobalModeKey);
}

bool isGlobalMode(VpnController& controller) {
    // Split mode needs both the flag and the preference: with splitModeAvailable false, a
    // globalMode of false still gives true.
    return !(splitFlags().splitModeAvailable && !controller.globalMode());
}

QCoro::Task<> setGlobalMode(VpnController& controller, bool global) {
    QPointer<VpnController> self(&controller);
    auto* analytics = controller.analytics();
    const bool published = analytics && analytics->defaultParameters().contains("global_mode") &&
                           core::logAttributes().contains("global_mode");
    if (global == controller.globalMode() && published) co_return;
    controller.setGlobalModeValue(global);
    // Read back after the value is set: with split mode unavailable, asking for false leaves true
    // in force, and true is what is stored and published.
    const bool effective = isGlobalMode(controller);
    std::optional<QCoro::Task<bool>> write;
    // Held in an optional and awaited last, so analytics, log and listeners get the new mode
    // without waiting for the store.
    if (auto* store = controller.preferences()) write.emplace(store->setPreferenceBool(kGlobalModeKey, effective));
    if (analytics) analytics->setDefaultEventParameters(core::Json{{"global_mode", effective}});
    core::mergeLogAttributes(core::Json{{"global_mode", effective}});
    controller.notifyListeners();
    if (write) {
        const bool stored = co_await *write;
        if (!stored) vpnControllerLog.warning(QStringLiteral("globalMode was not stored"));
    }
}

// A user without a flow value counts as unlimited; no user, or a flow of 0 or less, shows as "0
// B".
QString remainingTrafficText(const account::UserModel* userModel) {
    if (!userModel || !userModel->user()) return text(kNoTraffic);
    const auto& flow = userModel->user()->flow;
    if (!flow) return text(kUnlimitedTraffic);
    if (*flow <= 0) return text(kNoTraffic);
    const QString formatted = ui_kit::formatByteSize(*flow);
    return formatted.isEmpty() ? text(kNoTraffic) : formatted;
}

}  // namespace kestro::connection
