#include "tunnel/helper/helper_daemon.h"

#include "host/helper_wire_codec.h"
#include "tunnel/core/simulated_tunnel.h"
#include "tunnel/core/tunnel_core.h"
#include "tunnel/helper/package_verifier.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro::tunnel {

namespace {

using host::HelperError;
using host::HelperOperation;
using host::HelperReply;
using host::HelperRequest;
using host::QVNHelperProtocol;

constexpr int kMaxDelayMs = 60'000;
constexpr auto kStartLimit = std::chrono::seconds(5);
constexpr auto kStartPoll = std::chrono::milliseconds(50);
constexpr char kInstallDomain[] = "HelperInstall";

void logLine(const QString& text) { std::fprintf(stderr, "kestro-helper: %s\n", qPrintable(text)); }

// The test controls of one operation, read fresh from the configuration file.
QJsonObject controlsFor(const QString& configPath, const QString& operation) {
    QFile file(configPath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const auto controls = QJsonDocument::fromJson(file.readAll()).object().value("controls");
    return controls.toObject().value(operation).toObject();
}

QString folderProblem(const QString& folder) {
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0) return "socket folder missing";
    if (info.st_uid != ::geteuid()) return "socket folder is not owned by the helper's user";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "socket folder is writable by others";
    return {};
}

// The protocol's operations for one peer.
class Session : public QVNHelperProtocol {
public:
    Session(HelperDaemon* daemon, pid_t peerPid) : daemon_(daemon), peerPid_(peerPid) {}

