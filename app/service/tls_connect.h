#pragma once

#include "app/core/base/result.h"
#include "app/service/delete_later.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QSslSocket;

namespace kestro::service {

// Why opening a connection failed.
enum class SocketFailure {
    Lookup,    // the name gave no address
    Connect,   // the operating system refused or failed the TCP connect (`osError` says why)
    Tls,       // the handshake or the certificate check failed
    TimedOut,  // a wait passed its limit
    Closed,    // the peer closed the connection before it was set up
};

// A failed connection attempt: the kind, a message for people and logs ("Connection failed"
// for a failed TCP connect), and the operating system's error number where it gave one.
struct SocketError {
    SocketFailure kind = SocketFailure::Connect;
    QString message;
    int osError = 0;
};

// A socket owned by its caller; freed on the event loop.
using OwnedSslSocket = std::unique_ptr<QSslSocket, DeleteLater>;
using SocketResult = core::Result<OwnedSslSocket, SocketError>;
using TlsStartResult = core::Result<void, SocketError>;

struct TlsConnectOptions {
    // Where the TCP connection goes: an address or a name to look up.
    QString host;
    quint16 port = 0;
    // Sent as the server name of the handshake; the certificate must be valid for it. The
    // host when empty.
    QString serverName;
    // The limit of the TCP connect (the lookup included).
    std::chrono::milliseconds limit{3000};
    // The limit of the handshake; `limit` when none.
    std::optional<std::chrono::milliseconds> handshakeLimit;
};

// Opens a TCP connection to `host` and `port` within `limit`. The socket is connected and not
// yet encrypted.
QCoro::Task<SocketResult> connectSocket(QString host, quint16 port,
                                        std::chrono::milliseconds limit);

// Sets up TLS over a connected socket with `serverName` as the server name, verifying the
// peer's certificate for that name against the process's trust store, within `limit`.
QCoro::Task<TlsStartResult> startTls(QSslSocket& socket, QString serverName,
                                     std::chrono::milliseconds limit);

// A TCP connection plus a verified TLS session, each within its limit.
QCoro::Task<SocketResult> connectTls(TlsConnectOptions options);

// Writes `request` and reads everything the peer sends until it closes the connection, within
// `limit`; more than `maxBytes` fails the read.
QCoro::Task<core::Result<QByteArray, SocketError>> exchangeUntilClosed(
    QSslSocket& socket, QByteArray request, std::chrono::milliseconds limit,
    qsizetype maxBytes = 1 << 20);

}  // namespace kestro::service
