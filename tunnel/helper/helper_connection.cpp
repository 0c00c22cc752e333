/*
 * Cuts a peer's byte stream into frames, dispatches the decoded requests to its session and writes
 * the replies back. readFrames takes one chunk per turn and queues itself again while bytes wait;
 * send may run at once or much later, when a session answers. Failures go through drop, whose
 * abort leads to the disconnected handler and deferred deletion.
 */
#include "tunnel/helper/helper_connection.h"

#include <QLocalSocket>

#include <cstdio>

namespace kestro::tunnel {

namespace {
// What is read from the socket at a time; the rest waits in the system's buffer, so a peer
// that sends faster than it is served is slowed down instead of held in memory.
constexpr qint64 kReadChunk = 64 << 10;
// Length of the prefix before a payload, needed to count whole frames in unframed_.
constexpr qint64 kFrameHeader = 4;

void logConnection(const QString& text) {
    std::fprintf(stderr, "kestro-helper: %s\n", qPrintable(text));
}
}  // namespace

HelperConnection::HelperConnection(QLocalSocket* socket,
                                   std::shared_ptr<host::QVNHelperProtocol> session,
                                   std::shared_ptr<std::atomic<bool>> open,
                                   const HelperLimits& limits, QObject* parent)
    : QObject(parent),
      socket_(socket),
      session_(std::move(session)),
      open_(std::move(open)),
      limits_(limits) {
    socket->setParent(this);
    socket->setReadBufferSize(kReadChunk);
    frameLimit_.setSingleShot(true);
    connect(&frameLimit_, &QTimer::timeout, this,
            [this] { drop(QStringLiteral("a request frame did not arrive whole in time")); });
    connect(socket, &QLocalSocket::readyRead, this, &HelperConnection::readFrames);
    // Deletion is deferred because this can fire inside readFrames or send, which still have to
    // return.
    connect(socket, &QLocalSocket::disconnected, this, [this] {
        open_->store(false);
        frameLimit_.stop();
        deleteLater();
    });
    // Bytes that came with the connection, before anyone listened.
    if (socket->bytesAvailable() > 0) readFrames();
}

// Covers destruction by the parent, when no disconnect was handled.
HelperConnection::~HelperConnection() { open_->store(false); }

void HelperConnection::readFrames() {
    if (!socket_ || socket_->state() != QLocalSocket::ConnectedState) return;
    const QByteArray bytes = socket_->read(kReadChunk);
    // A 10-byte payload takes 14 bytes on the wire: after 6 arrive the count is 6, after the other
    // 8 it is 14, and the finished frame brings it to 0.
    unframed_ += bytes.size();
    reader_.append(bytes);
    bool completed = false;
    QString error;
    // The state is tested again each round, since answering a request can drop the peer.
    while (socket_ && socket_->state() == QLocalSocket::ConnectedState) {
        const auto payload = reader_.next(&error);
        if (!payload) break;
        unframed_ -= kFrameHeader + payload->size();
        completed = true;
        auto request = host::decodeHelperRequest(*payload);
        if (!request) {
            logConnection(QStringLiteral("malformed request: %1").arg(request.error));
            // The frame itself was whole, so the stream is still in step and the next one can be
            // read.
            continue;
        }
        // The reply may come after this connection is deleted; the guarded pointer then turns it
        // into nothing.
        QPointer<HelperConnection> self(this);
        host::dispatchHelperRequest(*session_, *request.value, [self](host::HelperReply reply) {
            if (self) self->send(reply);
        });
    }
    if (reader_.failed()) return drop(QStringLiteral("broken stream: %1").arg(error));
    if (unframed_ <= 0) {
        frameLimit_.stop();
    } else if (completed || !frameLimit_.isActive()) {
        frameLimit_.start(limits_.frame);  // each frame gets the whole limit
    }
    // More may be waiting than one chunk.
    if (socket_ && socket_->bytesAvailable() > 0) {
        // Queued rather than looped, so other peers get their turn between chunks.
        QMetaObject::invokeMethod(this, &HelperConnection::readFrames, Qt::QueuedConnection);
    }
}

void HelperConnection::send(const host::HelperReply& reply) {
    if (!socket_ || socket_->state() != QLocalSocket::ConnectedState) return;
    const QByteArray frame = host::encodeHelperFrame(host::encodeHelperReply(reply));
    // The new frame counts too: with 900 bytes unsent and a limit of 1000, a 101-byte frame drops
    // the peer.
    if (socket_->bytesToWrite() + frame.size() > limits_.unreadReplyBytes) {
        return drop(QStringLiteral("the peer leaves its replies unread"));
    }
    socket_->write(frame);
    socket_->flush();
}

void HelperConnection::drop(const QString& why) {
    if (!socket_ || socket_->state() == QLocalSocket::UnconnectedState) return;
    logConnection(QStringLiteral("dropping a peer: %1").arg(why));
    socket_->abort();
}

}  // namespace kestro::tunnel
