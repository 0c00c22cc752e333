#pragma once

#include "app/core/base/async.h"
#include "app/service/tunnel_codec.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class QTcpSocket;

namespace kestro::service {

// One message over the own transport: one connection, one scrambled write, and every byte
// the server sends until it closes. The first outcome wins; later ones are dropped.
class TunnelSocketClient : public QObject {
    Q_OBJECT
public:
    TunnelSocketClient(QString host, quint16 port, std::optional<std::chrono::milliseconds> limit,
                       qsizetype maxAnswerBytes = kMaxTunnelAnswerBytes, QObject* parent = nullptr);
    ~TunnelSocketClient() override;

    // Opens the connection; on failure (or a time-out meanwhile) the outcome is set.
    QCoro::Task<> connectTunnel();
    // Listens for the answer and writes the message (UTF-8 JSON), scrambled, in one piece.
    void sendOverTunnel(const QByteArray& message);
    // The outcome, once there is one.
    QCoro::Task<TunnelResult> waitForOutcome();
    // Destroys the socket and cancels the timer.
    void close();

    [[nodiscard]] bool hasOutcome() const { return outcome_.isDone(); }

private:
    bool setOutcome(TunnelResult result);
    void onTunnelClosed();

    QString host_;
    quint16 port_;
    std::optional<std::chrono::milliseconds> limit_;
    qsizetype maxAnswerBytes_;
    core::AsyncCompletion<TunnelResult> outcome_;
    core::AsyncCompletion<bool> connected_;
    QPointer<QTcpSocket> socket_;
    QTimer timer_;
    QByteArray buffer_;
    bool isConnected_ = false;
};

// De-scrambles and decodes an answer: small ones here, large ones on a worker thread within
// the decoding slots (a slot wait past `limit` gives "6008").
// `decode` is the decoding itself (tests replace it).
using TunnelDecoder = std::function<TunnelResult(QByteArray)>;
QCoro::Task<TunnelResult> decodeTunnelResponse(QByteArray bytes,
                                               std::optional<std::chrono::milliseconds> limit,
                                               TunnelDecoder decode = decodeTunnelResult);

// Answers up to this size are decoded on the calling thread.
inline constexpr qsizetype kInlineDecodeBytes = 65536;
// From this size on an answer always waits for a worker slot.
inline constexpr qsizetype kQueuedDecodeBytes = 524288;

}  // namespace kestro::service
