#pragma once

#include "host/helper_protocol.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kestro::tunnel {

class TestControls;

// The test build's wrapper around a peer's session: records every operation and applies
// the test controls before (or instead of) the real operation.
class ControlledSession : public host::QVNHelperProtocol {
public:
    ControlledSession(std::shared_ptr<host::QVNHelperProtocol> inner, const TestControls* controls);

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
    // Records the operation, then runs `call` as its controls say: at once, later, never,
    // or not at all because the daemon leaves without a word.
    void run(const QString& operation, const QStringList& arguments, std::function<void()> call);

    std::shared_ptr<host::QVNHelperProtocol> inner_;
    const TestControls* controls_;
};

}  // namespace kestro::tunnel
