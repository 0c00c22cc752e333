/*
 * Exchanges requests and replies with a helper over a local socket, on a thread of its own.
 * XpcConnection is the caller's side and posts work to XpcWorker, which holds the socket, the
 * queue of encoded frames and the map of requests awaiting a reply. A request is numbered, queued,
 * written once the socket path and then the peer pass the owner checks, and matched to its reply
 * by that number. Failures go through connectFailed before a connection is established and through
 * lost afterwards; between them they retry, fail the waiting requests or invalidate the
 * connection.
 */
#include "host/system/xpc_connection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>

namespace kestro::host {

namespace {

Q_LOGGING_CATEGORY(lcXpc, "kestro.host.xpc")

constexpr char kInvalidated[] = "The connection to the helper service was invalidated.";
constexpr char kInterrupted[] = "The connection to the helper service was interrupted.";
constexpr char kMalformed[] = "The helper service sent a malformed reply.";
constexpr auto kThreadStopLimit = std::chrono::seconds(2);
// With the default startLimit of 5 s, this pause allows at most about 50 attempts while a service
// comes up.
constexpr auto kRetryPause = std::chrono::milliseconds(100);

// An empty owner list matches nobody, so every socket is then refused.
bool trusted(uid_t owner, const std::vector<uid_t>& owners) {
    return std::find(owners.begin(), owners.end(), owner) != owners.end();
}

}  // namespace

// The first check that fails gives the reason. This looks only at the file system, before
// connecting; onConnected checks the process at the other end.
QString untrustedSocketReason(const QString& socketPath, const std::vector<uid_t>& trustedOwners) {
    const QByteArray path = QFile::encodeName(socketPath);
    const QByteArray folder = QFile::encodeName(QFileInfo(socketPath).absolutePath());
    struct stat socketStat {};
    // lstat does not follow a symbolic link, so a link that points to a socket fails the type
    // check below.
    if (::lstat(path.constData(), &socketStat) != 0) return QStringLiteral("no helper socket");
    if (!S_ISSOCK(socketStat.st_mode)) return QStringLiteral("helper path is not a socket");
    if (!trusted(socketStat.st_uid, trustedOwners)) {
        return QStringLiteral("helper socket has an unexpected owner");
    }
    struct stat folderStat {};
    if (::stat(folder.constData(), &folderStat) != 0) return QStringLiteral("no socket folder");
    if (!trusted(folderStat.st_uid, trustedOwners)) {
        return QStringLiteral("socket folder has an unexpected owner");
    }
    // Anyone who can write the folder could swap the socket.
    if ((folderStat.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return QStringLiteral("socket folder is writable by others");
    }
    return {};
}

// Owns the socket on the connection's thread; every member runs there.
class XpcWorker : public QObject {
public:
    explicit XpcWorker(XpcConnectionOptions options) : options_(std::move(options)) {}

    XpcConnection::Handler invalidationHandler;
    XpcConnection::Handler interruptionHandler;

    void send(HelperRequest request, std::function<void(HelperReply)> onReply,
              XpcConnection::ErrorHandler onError) {
        if (invalidated_) {
            onError(QString::fromLatin1(kInvalidated));
            return;
        }
        request.id = nextId_++;
        // Registered before any connection attempt, because connectToService can fail before it
        // returns and connectFailed gives up on retrying when nothing is pending.
        pending_.insert(request.id,
                        Pending{request.operation, std::move(onReply), std::move(onError)});
        outgoing_.push_back(encodeHelperFrame(encodeHelperRequest(request)));
        // While a socket is still connecting the frame just waits for onConnected to flush it.
        // During a retry pause there is no socket, so a new message connects at once and the timer
        // then finds nothing to do.
        if (socket_ && socket_->state() == QLocalSocket::ConnectedState) {
            flush();
        } else if (!socket_) {
            connectToService();
        }
    }

    void invalidate() { invalidateWith(QString::fromLatin1(kInvalidated)); }

    void shutdown() {
        // Destruction runs no handler: the owner is gone.
        invalidationHandler = nullptr;
        interruptionHandler = nullptr;
        // Set before the requests fail; their error callbacks do still run here, unlike the two
        // handlers.
        invalidated_ = true;
        failPending(QString::fromLatin1(kInvalidated));
        closeSocket();
    }

private:
    struct Pending {
        // A reply is decoded according to the operation it answers, so this is kept until then.
        HelperOperation operation;
        std::function<void(HelperReply)> onReply;
        XpcConnection::ErrorHandler onError;
    };

    void connectToService() {
        // Retries keep the deadline of the first attempt; restarting it each time would let them
        // go on without end.
        if (!retrying_) retryDeadline_ = QDeadlineTimer(options_.connectLimit);
        const QString reason = untrustedSocketReason(options_.socketPath, options_.trustedOwners);
        if (!reason.isEmpty()) {
            qCWarning(lcXpc) << "refusing helper socket:" << reason;
            connectFailed();
            return;
        }
        // A fresh reader drops a partial frame left over from the previous connection.
        reader_ = HelperFrameReader();
        socket_ = new QLocalSocket(this);
        connect(socket_, &QLocalSocket::connected, this, [this] { onConnected(); });
        connect(socket_, &QLocalSocket::readyRead, this, [this] { onReadyRead(); });
        connect(socket_, &QLocalSocket::disconnected, this, [this] { onLost(); });
        connect(socket_, &QLocalSocket::errorOccurred, this,
                [this](QLocalSocket::LocalSocketError) {
                    // An error on a connected socket is left to the disconnected signal.
                    if (socket_ && socket_->state() != QLocalSocket::ConnectedState) onLost();
                });
        connectTimer_ = new QTimer(this);
        connectTimer_->setSingleShot(true);
        connect(connectTimer_, &QTimer::timeout, this, [this] {
            if (socket_ && socket_->state() != QLocalSocket::ConnectedState) onLost();
        });
        connectTimer_->start(options_.connectLimit);
        socket_->connectToServer(options_.socketPath);
    }

    void onConnected() {
        if (connectTimer_) connectTimer_->stop();
        struct ucred peer {};
        socklen_t length = sizeof(peer);
        const int fd = static_cast<int>(socket_->socketDescriptor());
        // The kernel reports the user id of the peer process, which the file checks cannot show.
        // Nothing queued is written until this passes. The socket is closed before connectFailed,
        // since a retry connects only when socket_ is null.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
            !trusted(peer.uid, options_.trustedOwners)) {
            qCWarning(lcXpc) << "refusing helper peer with user id" << peer.uid;
            closeSocket();
            connectFailed();
            return;
        }
        established_ = true;
        retrying_ = false;
        startTried_ = false;
        awaitingStart_ = false;
        flush();
    }

    void flush() {
        // A frame leaves the queue once the socket has taken it, but its request stays in pending_
        // until the reply. If the connection drops in between, the request fails and is not sent
        // again, as the helper may already have acted on it.
        while (!outgoing_.empty()) {
            socket_->write(outgoing_.front());
            outgoing_.pop_front();
        }
        socket_->flush();
    }

    void onReadyRead() {
        if (!socket_) return;
        reader_.append(socket_->readAll());
        QString error;
        // One read may hold several frames or only part of one; the loop handles those the reader
        // can complete.
        while (auto payload = reader_.next(&error)) {
            const auto id = helperReplyId(*payload);
            const auto it = id ? pending_.find(*id) : pending_.end();
            if (it == pending_.end()) {
                qCWarning(lcXpc) << "dropping a reply that matches no request";
                continue;
            }
            // Taken out of the map before its callback runs, so a second reply with the same id is
            // dropped and a callback that releases the connection cannot make this request fail as
            // well.
            Pending pending = std::move(*it);
            pending_.erase(it);
            auto reply = decodeHelperReply(*payload, pending.operation);
            // A malformed reply fails its own request only. The connection stays open, and
            // hadReply_ is not set by it.
            if (!reply) {
                qCWarning(lcXpc) << "malformed helper reply:" << reply.error;
                pending.onError(QString::fromLatin1(kMalformed));
                continue;
            }
            hadReply_ = true;
            pending.onReply(std::move(*reply.value));
        }
        if (reader_.failed()) {
            qCWarning(lcXpc) << "broken helper stream:" << error;
            closeSocket();
            lost();
        }
    }

    void onLost() {
        if (!socket_) return;
        // Read first, because closeSocket clears the flag.
        const bool wasEstablished = established_;
        closeSocket();
        if (!wasEstablished) {
            connectFailed();
            return;
        }
        lost();
    }

    // The service went away after it had been reached.
    void lost() {
        // hadReply_ is never cleared, so after one decoded reply even a reconnection lost before
        // its first answer counts as an interruption.
        if (!hadReply_) {
            invalidateWith(QString::fromLatin1(kInvalidated));
            return;
        }
        failPending(QString::fromLatin1(kInterrupted));
        if (interruptionHandler) interruptionHandler();
    }

    void connectFailed() {
        // Example with the default limits: the first attempt to a service never reached fails,
        // startedService begins a start, and this branch retries every 100 ms for 5 s. After that
        // startTried_ blocks a second start and the connection is invalidated. A service that has
        // answered before skips the start and is retried below until connectLimit has passed.
        if (awaitingStart_ && !retryDeadline_.hasExpired() && !pending_.isEmpty()) {
            connectAfterPause();
            return;
        }
        awaitingStart_ = false;
        if (startedService()) return;
        if (!hadReply_) {
            invalidateWith(QString::fromLatin1(kInvalidated));
            return;
        }
        // A service that is being restarted: keep trying for a while, as launchd would start
        // it on demand; then these messages fail and the next one tries again.
        if (!retryDeadline_.hasExpired() && !pending_.isEmpty()) {
            retrying_ = true;
            QTimer::singleShot(kRetryPause, this, [this] {
                if (!socket_ && !invalidated_ && !pending_.isEmpty()) connectToService();
            });
            return;
        }
        // Lets the next message begin a new series of attempts with a full deadline.
        retrying_ = false;
        failPending(QString::fromLatin1(kInterrupted));
    }

    // A service this connection has not reached yet is started once; the attempt then keeps
    // trying while it comes up. One that answered before and is away is being restarted by
    // whoever stopped it.
    bool startedService() {
        if (!options_.startService || hadReply_ || startTried_ || pending_.isEmpty()) {
            return false;
        }
        // Set before the call, so a start that could not be begun is not tried again on the next
        // failure.
        startTried_ = true;
        if (!options_.startService()) return false;
        awaitingStart_ = true;
        retrying_ = true;
        // Replaces the connect deadline, which may be nearly used up, with the time allowed for
        // starting.
        retryDeadline_ = QDeadlineTimer(options_.startLimit);
        connectAfterPause();
        return true;
    }

    void connectAfterPause() {
        QTimer::singleShot(kRetryPause, this, [this] {
            if (!socket_ && !invalidated_ && !pending_.isEmpty()) connectToService();
        });
    }

    void invalidateWith(const QString& description) {
        if (invalidated_) return;
        // Set first, so a callback that leads back here returns at once. Waiting requests fail
        // before the invalidation handler runs.
        invalidated_ = true;
        closeSocket();
        failPending(description);
        if (auto handler = std::move(invalidationHandler)) handler();
        interruptionHandler = nullptr;
    }

    void failPending(const QString& description) {
        outgoing_.clear();
        // Moved out so that a callback which releases the connection, and so calls shutdown, finds
        // nothing left to fail twice.
        auto pending = std::move(pending_);
        pending_.clear();
        // In send order, so callers see failures as they would see replies.
        QList<quint32> ids = pending.keys();
        std::sort(ids.begin(), ids.end());
        for (const quint32 id : ids) pending[id].onError(description);
    }

    void closeSocket() {
        established_ = false;
        if (connectTimer_) {
            connectTimer_->deleteLater();
            connectTimer_ = nullptr;
        }
        if (!socket_) return;
        QLocalSocket* socket = socket_;
        socket_ = nullptr;
        // Disconnected before abort, which can emit disconnected at once and would report this
        // deliberate close as a loss. Deletion is deferred because this may run inside one of the
        // socket's own signals.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }

    const XpcConnectionOptions options_;
    QLocalSocket* socket_ = nullptr;
    QTimer* connectTimer_ = nullptr;
    HelperFrameReader reader_;
    QHash<quint32, Pending> pending_;
    std::deque<QByteArray> outgoing_;
    quint32 nextId_ = 1;
    bool established_ = false;
    bool hadReply_ = false;
    bool invalidated_ = false;
    bool retrying_ = false;
    bool startTried_ = false;
    bool awaitingStart_ = false;
    QDeadlineTimer retryDeadline_;
};

XpcConnection::XpcConnection(XpcConnectionOptions options)
    : options_(std::move(options)), thread_(std::make_unique<QThread>()) {
    thread_->setObjectName(QStringLiteral("helper-xpc"));
    // Created without a parent, since an object with one cannot be moved to another thread.
    worker_ = new XpcWorker(options_);
    worker_->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::finished, worker_, &QObject::deleteLater);
}

XpcConnection::~XpcConnection() {
    if (QThread::currentThread() == thread_.get()) {
        // Released from one of its own callbacks: the thread ends itself and is freed later.
        worker_->shutdown();
        // Given up by the pointer, because destroying a QThread that is still running ends the
        // program.
        QThread* thread = thread_.release();
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->quit();
        return;
    }
    if (thread_->isRunning()) {
        XpcWorker* worker = worker_;
        // Waits until the worker has shut down. From the worker's own thread this would deadlock,
        // hence the branch above.
        QMetaObject::invokeMethod(
            worker, [worker] { worker->shutdown(); }, Qt::BlockingQueuedConnection);
        thread_->quit();
        thread_->wait(
            static_cast<unsigned long>(std::chrono::milliseconds(kThreadStopLimit).count()));
    } else {
        // A thread that is not running has no event loop to carry out a deferred deletion.
        delete worker_;
    }
}

void XpcConnection::setInvalidationHandler(Handler handler) {
    // Written directly, without a queued call or a lock, so the worker's thread must not be
    // running yet.
    worker_->invalidationHandler = std::move(handler);
}

void XpcConnection::setInterruptionHandler(Handler handler) {
    worker_->interruptionHandler = std::move(handler);
}

void XpcConnection::resume() {
    // Messages sent earlier wait in the worker's event queue and are handled once the thread
    // starts.
    if (!thread_->isRunning()) thread_->start();
}

void XpcConnection::invalidate() {
    XpcWorker* worker = worker_;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->invalidate(); }, Qt::QueuedConnection);
}

