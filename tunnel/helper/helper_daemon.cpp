/*
 * Gets a listening socket, admits peers by user id and gives each admitted one a session and a
 * connection. start chooses between a passed socket and one of its own; both ways of accepting end
 * in serve. Sessions reach back here for the shared tunnel core, loaded on first use, and for
 * installations, which run on a one-thread pool and report back through the event loop.
 * installsWaiting_ is touched only on the serving thread, so it needs no lock.
 */
#include "tunnel/helper/helper_daemon.h"

#include "tunnel/helper/activated_socket.h"
#include "tunnel/helper/core_library.h"
#include "tunnel/helper/helper_connection.h"
#include "tunnel/helper/helper_session.h"
#include "tunnel/helper/package_installer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro::tunnel {

namespace {

using host::QVNHelperProtocol;

// How long the destructor waits for a running installation before it ends the process.
constexpr auto kInstallStopLimit = std::chrono::seconds(30);
// Installations of all callers waiting or running; more are refused.
constexpr int kMostWaitingInstalls = 4;

void logLine(const QString& text) { std::fprintf(stderr, "kestro-helper: %s\n", qPrintable(text)); }

// Gives the reason the folder is unfit, or an empty text. Another owner, or write permission for
// group or others, would let someone else replace the socket file.
QString folderProblem(const QString& folder) {
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0) return "socket folder missing";
    if (info.st_uid != ::geteuid()) return "socket folder is not owned by the helper's user";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "socket folder is writable by others";
    return {};
}

}  // namespace

HelperDaemon::HelperDaemon(HelperConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)) {
    // One thread makes installations run one after another, in the order they were queued.
    installs_.setMaxThreadCount(1);
}

HelperDaemon::~HelperDaemon() {
    // Jobs not yet started are discarded without calling their `done`; only the running one is
    // waited for. Its closure uses this object, so the members must not go before it ends.
    installs_.clear();
    if (!installs_.waitForDone(int(std::chrono::milliseconds(kInstallStopLimit).count()))) {
        // A copy stuck on a dead file system must not keep the daemon from stopping, and
        // nothing it holds needs saving.
        logLine(QStringLiteral("an installation did not finish; leaving without it"));
        ::_exit(0);
    }
}

void HelperDaemon::install(const QString& package, uid_t caller,
                           std::shared_ptr<const std::atomic<bool>> wanted,
                           std::function<void(QString)> done) {
    // Counts the running job too: with four accepted and unfinished, a fifth is refused at once,
    // and its `done` runs before install returns.
    if (installsWaiting_ >= kMostWaitingInstalls) {
        return done(QStringLiteral("%1 installations are waiting already").arg(installsWaiting_));
    }
    ++installsWaiting_;
    // Built here with copies of the settings, so the worker thread does not read config_.
    PackageInstaller installer(
        {config_.packageDir, config_.signingKey, config_.limits.packageBytes});
    installs_.start([this, installer, package, caller, wanted, done = std::move(done)]() mutable {
        // Tested when the job's turn comes, not when it was queued, because the caller may leave
        // while others install.
        const QString refusal =
            wanted->load() ? installer.install(package, caller) : QStringLiteral("the caller left");
        // Back on the serving thread; this object outlives the pool's work (see above).
        QMetaObject::invokeMethod(
            this,
            [this, done = std::move(done), refusal] {
                // The place is freed before `done` runs, so a callback that asks for another
                // installation finds room.
                --installsWaiting_;
                done(refusal);
            },
            Qt::QueuedConnection);
    });
}

bool HelperDaemon::listen(QString* error) {
    const QString folder = QFileInfo(config_.socket).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder)) {
            *error = QStringLiteral("cannot create socket folder");
            return false;
        }
        // Sets 0755 explicitly, whatever the umask made of the new folder: others can reach the
        // socket but not replace it. An existing folder is only checked, not changed.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::ExeOther);
    }
    // Must pass before anything at the socket path is removed or created.
    if (const QString problem = folderProblem(folder); !problem.isEmpty()) {
        *error = problem;
        return false;
    }
    struct stat info {};
    const QByteArray socketPath = QFile::encodeName(config_.socket);
    // lstat does not follow links, so a symbolic link here counts as something else and is left
    // alone, even if it points to a socket.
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
    // A leftover socket file would make this fail with the address in use, hence the removal
    // above.
    if (!server_->listen(config_.socket)) {
        *error = server_->errorString();
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &HelperDaemon::acceptPending);
    return true;
}

