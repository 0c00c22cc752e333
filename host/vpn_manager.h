#pragma once

#include "host/system/tunnel_error.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>

namespace kestro::host {

class TunnelConfiguration;
class TunnelProviderSystem;
class TunnelSession;

using OptionalText = std::optional<QString>;
using ErrorCompletion = std::function<void(std::optional<TunnelError>)>;

// The packet-tunnel back-end: it keeps the last tunnel settings, finds or creates the
// product's VPN configuration, starts and stops the tunnel and passes later settings and
// STUN queries to the running extension. It also wraps the tunnel core's calls, which
// serve both back-ends. Completions run on the system's worker thread unless noted.
class VPNManager : public std::enable_shared_from_this<VPNManager> {
public:
    using StunCompletion = std::function<void(std::optional<QVariantMap>, std::optional<TunnelError>)>;
    using ReloadHandler =
        std::function<void(std::shared_ptr<TunnelConfiguration>, std::optional<TunnelError>)>;

    explicit VPNManager(std::shared_ptr<TunnelProviderSystem> system);

    void access(ErrorCompletion completion);
    void tunnelInit(OptionalText deviceApp, OptionalText deviceName, OptionalText deviceBrand,
                    OptionalText deviceModel, OptionalText deviceOsVersion);
    [[nodiscard]] OptionalText getTunnelVersion() const;
    [[nodiscard]] OptionalText tunnelProperty(const OptionalText& key) const;

    void setHive(OptionalText ip, OptionalText port, OptionalText hive, OptionalText dnsProtocol,
                 OptionalText uploadSpeedLimit, OptionalText downloadSpeedLimit,
                 OptionalText ipv6Enable, ErrorCompletion completion);
    void setToken(OptionalText app, OptionalText uid, OptionalText token, OptionalText device,
                  OptionalText version, ErrorCompletion completion);
    void setForce(OptionalText state, ErrorCompletion completion);
    void setRule(OptionalText rules, ErrorCompletion completion);
    // Answers at once, on the calling thread: CIDR rules travel only in the start options.
    void setCidrRule(OptionalText cidrRules, ErrorCompletion completion);

    void start(OptionalText tlsMode, ErrorCompletion completion);
    void stop(ErrorCompletion completion);
    // Answers at once, on the calling thread, with the stored flag.
    void status(std::function<void(bool)> completion) const;
    void sendStunRequest(OptionalText server, OptionalText port, bool preferIpv6,
                         StunCompletion completion);

    [[nodiscard]] bool connected() const;
    [[nodiscard]] OptionalText property(const char* name) const;

    // The configuration lookup; `handler` is answered exactly once.
    void reload(QString cmd, ReloadHandler handler);
    void sendCommand(QString cmd, QMap<QString, OptionalText> payload, ErrorCompletion complete);

private:
    struct Settings {
        OptionalText tlsMode, ip, port, hive, dnsProtocol, uploadSpeedLimit, downloadSpeedLimit,
            ipv6Enable, app, token, uid, device, version, state, rules, cidrRules, deviceApp,
            deviceName, deviceBrand, deviceModel, deviceOsVersion;
    };

    // Settings by their names, which the provider messages' members share.
    using Values = std::initializer_list<std::pair<const char*, OptionalText>>;
    using ConfigurationStep = std::function<void(std::shared_ptr<TunnelConfiguration>)>;

    [[nodiscard]] static OptionalText Settings::*field(QLatin1String name);
    void store(Values values);
    // Stores the values, then sends them as the provider message `cmd`.
    void storeAndSend(QString cmd, Values values, ErrorCompletion completion);
    // The configuration lookup for `cmd`: its error goes to `onError`, a configuration to `then`.
    void withConfiguration(QString cmd, ErrorCompletion onError, ConfigurationStep then);
    void statusChangeObserverInit();
    void onStatusChange(const std::shared_ptr<TunnelSession>& session);
    void createConfiguration(QString cmd, ReloadHandler handler);
    QMap<QString, QString> startOptions(const std::shared_ptr<TunnelSession>& session) const;
    void setConnected(bool connected);

    std::shared_ptr<TunnelProviderSystem> system_;
    mutable std::mutex mutex_;
    Settings settings_;
    bool connected_ = false;
    // Lives on the main thread; released there with deleteLater.
    std::unique_ptr<QObject, void (*)(QObject*)> statusChangeObserver_{nullptr, nullptr};
};

// The product's configuration is the one with exactly this server address.
inline constexpr char kProductServerAddress[] = "Quorvane";

}  // namespace kestro::host