    void exitHelper(Done completion) override {
        completion();
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    }
    void resetDNS(std::function<void(bool)> completion) override { completion(true); }
    void getVersion(std::function<void(QString, QString)> completion) override {
        const auto control = controls("getVersion");
        completion(control.value("version").toString(daemon_->config().version),
                   control.value("build").toString(daemon_->config().build));
    }
    void access(QString, std::function<void(bool, QString, QString)> completion) override {
        // The caller's path is ignored: only the configured core is ever loaded.
        const bool refused = controls("access").value("refuse").toBool();
        const bool loaded = daemon_->core() != nullptr;
        completion(!refused && loaded, QString(), refused ? "refused" : loaded ? "" : "no core");
    }
    void tunnelInit(QString, QString app, QString name, QString brand, QString model, QString os,
                    Done completion) override {
        if (auto* core = daemon_->core()) {
            using Init = void (*)(const char*, const char*, const char*, const char*, const char*);
            if (auto init = reinterpret_cast<Init>(core->resolve("TunnelInit"))) {
                init(app.toUtf8().constData(), name.toUtf8().constData(),
                     brand.toUtf8().constData(), model.toUtf8().constData(),
                     os.toUtf8().constData());
            }
        }
        completion();
    }
    void getTunnelVersion(QString, std::function<void(QString)> completion) override {
        using Version = const char* (*)();
        auto* core = daemon_->core();
        auto version = core ? reinterpret_cast<Version>(core->resolve("TunnelVersion")) : nullptr;
        completion(version ? QString::fromUtf8(version()) : QString());
    }
    void iosOn(QString, QString tlsMode, QString dnsMode, bool useProxy, Done completion) override {
        auto settings = settings_();
        settings["tlsMode"] = tlsMode.toStdString();
        settings["dnsMode"] = dnsMode.toStdString();
        settings["useProxy"] = useProxy ? "true" : "false";
        if (const auto error = SimulatedTunnel::shared().start(settings)) {
            logLine(QStringLiteral("tunnel not started: %1").arg(QString::fromStdString(*error)));
        }
        completion();
    }
    void iosOff(QString, Done completion) override {
        SimulatedTunnel::shared().stop();
        completion();
    }
    void getStatus(std::function<void(bool)> completion) override {
        completion(SimulatedTunnel::shared().isUp());
    }
    void setHive(QString, QString ip, QString port, QString hive, QString dnsProtocol,
                 QString upload, QString download, QString ipv6, Done completion) override {
        apply({{"ip", ip},
               {"port", port},
               {"hive", hive},
               {"dnsProtocol", dnsProtocol},
               {"uploadSpeedLimit", upload},
               {"downloadSpeedLimit", download},
               {"ipv6Enable", ipv6}});
        completion();
    }
    void setToken(QString, QString app, QString uid, QString token, QString device, QString version,
                  Done completion) override {
        apply({{"app", app},
               {"uid", uid},
               {"token", token},
               {"device", device},
               {"version", version}});
        completion();
    }
    void setForce(QString, QString state, Done completion) override {
        apply({{"state", state}});
        completion();
    }
    void setRule(QString, QString rules, Done completion) override {
        apply({{"rules", rules}});
        completion();
    }
    void setCidrRule(QString, QString cidrRules, Done completion) override {
        apply({{"cidrRules", cidrRules}});
        completion();
    }
    void inAppUpdate(QString packagePath, qint32 processId,
                     std::function<void(std::optional<HelperError>)> reply) override {
        const auto fail = [&reply](const QString& why) {
            reply(HelperError{QString::fromLatin1(kInstallDomain), 1, why});
        };
        if (const QString forced = controls("inAppUpdate").value("fail").toString();
            !forced.isEmpty()) {
            return fail(forced);
        }
        if (processId != peerPid_) return fail(QStringLiteral("process id is not the caller's"));
        const QString packageDir = daemon_->config().packageDir;
        if (packageDir.isEmpty() || !QDir().mkpath(packageDir)) {
            return fail(QStringLiteral("no package folder"));
        }
        QFile::setPermissions(packageDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Checked in a folder of our own, so the file cannot change after the check.
        QTemporaryDir own(QDir(packageDir).filePath(QStringLiteral("pkg-XXXXXX")));
        if (!own.isValid()) return fail(QStringLiteral("no package folder"));
        const QString copy = own.filePath(QFileInfo(packagePath).fileName());
        const QString signature = copy + QStringLiteral(".sig");
        if (!QFile::copy(packagePath, copy)) return fail(QStringLiteral("package unreadable"));
        if (!QFile::copy(packagePath + QStringLiteral(".sig"), signature)) {
            return fail(QStringLiteral("package is not signed"));
        }
        if (const QString error =
                verifyPackageSignature(copy, signature, daemon_->config().signingKey);
            !error.isEmpty()) {
            return fail(error);
        }
        daemon_->record(QStringLiteral("installed"), {QFileInfo(packagePath).fileName()});
        reply(std::nullopt);
    }

    QJsonObject controls(const QString& operation) const {
        return controlsFor(daemon_->config().path, operation);
    }

private:
    static SimulatedTunnel::Settings& settings_() {
        static SimulatedTunnel::Settings settings;  // the daemon's one tunnel
        return settings;
    }
    void apply(std::initializer_list<std::pair<const char*, QString>> values) {
        SimulatedTunnel::Settings changed;
        for (const auto& [key, value] : values) changed[key] = value.toStdString();
        for (const auto& [key, value] : changed) settings_()[key] = value;
        if (SimulatedTunnel::shared().isUp()) SimulatedTunnel::shared().update(changed);
    }

    QPointer<HelperDaemon> daemon_;
    pid_t peerPid_;
};

void serve(HelperDaemon* daemon, QLocalSocket* socket, pid_t peerPid) {
    auto session = std::make_shared<Session>(daemon, peerPid);
    auto reader = std::make_shared<host::HelperFrameReader>();
    QPointer<QLocalSocket> guarded(socket);
    const auto write = [guarded](const HelperReply& reply) {
        if (!guarded) return;
        guarded->write(host::encodeHelperFrame(host::encodeHelperReply(reply)));
        guarded->flush();
    };
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [=] {
        reader->append(socket->readAll());
        QString error;
        while (auto payload = reader->next(&error)) {
            auto request = host::decodeHelperRequest(*payload);
            if (!request) {
                logLine(QStringLiteral("malformed request: %1").arg(request.error));
                continue;
            }
            const QString name = host::helperOperationName(request.value->operation);
            QStringList arguments;
            for (const auto& value : request.value->arguments) arguments << value.toString();
            if (request.value->operation == HelperOperation::SetToken && arguments.size() > 3) {
                arguments[3] = QStringLiteral("***");
            }
            daemon->record(name, arguments);
            const auto control = session->controls(name);
            if (control.value("exit").toBool()) {
                ::_exit(0);  // gone without a word: the client sees an interruption
            }
            if (control.value("silent").toBool()) continue;
            const int delay = std::clamp(control.value("delay_ms").toInt(), 0, kMaxDelayMs);
            const HelperRequest call = *request.value;
            QTimer::singleShot(delay, socket, [session, call, write] {
                host::dispatchHelperRequest(*session, call, write);
            });
        }
        if (reader->failed()) {
            logLine(QStringLiteral("broken stream: %1").arg(error));
            socket->abort();
        }
    });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
}

}  // namespace

HelperDaemon::HelperDaemon(HelperConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)) {}

HelperDaemon::~HelperDaemon() = default;

