#pragma once

#include "engine/method_result.h"

#include <QCoroTask>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace kestro::account {
class UserModel;
}

namespace kestro::core {
class AnalyticsService;
class AsyncMutex;
class OneShotSignal;
class PreferenceStore;
}  // namespace kestro::core

namespace kestro::engine {
class MethodChannel;
class Messenger;
}  // namespace kestro::engine

namespace kestro::service {
struct IpFacts;
}

namespace kestro::connection {

using std::chrono::milliseconds;

// Limits nest: a call ends before the start-up step that waits for it, so the step sees
// the call's own failure; the access call outlives the start-up's wait for it, so a slow
// answer is late rather than a refusal.
struct VpnLimits {  // tests pass shorter ones
    milliseconds channelCall = std::chrono::seconds(25);
    milliseconds accessCall = std::chrono::minutes(2);
    milliseconds nativeInitStep = std::chrono::seconds(30);
    milliseconds propertyFetch = std::chrono::seconds(5);
    milliseconds tunnelVersion = std::chrono::seconds(5);
    milliseconds statusPollInterval = std::chrono::milliseconds(500);
    int statusPollsAfterFirst = 30;
    // The internet test: one test domain started per interval; the late notice after a lost
    // verdict; the connect flow's wait for a verdict checks in these steps.
    milliseconds internetProbeInterval = std::chrono::seconds(1);
    milliseconds lostVerdictNotice = std::chrono::seconds(5);
    milliseconds verdictWaitStep = std::chrono::milliseconds(500);
};

// A channel error that "get_status" answered with, passed on to the status poll.
class VpnChannelError : public std::runtime_error {
public:
    VpnChannelError(const QString& method, engine::ChannelError error);
    [[nodiscard]] const engine::ChannelError& channelError() const { return error_; }

private:
    engine::ChannelError error_;
};

// A "get_status" call that broke without a channel error: no answer in time, no channel,
// not implemented, or a handler failure.
class VpnCallFailed : public std::runtime_error {
public:
    explicit VpnCallFailed(const QString& reason);
};

// Marks one reconnect in progress; compared by identity.
struct ReconnectMarker {};
using ReconnectToken = std::shared_ptr<const ReconnectMarker>;

using TextMap = QMap<QString, QString>;

// The application layer's one owner of the tunnel: the calling side of the VPN channel and
// the change-notifying model every screen, the tray and the node list observe.
class VpnController : public QObject {
    Q_OBJECT
public:
    // Without a messenger the controller calls through the engine's one.
    explicit VpnController(QObject* parent = nullptr, engine::Messenger* messenger = nullptr,
                           VpnLimits limits = {});
    ~VpnController() override;

    // Calls every listener; operations that say so call it.
    void notifyListeners() { emit changed(); }

    // Looked up in the registry on each use; null while the service is not there.
    [[nodiscard]] core::PreferenceStore* preferences() const;
    [[nodiscard]] core::AnalyticsService* analytics() const;

    // The preference-backed routing fields, read from the store on their first read.
    [[nodiscard]] QString splitModeFilter();
    [[nodiscard]] bool globalMode();
    [[nodiscard]] QString dnsMode();
    [[nodiscard]] bool proxyPreferred();
    void setSplitModeFilterValue(QString value) { splitModeFilter_ = std::move(value); }
    void setGlobalModeValue(bool value) { globalMode_ = value; }
    void setProxyPreferredValue(bool value) { proxyPreferred_ = value; }

    // The public-address facts live with the IP lookup of this context; these read them.
    [[nodiscard]] service::IpFacts& ipFacts() const;
    [[nodiscard]] QString publicIp() const;
    [[nodiscard]] QString isp() const;
    [[nodiscard]] QString ispKeyword() const;
    // Lets the IP lookup see the tunnel state and loads its metadata cache; run once when
    // the registry creates the controller.
    void attachIpLookup();

    // "ip", "hive" and "port" of the node settings joined with "|".
    [[nodiscard]] QString serverKey() const;

    // The VPN channel's raw result within the call limit (`limit`, else the channel call
    // limit): a time-out or a missing channel is a failure, never an answer.
    QCoro::Task<engine::MethodResult> callChannel(QString method, QVariant arguments = {},
                                                  std::optional<milliseconds> limit = {});
    [[nodiscard]] engine::MethodChannel* channel();

