/*
 * Declares what the program can ask of the privileged helper tool as asynchronous calls, each with
 * a completion that carries the result. To make a helper ready, the link calls access, then
 * tunnelInit, and then replays the stored settings before waiting callers go on. It takes these
 * answers to the main thread before it touches its own state.
 */
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace kestro::host {

// An error the helper tool reports (only the installer operation has one).
struct HelperError {
    QString domain;
    int code = 0;
    QString description;
};

// The privileged helper tool's operations, in protocol order. Every operation answers
// once through its completion; `path` is the tunnel core library's path.
class QVNHelperProtocol {
public:
    using Done = std::function<void()>;

    virtual ~QVNHelperProtocol() = default;

    virtual void exitHelper(Done completion) = 0;
    virtual void resetDNS(std::function<void(bool)> completion) = 0;
    // The link's version check compares only the build; the version text is ignored there.
    virtual void getVersion(std::function<void(QString version, QString build)> completion) = 0;
    // While the helper is made ready only granted is read, and a refusal ends that start with code
    // 2000.
    virtual void access(QString path,
                        std::function<void(bool granted, QString, QString)> completion) = 0;
    virtual void tunnelInit(QString path, QString deviceApp, QString deviceName,
                            QString deviceBrand, QString deviceModel, QString deviceOsVersion,
                            Done completion) = 0;
    virtual void getTunnelVersion(QString path, std::function<void(QString)> completion) = 0;
    // Also sent after a reconnection when the VPN is on, once the stored state has been replayed.
    virtual void iosOn(QString path, QString tlsMode, QString dnsMode, bool useProxy,
                       Done completion) = 0;
    virtual void iosOff(QString path, Done completion) = 0;
    virtual void getStatus(std::function<void(bool connected)> completion) = 0;
    virtual void setHive(QString path, QString ip, QString port, QString hive,
                         QString dnsProtocol, QString uploadSpeedLimit,
                         QString downloadSpeedLimit, QString ipv6Enable, Done completion) = 0;
    virtual void setToken(QString path, QString app, QString uid, QString token, QString device,
                          QString version, Done completion) = 0;
    virtual void setForce(QString path, QString state, Done completion) = 0;
    virtual void setRule(QString path, QString rules, Done completion) = 0;
    virtual void setCidrRule(QString path, QString cidrRules, Done completion) = 0;
    // An empty optional in the reply means that no error is reported.
    virtual void inAppUpdate(QString packagePath, qint32 processId,
                             std::function<void(std::optional<HelperError>)> reply) = 0;
};

}  // namespace kestro::host
