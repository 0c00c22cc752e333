#pragma once

#include "host/helper_protocol.h"

#include <QPointer>

#include <atomic>
#include <memory>
#include <sys/types.h>

namespace kestro::tunnel {

class HelperDaemon;

// The error every refused installation answers with. One text for every reason, so the
// answers tell a caller nothing about files it cannot see; the reason goes to the log.
inline constexpr char kInstallErrorDomain[] = "HelperInstall";
inline constexpr int kInstallErrorCode = 1;
inline constexpr char kInstallRefused[] = "installer package refused";

// The protocol's operations for one peer, whose credentials were read when it connected.
// `open` turns false when the peer goes.
class HelperSession : public host::QVNHelperProtocol {
public:
    HelperSession(HelperDaemon* daemon, pid_t peerPid, uid_t peerUid,
                  std::shared_ptr<const std::atomic<bool>> open);

    void exitHelper(Done completion) override;
    void resetDNS(std::function<void(bool)> completion) override;
    void getVersion(std::function<void(QString, QString)> completion) override;
    void access(QString path, std::function<void(bool, QString, QString)> completion) override;
    void tunnelInit(QString path, QString deviceApp, QString deviceName, QString deviceBrand,
                    QString deviceModel, QString deviceOsVersion, Done completion) override;
    void getTunnelVersion(QString path, std::function<void(QString)> completion) override;
    void iosOn(QString path, QString tlsMode, QString dnsMode, bool useProxy,
               Done completion) override;
    void iosOff(QString path, Done completion) override;
    void getStatus(std::function<void(bool)> completion) override;
    void setHive(QString path, QString ip, QString port, QString hive, QString dnsProtocol,
                 QString uploadSpeedLimit, QString downloadSpeedLimit, QString ipv6Enable,
                 Done completion) override;
    void setToken(QString path, QString app, QString uid, QString token, QString device,
                  QString version, Done completion) override;
    void setForce(QString path, QString state, Done completion) override;
    void setRule(QString path, QString rules, Done completion) override;
    void setCidrRule(QString path, QString cidrRules, Done completion) override;
    void inAppUpdate(QString packagePath, qint32 processId,
                     std::function<void(std::optional<host::HelperError>)> reply) override;

private:
    void apply(std::initializer_list<std::pair<const char*, QString>> values);

    QPointer<HelperDaemon> daemon_;
    pid_t peerPid_;
    uid_t peerUid_;
    std::shared_ptr<const std::atomic<bool>> open_;
    std::shared_ptr<bool> installing_ = std::make_shared<bool>(false);  // one at a time
};

}  // namespace kestro::tunnel
