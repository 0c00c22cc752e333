#include "tunnel/helper/helper_daemon.h"

#include "host/helper_wire_codec.h"
#include "tunnel/helper/helper_session.h"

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

using host::HelperOperation;
using host::HelperReply;
using host::HelperRequest;
using host::QVNHelperProtocol;

constexpr auto kStartLimit = std::chrono::seconds(5);
constexpr auto kStartPoll = std::chrono::milliseconds(50);

void logLine(const QString& text) { std::fprintf(stderr, "kestro-helper: %s\n", qPrintable(text)); }

QString folderProblem(const QString& folder) {
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0) return "socket folder missing";
    if (info.st_uid != ::geteuid()) return "socket folder is not owned by the helper's user";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "socket folder is writable by others";
    return {};
}

void serve(std::shared_ptr<QVNHelperProtocol> session, QLocalSocket* socket) {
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
            host::dispatchHelperRequest(*session, *request.value, write);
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
        std::shared_ptr<QVNHelperProtocol> session =
            std::make_shared<HelperSession>(this, peer.pid, peer.uid);
        if (decorate_) session = decorate_(std::move(session));
        serve(std::move(session), socket);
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

void HelperDaemon::setSessionDecorator(SessionDecorator decorate) {
    decorate_ = std::move(decorate);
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
