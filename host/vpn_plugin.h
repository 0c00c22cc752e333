#pragma once

#include "engine/method_call.h"
#include "engine/method_reply.h"
#include "engine/tunnel_backend_choice.h"
#include "host/helper_link.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSemaphore;

namespace kestro::engine {
class MethodChannel;
struct PluginRegistrar;
}  // namespace kestro::engine

namespace kestro::host {

class HostStrings;
class TunnelProviderSystem;
struct HostProfile;
class VPNManager;
struct TunnelError;

using std::chrono::milliseconds;
using std::chrono::seconds;

// The time limits of the VPN channel's methods; tests pass shorter ones.
struct VpnPluginLimits {
    milliseconds access = seconds(5);
    milliseconds helperInit = seconds(5);
    milliseconds status = seconds(1);
    milliseconds onTunnel = seconds(5);
    milliseconds onHelperReady = seconds(8);
    milliseconds onHelperNotReady = seconds(15);
    milliseconds off = seconds(5);
    milliseconds settingReady = seconds(5);
    milliseconds settingNotReady = seconds(15);
    milliseconds stun = seconds(5);
    milliseconds repair = seconds(10);
    milliseconds shutdown = seconds(15);
};

// What a plug-in is made from.
struct VpnPluginSetup {
    bool hasPacketTunnel = false;
    QString dylib;
    QVNXPC xpcService;
    std::shared_ptr<TunnelProviderSystem> system;
    std::shared_ptr<HelperLink> helperLink;
    VpnPluginLimits limits;

    // The program's: its folder's layout, the profile's back-end choice and helper site, and
    // the notice texts in the program's language.
    static VpnPluginSetup fromProfile(const HostProfile& profile, const HostStrings& strings);
};

// "0" for no error; the framework's configuration errors by code; "2006" for the rest.
[[nodiscard]] QString vpnErrorCode(const std::optional<TunnelError>& error);

// The native end of the VPN channel: back-end choice, helper-link state and the stored
// copy of every tunnel setting. All fields are used on the main thread only.
class VPNPlugin : public QObject {
    Q_OBJECT
public:
    explicit VPNPlugin(VpnPluginSetup setup, QObject* parent = nullptr);
    ~VPNPlugin() override;

    // The process-wide instance, made by the first registration and never released; null
    // before it.
    static VPNPlugin* instance();
    // Creates the channel on the registrar's messenger and answers its calls; the first
    // registration makes the process-wide instance from `setup`.
    static void registerWithRegistrar(const engine::PluginRegistrar& registrar,
                                      VpnPluginSetup setup);
    void attachChannel(std::shared_ptr<engine::MethodChannel> channel);

    void dispatchVpnMethodCall(const engine::MethodCall& call, const engine::MethodReply& reply);

    // Asks the helper tool to exit; `done` is released once (answer, failure or nothing to do).
    // It is shared: an answer that comes after the caller stopped waiting finds it alive.
    void shutdownTunnel(std::shared_ptr<QSemaphore> done);

    [[nodiscard]] bool hasPacketTunnel() const { return hasPacketTunnel_; }
    [[nodiscard]] const QString& dylib() const { return dylib_; }
    [[nodiscard]] const std::shared_ptr<VPNManager>& vpn() const { return vpn_; }
    [[nodiscard]] const VpnPluginLimits& limits() const { return limits_; }
    [[nodiscard]] bool vpnOn() const { return vpnOn_; }
    [[nodiscard]] bool useProxy() const { return useProxy_; }
    [[nodiscard]] bool helperReady() const { return helperReady_; }
    [[nodiscard]] const std::shared_ptr<engine::MethodChannel>& methodChannel() const {
        return methodChannel_;
    }
    void setHelperReady(bool ready) { helperReady_ = ready; }

