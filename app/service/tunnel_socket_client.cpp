/*
 * Carries one request over a TCP connection: it connects, writes the scrambled message, gathers
 * bytes until the server closes, and decodes them into a result. The calls go in the order
 * connectTunnel, sendOverTunnel, waitForOutcome. The timer, socket errors, the size cap and the
 * decoder all try to complete the same outcome, and whichever comes first settles the request.
 * Decoding runs on the calling thread or on a worker, depending on the answer's size and on free
 * slots.
 */
#include "app/service/tunnel_socket_client.h"

#include "app/service/decrypt_semaphore.h"

#include <QCoroFuture>
#include <QTcpSocket>
#include <QtConcurrent>

namespace kestro::service {

namespace {

const QString kSocketError = QStringLiteral("SocketException");

TunnelResult processingFailure(const QString& detail) {
    QString message = QStringLiteral("Processing the answer failed");
    if (!detail.isEmpty()) message += QStringLiteral(": ") + detail;
    return TunnelResult::failure(tunnel_code::kStream, message, QStringLiteral("DecodeException"));
}

// A decoding that throws (out of memory, say) is a failure to process the answer, never
// an exception out of the request.
TunnelResult decodeOrFailure(const TunnelDecoder& decode, QByteArray bytes) {
    try {
        return decode(std::move(bytes));
    } catch (const std::exception& error) {
        return processingFailure(QString::fromUtf8(error.what()));
    } catch (...) {
        return processingFailure({});
    }
}

QCoro::Task<TunnelResult> decodeOnWorker(QByteArray bytes, TunnelDecoder decode) {
    // The worker takes the only reference to the bytes, so they are de-scrambled in place.
    // Held in a local: g++ 12 destroys an awaited temporary future twice.
    QFuture<TunnelResult> decoding =
        QtConcurrent::run([bytes = std::move(bytes), decode = std::move(decode)]() mutable {
            // Exceptions become results on the worker itself, so the awaiting side receives a
            // plain TunnelResult.
            return decodeOrFailure(decode, std::move(bytes));
        });
    TunnelResult result = co_await core::takeWhenFinished(std::move(decoding));
    co_return result;
}

// Nobody awaits this coroutine: whatever happens, it must set the outcome the request
// waits for.
QCoro::Task<> finishWithDecoding(core::AsyncCompletion<TunnelResult> outcome, QByteArray bytes,
                                 std::optional<std::chrono::milliseconds> limit) {
    TunnelResult result;
    // Exceptions from the decoder are already results by now; this guards the steps around it,
    // such as waiting for a slot or starting the worker.
    try {
        result = co_await decodeTunnelResponse(std::move(bytes), limit);
    } catch (const std::exception& error) {
        result = processingFailure(QString::fromUtf8(error.what()));
    } catch (...) {
        result = processingFailure({});
    }
    outcome.complete(std::move(result));
}

}  // namespace

QCoro::Task<TunnelResult> decodeTunnelResponse(QByteArray bytes,
                                               std::optional<std::chrono::milliseconds> limit,
                                               TunnelDecoder decode) {
    // Three size bands: up to 65536 bytes decode right here; below 524288 a free slot is tried
    // without waiting, and if there is none the bytes are decoded here too; larger answers wait
    // for a slot. With all slots taken, 100000 bytes block the calling thread briefly, while
    // 600000 bytes wait up to the limit and then fail with kDecryptQueue.
    const qsizetype size = bytes.size();
    if (size <= kInlineDecodeBytes) co_return decodeOrFailure(decode, std::move(bytes));
    auto& semaphore = DecryptSemaphore::instance();
    if (size < kQueuedDecodeBytes) {
        if (!semaphore.tryAcquireSlot()) co_return decodeOrFailure(decode, std::move(bytes));
    } else {
        const bool acquired = co_await semaphore.acquireSlot(limit);
        if (!acquired) {
            co_return TunnelResult::failure(tunnel_code::kDecryptQueue,
                                            QStringLiteral("Decrypt queue timeout"),
                                            QStringLiteral("TimeoutException"));
        }
    }
    // Both ways to this line have already taken a slot. The holder sits in the coroutine frame, so
    // it outlives the wait for the worker.
    const DecryptSemaphore::HeldSlot held(semaphore);
    TunnelResult result = co_await decodeOnWorker(std::move(bytes), std::move(decode));
    co_return result;
}

TunnelSocketClient::TunnelSocketClient(QString host, quint16 port,
                                       std::optional<std::chrono::milliseconds> limit,
                                       qsizetype maxAnswerBytes, QObject* parent)
    : QObject(parent),
      host_(std::move(host)),
      port_(port),
      limit_(limit),
      maxAnswerBytes_(maxAnswerBytes) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (setOutcome(TunnelResult::failure(tunnel_code::kTimeout,
                                             QStringLiteral("Connection timeout"),
                                             QStringLiteral("TimeoutException")))) {
            close();
        }
    });
    // The clock starts at construction, so one limit covers connecting, sending and receiving
    // together. Without a limit the timer never runs.
    if (limit_) timer_.start(*limit_);
}