bool HelperDaemon::start(QString* error) {
    QString refused;
    const std::optional<int> passed = ActivatedSocket::take(config_.socket, &refused);
    // A passed but unusable socket stops the start; only when none was passed does the helper
    // listen itself.
    if (!refused.isEmpty()) {
        *error = refused;
        return false;
    }
    if (passed) {
        logLine(QStringLiteral("serving the socket the service manager passed"));
        return listenOn(*passed, error);
    }
    return listen(error);
}

bool HelperDaemon::listenOn(int fd, QString* error) {
    if (const QString problem = folderProblem(QFileInfo(config_.socket).absolutePath());
        !problem.isEmpty()) {
        *error = problem;
        return false;
    }
    // acceptActivated accepts until the queue is empty. On a blocking socket the last call would
    // hang the serving thread.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        *error = QStringLiteral("the passed socket cannot be made non-blocking");
        return false;
    }
    // Accepted here rather than by a local server, which would remove the socket's file when
    // it closes and leave the service manager's socket unreachable.
    activated_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(activated_, &QSocketNotifier::activated, this, &HelperDaemon::acceptActivated);
    return true;
}

void HelperDaemon::acceptPending() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) serve(socket);
}

void HelperDaemon::acceptActivated() {
    const int listening = int(activated_->socket());
    while (true) {
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // An interrupted call or a peer that gave up while queued says nothing about the next
            // one, so the loop goes on.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // EAGAIN is the normal end, an empty queue. Other errors are logged, and accepting
            // resumes at the notifier's next signal.
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                logLine(QStringLiteral("cannot accept a peer: %1").arg(qt_error_string(errno)));
            }
            return;
        }
        auto* socket = new QLocalSocket(this);
        // A descriptor the socket did not take is closed here, and the next peer gets its turn.
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void HelperDaemon::serve(QLocalSocket* socket) {
    struct ucred peer {};
    socklen_t length = sizeof(peer);
    const int fd = static_cast<int>(socket->socketDescriptor());
    // The kernel supplies these credentials, not the peer. `known` has to be tested first, since
    // after a failed call the zeroed structure would read as user id 0, which is root.
    const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0;
    const auto& allowed = config_.allowedUids;
    if (!known || std::find(allowed.begin(), allowed.end(), peer.uid) == allowed.end()) {
        logLine(QStringLiteral("refused peer with user id %1").arg(peer.uid));
        socket->abort();
        socket->deleteLater();
        return;
    }
    // One flag shared by session and connection: the connection turns it false when the peer goes,
    // and work begun for that peer can see it.
    auto open = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<QVNHelperProtocol> session =
        std::make_shared<HelperSession>(this, peer.pid, peer.uid, open);
    // Applies to peers served from now on, so a decorator has to be set before the first one
    // connects to cover them all.
    if (decorate_) session = decorate_(std::move(session));
    // Not stored: the connection is a child of the daemon, takes over the socket and deletes
    // itself on disconnect.
    new HelperConnection(socket, std::move(session), std::move(open), config_.limits, this);
}

// The daemon keeps ownership of the returned pointer. A failure is not remembered, so the next
// call tries the file again; `why` is written only on failure.
CoreLibrary* HelperDaemon::core(QString* why) {
    if (core_) return core_.get();
    core_ = CoreLibrary::load(config_.corePath, why);
    if (!core_) logLine(QStringLiteral("tunnel core refused: %1").arg(*why));
    return core_.get();
}

void HelperDaemon::setSessionDecorator(SessionDecorator decorate) {
    decorate_ = std::move(decorate);
}

}  // namespace kestro::tunnel