    // The stored settings, by field name ("tlsMode", "ip", ..., "property").
    [[nodiscard]] std::optional<QString> storedSetting(const QString& field) const;

private:
    // How a setting command ended; the caller gets null either way, the log tells which.
    struct SettingOutcome {
        enum class Kind { Applied, Failed, NotSent };
        Kind kind = Kind::Applied;
        QString failure;  // what the back-end reported, for Failed
        static SettingOutcome of(const std::optional<TunnelError>& error);
        static SettingOutcome notSent() { return {Kind::NotSent, {}}; }
    };
    using SettingDone = std::function<void(SettingOutcome)>;
    using Action = std::function<void(SettingDone done)>;
    using HelperAction =
        std::function<void(std::shared_ptr<QVNHelperProtocol> proxy, SettingDone done)>;

    void storeArguments(const engine::MethodCall& call);
    void handleAccess(const engine::MethodReply& reply);
    void handleInit(const engine::MethodReply& reply);
    void handleGetStatus(const engine::MethodReply& reply);
    void handleOn(const engine::MethodReply& reply);
    void handleOff(const engine::MethodReply& reply);
    void handleTunnelProperty(const engine::MethodReply& reply);
    void handleSetHive(const engine::MethodReply& reply);
    void handleSetToken(const engine::MethodReply& reply);
    // The settings of one text value: "set_force_routing", "set_rules", "set_cidr_rules".
    struct TextSetting;
    [[nodiscard]] static const TextSetting* textSetting(const QString& method);
    void handleTextSetting(const TextSetting& setting, const engine::MethodReply& reply);
    void handleGetStunIp(std::optional<QString> server, std::optional<QString> port,
                         bool preferIpv6, const engine::MethodReply& reply);
    void handleRepairNetwork(const engine::MethodReply& reply);
    void runSettingCommand(const char* method, const engine::MethodReply& reply,
                           Action packetTunnelAction, HelperAction helperAction);
    // Answers null at once: the method's needed value is absent, nothing is sent.
    static void answerMissingValue(const char* method, const engine::MethodReply& reply);
    void applyVersionCheckOutcome(std::optional<bool> outcome);
    // Finishes `reply` with `value` after `limit` unless it was answered before.
    void finishAfter(milliseconds limit, const engine::MethodReply& reply, QVariant value);
    void errorAfter(milliseconds limit, const engine::MethodReply& reply, QString code,
                    QString message);
    HelperLink::Failure channelErrorReply(const engine::MethodReply& reply) const;
    // Runs `then` with the helper's proxy for one call once the helper is connected (a
    // missing one is installed first, off the main thread); else answers the call with the
    // reason there is none (no link to the helper, or no proxy on it).
    void withHelperProxy(const engine::MethodReply& reply,
                         std::function<void(std::shared_ptr<QVNHelperProtocol>)> then);
    void continueAccess(const engine::MethodReply& reply);
    void continueOn(const engine::MethodReply& reply);
    void sendHelperInit(std::shared_ptr<QVNHelperProtocol> proxy, const engine::MethodReply& reply);

    // Constant for the life of the plug-in.
    const bool hasPacketTunnel_;
    const QString dylib_;
    const QVNXPC xpcService_;
    const VpnPluginLimits limits_;

    std::shared_ptr<engine::MethodChannel> methodChannel_;
    std::shared_ptr<TunnelProviderSystem> system_;
    std::shared_ptr<VPNManager> vpn_;
    std::shared_ptr<HelperLink> helperLink_;
    std::optional<bool> hasUpdate_;
    bool helperReady_ = false;
    bool vpnOn_ = false;
    bool useProxy_ = false;

    struct Settings {
        std::optional<QString> tlsMode, dnsMode, ip, port, hive, dnsProtocol, uploadSpeedLimit,
            downloadSpeedLimit, ipv6Enable, app, uid, token, device, version, state, rules,
            cidrRules, deviceApp, deviceName, deviceBrand, deviceModel, deviceOsVersion, property;
    };
    Settings settings_;
};

}  // namespace kestro::host