TunnelSocketClient::~TunnelSocketClient() { close(); }

bool TunnelSocketClient::setOutcome(TunnelResult result) {
    const bool first = outcome_.complete(std::move(result));
    // Wakes a connectTunnel still waiting for the connection, which a time-out or connect error
    // would otherwise leave suspended. Once connected, connected_ already holds true and this has
    // no effect.
    if (first) connected_.complete(false);
    return first;
}

QCoro::Task<> TunnelSocketClient::connectTunnel() {
    // The timer may have fired between construction and this call.
    if (hasOutcome()) co_return;
    auto* socket = new QTcpSocket(this);
    socket_ = socket;
    connect(socket, &QTcpSocket::connected, this, [this] {
        isConnected_ = true;
        connected_.complete(true);
    });
    connect(socket, &QAbstractSocket::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError error) {
                // The server's close ends the answer; disconnected follows.
                if (isConnected_ && error == QAbstractSocket::RemoteHostClosedError) return;
                setOutcome(TunnelResult::failure(
                    isConnected_ ? tunnel_code::kStream : tunnel_code::kConnect,
                    socket->errorString(), kSocketError));
                close();
            });
    socket->connectToHost(host_, port_);
    // The client may be deleted while the coroutine is suspended, so this guard is checked before
    // members are used again.
    QPointer<TunnelSocketClient> self(this);
    const bool connected = co_await connected_;
    if (!self) co_return;
    if (!connected || hasOutcome()) close();
}

void TunnelSocketClient::sendOverTunnel(const QByteArray& message) {
    if (hasOutcome() || !socket_) return;
    QTcpSocket* socket = socket_;
    // The handlers are attached before the write, so no part of the reply or the close is missed.
    connect(socket, &QIODevice::readyRead, this, [this, socket] {
        buffer_ += socket->readAll();
        if (buffer_.size() > maxAnswerBytes_) {
            setOutcome(TunnelResult::failure(tunnel_code::kStream,
                                             QStringLiteral("Answer exceeds 64 MiB"),
                                             QStringLiteral("StreamException")));
            close();
        }
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        buffer_ += socket->readAll();
        onTunnelClosed();
    });
    const QByteArray scrambled = scrambleRequest(message);
    // QTcpSocket buffers writes: a full count means the bytes were queued, not that the server has
    // them. Later network trouble arrives through errorOccurred.
    if (socket->write(scrambled) != scrambled.size()) {
        setOutcome(TunnelResult::failure(tunnel_code::kSend, socket->errorString(), kSocketError));
        close();
    }
}

void TunnelSocketClient::onTunnelClosed() {
    timer_.stop();
    close();
    if (hasOutcome()) return;
    if (buffer_.isEmpty()) {
        setOutcome(TunnelResult::failure(tunnel_code::kEmpty, QStringLiteral("Empty response"),
                                         QStringLiteral("EmptyResponse")));
        return;
    }
    // Decoding is bounded only by the slot wait: the timer has stopped.
    finishWithDecoding(outcome_, std::exchange(buffer_, {}), limit_);
}

QCoro::Task<TunnelResult> TunnelSocketClient::waitForOutcome() {
    // The copy lives in this coroutine's frame and shares the state that setOutcome completes, so
    // the wait does not lean on the client's member.
    auto outcome = outcome_;
    co_return co_await outcome;
}

void TunnelSocketClient::close() {
    timer_.stop();
    if (QTcpSocket* socket = socket_) {
        // Clearing the pointer first makes a nested or repeated close() harmless. Our handlers are
        // disconnected before abort(), which can emit disconnected and would otherwise run
        // onTunnelClosed. deleteLater is needed because close() may be running inside one of the
        // socket's own signals.
        socket_.clear();
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

}  // namespace kestro::service
