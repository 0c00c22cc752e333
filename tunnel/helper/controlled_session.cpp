/*
 * Forwards helper operations to a wrapped session, after recording them and letting test settings
 * delay, drop or replace them. The public methods pack the real call into a closure and hand it to
 * run, which looks up the settings under the operation's name and decides when, or whether, the
 * closure runs. getVersion, access and inAppUpdate also read settings of their own before run and
 * change the result inside the closure. The closures hold the inner session by shared pointer, so
 * a delayed call still has its target when this wrapper is gone.
 */
#include "tunnel/helper/controlled_session.h"

#include "tunnel/helper/helper_session.h"
#include "tunnel/helper/test_controls.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <unistd.h>

namespace kestro::tunnel {

namespace {
// Sixty seconds; a longer delay_ms is cut to this.
constexpr int kLongestDelayMs = 60'000;
// Index of the token in the list setToken builds: path 0, app 1, uid 2, token 3. It has to move
// with that list, or the wrong entry is masked.
constexpr int kTokenArgument = 3;
const QString kMasked = QStringLiteral("***");
}  // namespace

// `controls` is not owned and is used without a null check, so it must be valid and outlive this
// session and any install it has started.
ControlledSession::ControlledSession(std::shared_ptr<host::QVNHelperProtocol> inner,
                                     const TestControls* controls)
    : inner_(std::move(inner)), controls_(controls) {}

void ControlledSession::run(const QString& operation, const QStringList& arguments,
                            std::function<void()> call) {
    // Comes before any setting is applied, so an operation that is dropped, delayed or ends the
    // process has been recorded too.
    controls_->record(operation, arguments);
    const QJsonObject control = controls_->of(operation);
    // Looked at first, so "exit" wins over "silent" and "delay_ms".
    if (control.value("exit").toBool()) {
        ::_exit(0);  // gone without a word: the client sees an interruption
    }
    // The closure is dropped here, so the completion it holds is never called.
    if (control.value("silent").toBool()) return;
    // A missing or non-numeric value reads as 0 and the clamp bounds the rest: -5 becomes 0, 250
    // stays, 90000 becomes 60000.
    const int delay = std::clamp(control.value("delay_ms").toInt(), 0, kLongestDelayMs);
    // Without a delay the operation starts on the caller's stack, before run returns.
    if (delay == 0) return call();
    // The context is the application object, not this session, so the call waits for that object's
    // event loop and does not depend on the wrapper's lifetime.
    QTimer::singleShot(delay, QCoreApplication::instance(), std::move(call));
}

void ControlledSession::exitHelper(Done completion) {
    run("exitHelper", {}, [inner = inner_, completion] { inner->exitHelper(completion); });
}

void ControlledSession::resetDNS(std::function<void(bool)> completion) {
    run("resetDNS", {}, [inner = inner_, completion] { inner->resetDNS(completion); });
}

void ControlledSession::getVersion(std::function<void(QString, QString)> completion) {
    const QJsonObject control = controls_->of("getVersion");
    run("getVersion", {}, [inner = inner_, completion, control] {
        inner->getVersion([completion, control](QString version, QString build) {
            // A setting that is absent or not a string leaves the real value, so version and build
            // can be replaced independently.
            completion(control.value("version").toString(version),
                       control.value("build").toString(build));
        });
    });
}

void ControlledSession::access(QString path,
                               std::function<void(bool, QString, QString)> completion) {
    const bool refuse = controls_->of("access").value("refuse").toBool();
    run("access", {path}, [inner = inner_, path, completion, refuse] {
        // Decided inside the closure, so a refusal is delayed or silenced like a real answer.
        if (refuse) return completion(false, QString(), QStringLiteral("refused"));
        inner->access(path, completion);
    });
}

void ControlledSession::tunnelInit(QString path, QString deviceApp, QString deviceName,
                                   QString deviceBrand, QString deviceModel,
                                   QString deviceOsVersion, Done completion) {
    run("tunnelInit", {path, deviceApp, deviceName, deviceBrand, deviceModel, deviceOsVersion},
        [=, inner = inner_] {
            inner->tunnelInit(path, deviceApp, deviceName, deviceBrand, deviceModel,
                              deviceOsVersion, completion);
        });
}

void ControlledSession::getTunnelVersion(QString path, std::function<void(QString)> completion) {
    run("getTunnelVersion", {path},
        [inner = inner_, path, completion] { inner->getTunnelVersion(path, completion); });
}

void ControlledSession::iosOn(QString path, QString tlsMode, QString dnsMode, bool useProxy,
                              Done completion) {
    run("iosOn", {path, tlsMode, dnsMode, useProxy ? "true" : "false"},
        [=, inner = inner_] { inner->iosOn(path, tlsMode, dnsMode, useProxy, completion); });
}

void ControlledSession::iosOff(QString path, Done completion) {
    run("iosOff", {path}, [inner = inner_, path, completion] { inner->iosOff(path, completion); });
}

void ControlledSession::getStatus(std::function<void(bool)> completion) {
    run("getStatus", {}, [inner = inner_, completion] { inner->getStatus(completion); });
}

void ControlledSession::setHive(QString path, QString ip, QString port, QString hive,
                                QString dnsProtocol, QString uploadSpeedLimit,
                                QString downloadSpeedLimit, QString ipv6Enable, Done completion) {
    run("setHive",
        {path, ip, port, hive, dnsProtocol, uploadSpeedLimit, downloadSpeedLimit, ipv6Enable},
        [=, inner = inner_] {
            inner->setHive(path, ip, port, hive, dnsProtocol, uploadSpeedLimit, downloadSpeedLimit,
                           ipv6Enable, completion);
        });
}

void ControlledSession::setToken(QString path, QString app, QString uid, QString token,
                                 QString device, QString version, Done completion) {
    QStringList shown{path, app, uid, token, device, version};
    shown[kTokenArgument] = kMasked;  // the record never holds the credential
    // Only the record gets the masked list; the inner session receives the token itself.
    run("setToken", shown, [=, inner = inner_] {
        inner->setToken(path, app, uid, token, device, version, completion);
    });
}

void ControlledSession::setForce(QString path, QString state, Done completion) {
    run("setForce", {path, state},
        [=, inner = inner_] { inner->setForce(path, state, completion); });
}

void ControlledSession::setRule(QString path, QString rules, Done completion) {
    run("setRule", {path, rules}, [=, inner = inner_] { inner->setRule(path, rules, completion); });
}

void ControlledSession::setCidrRule(QString path, QString cidrRules, Done completion) {
    run("setCidrRule", {path, cidrRules},
        [=, inner = inner_] { inner->setCidrRule(path, cidrRules, completion); });
}

void ControlledSession::inAppUpdate(QString packagePath, qint32 processId,
                                    std::function<void(std::optional<host::HelperError>)> reply) {
    const QString forced = controls_->of("inAppUpdate").value("fail").toString();
    // A copy of the pointer keeps `this` out of the closures, which may run after the wrapper is
    // gone.
    const TestControls* controls = controls_;
    run("inAppUpdate", {packagePath, QString::number(processId)}, [=, inner = inner_] {
        // A non-empty "fail" text becomes the error's message, and the inner session is not asked
        // to install.
        if (!forced.isEmpty()) {
            return reply(host::HelperError{QString::fromLatin1(kInstallErrorDomain),
                                           kInstallErrorCode, forced});
        }
        inner->inAppUpdate(packagePath, processId,
                           [controls, packagePath, reply](std::optional<host::HelperError> e) {
                               // Success gets a second entry, made before the reply goes out and
                               // holding the file name without its folder. A failed install leaves
                               // only the first entry.
                               if (!e) {
                                   controls->record(QStringLiteral("installed"),
                                                    {QFileInfo(packagePath).fileName()});
                               }
                               reply(std::move(e));
                           });
    });
}

}  // namespace kestro::tunnel