    VpnLimits limits;

    // Tunnel state.
    std::optional<QString> lastErrorCode;
    std::optional<QString> accessResult;
    QString securityVersion;
    QString tunnelSign;
    std::shared_ptr<core::OneShotSignal> pendingPropertyFetch;
    bool connected = false;
    int tunnelStatus = 0;  // 0 validating, 1 internet verified, -1 not verified
    int runningInternetChecks = 0;
    std::map<QString, QVariantMap> bestTestResults;  // server key -> {"host", "duration"}

    // Network watch; the stopwatch and the recheck timer's state are the IP lookup's change
    // marks (ipFacts()), which its refresh reads.
    int networkRecheckRound = 0;  // the recheck timer that is still to act
    bool connectivitySeen = false;
    QString lastConnectivityKey;
    QString directIp;
    QString directIsp;
    QString directIspKeyword;

    // What was last sent to the host program.
    TextMap tokenConfig;
    TextMap hiveConfig;
    TextMap forceRoutingArgs;
    TextMap lastSplitRules;
    QString tlsMode = QStringLiteral("31");
    ReconnectToken reconnectingToken;
    bool reconnectPending = false;
    std::shared_ptr<core::OneShotSignal> pendingIpRefresh;

signals:
    void changed();
    // The tunnel was switched off to apply a node or routing change and did not come back;
    // `code` is the failure's code, also kept in lastErrorCode.
    void reconnectFailed(const QString& code);

private:
    QPointer<engine::Messenger> messenger_;
    std::unique_ptr<engine::MethodChannel> channel_;
    std::optional<QString> splitModeFilter_;
    std::optional<bool> globalMode_;
    std::optional<QString> dnsMode_;
    std::optional<bool> proxyPreferred_;
};

// The six split-routing flags, per execution context; these defaults hold until the
// remote configuration is applied.
struct SplitFlags {
    bool splitModeAvailable = true;
    bool splitAppModeEnabled = true;
    bool splitDomainModeEnabled = true;
    bool splitModeDefault = false;
    bool splitDomainModeDynamic = true;
    bool splitModeConfigurable = true;
};
[[nodiscard]] SplitFlags& splitFlags();

// Internet-test settings from the remote configuration, per execution context.
struct InternetTestSettings {
    QStringList testDomains;
    bool internetTestEnabled = false;
    bool disconnectOnTestFail = false;
};
[[nodiscard]] InternetTestSettings& internetTestSettings();

// Serialises connect, disconnect and the settings pushes.
[[nodiscard]] core::AsyncMutex& connectionLock();
// Serialises node and routing changes; their channel work queues on connectionLock.
[[nodiscard]] core::AsyncMutex& settingsLock();

// Whether the packet-tunnel extension sits in the program's plug-ins folder (the deployment
// profile's "packet_tunnel" decides when it names one). Computed once per context.
[[nodiscard]] bool packetTunnelAvailable();
[[nodiscard]] bool proxyMethodAvailable();
// Fixes the back-end choice of this context, for tests.
void setPacketTunnelAvailable(bool available);

// The registry's controller of the calling execution context; null before it is created.
[[nodiscard]] VpnController* vpnController();

// The one road to the VPN channel: the reply, or an invalid QVariant for none. A failure on
// "get_status" is thrown again (VpnChannelError for a channel error, else VpnCallFailed);
// on any other method a channel error is logged through "print", and every failure gives
// none. Without `controller` the registry's controller is used.
QCoro::Task<QVariant> invokeVpnMethod(QString method, QVariantMap arguments = {},
                                      VpnController* controller = nullptr);

// "print" with the message; a failure goes to the console only.
QCoro::Task<> logToNative(QString message, VpnController* controller = nullptr);

// A channel error's code as a result code.
[[nodiscard]] QString mapNativeErrorCode(const QString& code);

// "access" within the access call limit: sets the start-up stages 24.0 and 25.0 and the
// controller's access answer. Never throws.
QCoro::Task<> requestVpnAccess(VpnController& controller);
QCoro::Task<> retryVpnAccess(VpnController& controller);
[[nodiscard]] bool hasVpnAccessError(const VpnController& controller);

// The start-up steps "init" and "get_status", one after the other, each through
// runNativeInitStep; `refreshInitScreen` is the "/init" page's progress step.
QCoro::Task<> initVpnNative(std::function<void()> refreshInitScreen,
                            VpnController* controller = nullptr);

// Runs `action` within `limit`; a failure or time-out is reported as "error_native_init".
// Then refreshes the "/init" page. Never throws.
QCoro::Task<> runNativeInitStep(std::function<void()> refreshInitScreen, QString stepName,
                                std::function<QCoro::Task<>()> action,
                                milliseconds limit = std::chrono::seconds(30));

// "init" with the brand and device values, then the tunnel properties in the background.
// No answer at all (the call limit, no channel) throws VpnCallFailed: "init" did not happen.
QCoro::Task<> sendNativeInit(VpnController& controller);

// The tunnel core's security version and sign.
QCoro::Task<std::optional<QString>> readTunnelProperty(VpnController& controller,
                                                       QString selector);
QCoro::Task<> fetchTunnelProperties(VpnController& controller);
// Shares one fetch between callers; no caller waits past the property limit.
QCoro::Task<> ensureTunnelProperties(VpnController& controller);

// "get_tunnel_version" within its limit; none at the limit or for a null answer.
QCoro::Task<std::optional<QString>> getTunnelVersion(VpnController& controller);

// Installs the handler of the host program's calls on the VPN channel.
void listenNativeVpnCalls(VpnController& controller);
void onNativeVpnCall(VpnController& controller, const QString& method);

// Neither notifies; callers do.
void setConnected(VpnController& controller, bool value);
void setTunnelStatus(VpnController& controller, int value);

ReconnectToken beginReconnecting(VpnController& controller);
void endReconnecting(VpnController& controller, const ReconnectToken& marker);

[[nodiscard]] bool isTunnelUsable(const VpnController& controller);
[[nodiscard]] bool isInternetVerified(const VpnController& controller);
[[nodiscard]] bool awaitsInternetVerdict(const VpnController& controller);

[[nodiscard]] QString displayIp(const VpnController& controller);
[[nodiscard]] QString displayIsp(const VpnController& controller);

// The public-IP refresh, unless the network recheck timer is about to run one.
QCoro::Task<> refreshIpUnlessRecheckPending(VpnController& controller);

// One "get_status": the host's answer (or `fallback`) becomes the connected flag.
QCoro::Task<> pollVpnStatus(VpnController& controller, std::optional<bool> fallback = std::nullopt,
                            bool notify = false, bool verifyWhenConnected = false);

// The internet test after connecting (internet_test.cpp): the best domain of this server
// first, then the configured domains one a second; the first answer verifies the tunnel.
QCoro::Task<> verifyInternetAfterConnect(VpnController& controller, bool force = false);

// Waits, within `timeout` in all (no limit without one), for the IP refresh in flight, a
// refresh when the address is stale, and the provider lookup; errors and the limit are dropped.
QCoro::Task<> awaitVpnControllerTasks(VpnController& controller,
                                      std::optional<milliseconds> timeout = std::nullopt);

// Whether the privileged helper tool is the VPN back-end (no packet-tunnel extension beside
// the program).
[[nodiscard]] bool usesHelperTool();

// Switches the tunnel off when it is up; failures stay inside. Notifies when asked.
QCoro::Task<> disconnectVpn(VpnController& controller, bool notify = true);

// Routing scope: whether the user ever chose one, the scope in force, the user's choice.
[[nodiscard]] bool hasRoutingChoice(VpnController& controller);
[[nodiscard]] bool isGlobalMode(VpnController& controller);
QCoro::Task<> setGlobalMode(VpnController& controller, bool global);
// Sends the routing state of the current mode (split_rules.cpp); with `reconnect`, a connected
// tunnel is switched off first and on again after.
QCoro::Task<> applyRoutingMode(VpnController& controller, bool reconnect = false);

// "0 B" without a signed-in user, "∞" for unlimited traffic, else the formatted size.
[[nodiscard]] QString remainingTrafficText(const account::UserModel* userModel);

}  // namespace kestro::connection