void XpcConnection::send(HelperRequest request, std::function<void(HelperReply)> onReply,
                         ErrorHandler onError) {
    XpcWorker* worker = worker_;
    // Queued even when called on the connection's own thread, so no callback runs inside send.
    QMetaObject::invokeMethod(
        worker,
        [worker, request = std::move(request), onReply = std::move(onReply),
         onError = std::move(onError)]() mutable {
            worker->send(std::move(request), std::move(onReply), std::move(onError));
        },
        Qt::QueuedConnection);
}

std::shared_ptr<QVNHelperProtocol> XpcConnection::remoteObjectProxy(ErrorHandler errorHandler) {
    // Shared by all messages of one proxy: if three are waiting when the service is lost, three
    // failures arrive and the handler runs for the first. The flag is atomic because a failure is
    // reported on the calling thread when the connection is already gone, and otherwise on the
    // connection's thread.
    struct Once {
        std::atomic<bool> fired{false};
        ErrorHandler handler;
    };
    auto once = std::make_shared<Once>();
    once->handler = std::move(errorHandler);
    // Weak, so a proxy that is kept around does not keep the connection alive.
    std::weak_ptr<XpcConnection> weak = weak_from_this();
    return std::make_shared<HelperRequestSender>(
        [weak, once](HelperRequest request, std::function<void(HelperReply)> onReply) {
            const auto fail = [once](const QString& description) {
                if (!once->fired.exchange(true) && once->handler) once->handler(description);
            };
            auto connection = weak.lock();
            if (!connection) {
                fail(QString::fromLatin1(kInvalidated));
                return;
            }
            connection->send(std::move(request), std::move(onReply), fail);
        });
}

}  // namespace kestro::host