bool HelperDaemon::listen(QString* error) {
    const QString folder = QFileInfo(config_.socket).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder)) {
            *error = QStringLiteral("cannot create socket folder");
            return false;
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::ExeOther);
    }
    if (const QString problem = folderProblem(folder); !problem.isEmpty()) {
        *error = problem;
        return false;
    }
    struct stat info {};
    const QByteArray socketPath = QFile::encodeName(config_.socket);
    if (::lstat(socketPath.constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            *error = QStringLiteral("socket path is taken by something else");
            return false;
        }
        ::unlink(socketPath.constData());  // a socket left by an earlier run
    }
    server_ = new QLocalServer(this);
    // Anyone may connect; the peer check decides who is served.
    server_->setSocketOptions(QLocalServer::WorldAccessOption);
    if (!server_->listen(config_.socket)) {
        *error = server_->errorString();
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &HelperDaemon::acceptPending);
    return true;
}

void HelperDaemon::acceptPending() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        struct ucred peer {};
        socklen_t length = sizeof(peer);
        const int fd = static_cast<int>(socket->socketDescriptor());
        const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0;
        const auto& allowed = config_.allowedUids;
        if (!known || std::find(allowed.begin(), allowed.end(), peer.uid) == allowed.end()) {
            logLine(QStringLiteral("refused peer with user id %1").arg(peer.uid));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(this, socket, peer.pid);
    }
}

QLibrary* HelperDaemon::core() {
    if (core_ && core_->isLoaded()) return core_;
    auto* library = new QLibrary(config_.corePath, this);
    if (!library->load() || !library->resolve("TunnelVersion")) {
        logLine(QStringLiteral("cannot load the tunnel core: %1").arg(library->errorString()));
        delete library;
        return nullptr;
    }
    core_ = library;
    return core_;
}

void HelperDaemon::record(const QString& operation, const QStringList& arguments) {
    if (config_.record.isEmpty()) return;
    QFile file(config_.record);
    if (!file.open(QIODevice::Append)) return;
    QJsonObject line{{"op", operation}, {"args", QJsonArray::fromStringList(arguments)}};
    file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

namespace {
// A copy that serves the socket already is asked to make way for the new one.
void stopRunningCopy(const QString& socketPath) {
    QLocalSocket running;
    running.connectToServer(socketPath);
    if (!running.waitForConnected(int(kStartPoll.count()))) return;
    HelperRequest exit{1, HelperOperation::ExitHelper, {}};
    running.write(host::encodeHelperFrame(host::encodeHelperRequest(exit)));
    running.flush();
    running.waitForDisconnected(int(std::chrono::milliseconds(kStartLimit).count()));
}
}  // namespace

int installHelperCopy(const QString& target, const HelperConfig& config) {
    const QString self = QCoreApplication::applicationFilePath();
    const QString configPath = target + QStringLiteral(".json");
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        logLine(QStringLiteral("cannot create %1").arg(QFileInfo(target).absolutePath()));
        return 2;
    }
    QFile::remove(target);
    if (!QFile::copy(self, target)) {
        logLine(QStringLiteral("cannot copy the helper to %1").arg(target));
        return 2;
    }
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::ExeOther);
    QJsonArray uids;
    for (const uid_t uid : config.allowedUids) uids.append(qint64(uid));
    QJsonObject json{{"socket", config.socket},
                     {"core_path", config.corePath},
                     {"allowed_uids", uids},
                     {"signing_key", config.signingKey},
                     {"package_dir", config.packageDir},
                     {"version", config.version},
                     {"build", config.build}};
    QSaveFile file(configPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(json).toJson()) < 0 ||
        !file.commit()) {
        logLine(QStringLiteral("cannot write %1").arg(configPath));
        return 2;
    }
    stopRunningCopy(config.socket);
    if (!QProcess::startDetached(target, {QStringLiteral("--config"), configPath})) {
        logLine(QStringLiteral("cannot start %1").arg(target));
        return 3;
    }
    const auto deadline =
        QDateTime::currentDateTimeUtc().addMSecs(std::chrono::milliseconds(kStartLimit).count());
    while (QDateTime::currentDateTimeUtc() < deadline) {
        QLocalSocket probe;
        probe.connectToServer(config.socket);
        if (probe.waitForConnected(int(kStartPoll.count()))) return 0;
        QThread::msleep(static_cast<unsigned long>(kStartPoll.count()));
    }
    logLine(QStringLiteral("the installed helper did not come up"));
    return 3;
}

}  // namespace kestro::tunnel
