/*
 * Carries out one peer's requests against state that belongs to the whole process: the core held
 * by the daemon, the shared simulated tunnel and one settings map. The setters funnel through
 * apply(), which stores values for a later start and passes them on at once when the tunnel is up;
 * iosOn() starts the tunnel from a copy of that map. Core calls look up their symbol on each
 * request and still complete when it is absent. An installation is handed to the daemon and
 * answered from its callback.
 */
#include "tunnel/helper/helper_session.h"

#include "tunnel/core/simulated_tunnel.h"
#include "tunnel/helper/core_library.h"
#include "tunnel/helper/helper_daemon.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace kestro::tunnel {

namespace {

using host::HelperError;

void logSession(const QString& text) {
    std::fprintf(stderr, "kestro-helper: %s\n", qPrintable(text));
}

// Returned by reference, so what apply() writes here outlasts the session that sent it: a value
// set by one peer is used when another peer turns the tunnel on.
SimulatedTunnel::Settings& tunnelSettings() {
    static SimulatedTunnel::Settings settings;  // the daemon's one tunnel
    return settings;
}

}  // namespace

HelperSession::HelperSession(HelperDaemon* daemon, pid_t peerPid, uid_t peerUid,
                             std::shared_ptr<const std::atomic<bool>> open)
    : daemon_(daemon), peerPid_(peerPid), peerUid_(peerUid), open_(std::move(open)) {}

// The completion runs before the exit is queued, and the zero timer fires only once control is
// back in the event loop. Exiting first would end the loop before the request had been answered.
void HelperSession::exitHelper(Done completion) {
    completion();
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

void HelperSession::resetDNS(std::function<void(bool)> completion) { completion(true); }

void HelperSession::getVersion(std::function<void(QString, QString)> completion) {
    completion(daemon_->config().version, daemon_->config().build);
}

// The outcome is the bool and the last string, which carries the daemon's reason when no core
// could be had; the middle string is always empty.
void HelperSession::access(QString, std::function<void(bool, QString, QString)> completion) {
    // The caller's path is ignored: only the configured core is ever loaded.
    QString why;
    const bool loaded = daemon_->core(&why) != nullptr;
    completion(loaded, QString(), why);
}

void HelperSession::tunnelInit(QString, QString app, QString name, QString brand, QString model,
                               QString os, Done completion) {
    QString why;
    if (auto* core = daemon_->core(&why)) {
        using Init = void (*)(const char*, const char*, const char*, const char*, const char*);
        // Each toUtf8() temporary lives until the end of the full call expression, so the pointers
        // are valid only while init runs.
        if (auto init = reinterpret_cast<Init>(core->resolve("TunnelInit"))) {
            init(app.toUtf8().constData(), name.toUtf8().constData(), brand.toUtf8().constData(),
                 model.toUtf8().constData(), os.toUtf8().constData());
        }
    }
    completion();
}

void HelperSession::getTunnelVersion(QString, std::function<void(QString)> completion) {
    using Version = const char* (*)();
    QString why;
    auto* core = daemon_->core(&why);
    auto version = core ? reinterpret_cast<Version>(core->resolve("TunnelVersion")) : nullptr;
    // Without a core or the symbol the answer is an empty string, which is how the caller can tell
    // that no version was found.
    completion(version ? QString::fromUtf8(version()) : QString());
}

void HelperSession::iosOn(QString, QString tlsMode, QString dnsMode, bool useProxy,
                          Done completion) {
    // A copy, so the two modes and the proxy flag count for this start only; the shared map keeps
    // just what apply() stored.
    auto settings = tunnelSettings();
    settings["tlsMode"] = tlsMode.toStdString();
    settings["dnsMode"] = dnsMode.toStdString();
    settings["useProxy"] = useProxy ? "true" : "false";
    // The completion carries no result, so a failed start shows only in the log and through
    // getStatus().
    if (const auto error = SimulatedTunnel::shared().start(settings)) {
        logSession(QStringLiteral("tunnel not started: %1").arg(QString::fromStdString(*error)));
    }
    completion();
}

void HelperSession::iosOff(QString, Done completion) {
    SimulatedTunnel::shared().stop();
    completion();
}

void HelperSession::getStatus(std::function<void(bool)> completion) {
    completion(SimulatedTunnel::shared().isUp());
}

void HelperSession::setHive(QString, QString ip, QString port, QString hive, QString dnsProtocol,
                            QString upload, QString download, QString ipv6, Done completion) {
    apply({{"ip", ip},
           {"port", port},
           {"hive", hive},
           {"dnsProtocol", dnsProtocol},
           {"uploadSpeedLimit", upload},
           {"downloadSpeedLimit", download},
           {"ipv6Enable", ipv6}});
    completion();
}

void HelperSession::setToken(QString, QString app, QString uid, QString token, QString device,
                             QString version, Done completion) {
    apply({{"app", app}, {"uid", uid}, {"token", token}, {"device", device}, {"version", version}});
    completion();
}

void HelperSession::setForce(QString, QString state, Done completion) {
    apply({{"state", state}});
    completion();
}

void HelperSession::setRule(QString, QString rules, Done completion) {
    apply({{"rules", rules}});
    completion();
}

void HelperSession::setCidrRule(QString, QString cidrRules, Done completion) {
    apply({{"cidrRules", cidrRules}});
    completion();
}

void HelperSession::inAppUpdate(QString packagePath, qint32 processId,
                                std::function<void(std::optional<HelperError>)> reply) {
    const uid_t caller = peerUid_;
    // Captures by value because the daemon may call it after this method has returned, when the
    // parameters are gone.
    const auto answer = [reply, caller](const QString& refusal) {
        if (refusal.isEmpty()) {
            logSession(QStringLiteral("installed a package for user %1").arg(caller));
            return reply(std::nullopt);
        }
        logSession(QStringLiteral("installation refused for user %1: %2")
                       .arg(QString::number(caller), refusal));
        reply(HelperError{QString::fromLatin1(kInstallErrorDomain), kInstallErrorCode,
                          QString::fromLatin1(kInstallRefused)});
    };
    // The id in the request must match the one read from the connection: a peer with pid 4100 that
    // sends 4120 is refused before the daemon is asked.
    if (processId != peerPid_) {
        return answer(QStringLiteral("process id %1 is not the caller's").arg(processId));
    }
    // This refusal leaves the flag alone, since it belongs to the installation still under way. It
    // is raised before install() is called, so a callback that came at once would still find it
    // set and clear it.
    if (*installing_) return answer(QStringLiteral("an installation of this caller is running"));
    *installing_ = true;
    // The callback holds its own share of the flag and never touches the session, so it stays
    // valid if the peer leaves meanwhile. The flag drops before the answer goes out, so a caller
    // that asks again on receiving it is not turned away.
    daemon_->install(packagePath, peerUid_, open_,
                     [installing = installing_, answer](const QString& refusal) {
                         *installing = false;
                         answer(refusal);
                     });
}

// Gathers the values first, then merges them key by key, so settings from other calls survive:
// setForce() replaces "state" and leaves "ip" as it was. A running tunnel is given only the
// changed keys; a stopped one picks them up from the shared map at the next iosOn().
void HelperSession::apply(std::initializer_list<std::pair<const char*, QString>> values) {
    SimulatedTunnel::Settings changed;
    for (const auto& [key, value] : values) changed[key] = value.toStdString();
    for (const auto& [key, value] : changed) tunnelSettings()[key] = value;
    if (SimulatedTunnel::shared().isUp()) SimulatedTunnel::shared().update(changed);
}

}  // namespace kestro::tunnel
