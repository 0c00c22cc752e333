/*
 * Opens TCP connections, turns them into verified TLS connections and exchanges one request for an
 * answer that ends when the peer closes. connectTls() runs connectSocket(), which resolves the
 * host, connects a raw descriptor and hands it to a QSslSocket, and then startTls(). The waits
 * share one pattern: event handlers and a one-shot timer hold the same completion, and the code
 * counts on the first complete() deciding. Timers and handlers need the thread's event loop to
 * run. Expected failures are returned as SocketError values.
 */
#include "app/service/tls_connect.h"

#include "engine/async_completion.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestro::service {

namespace {

using std::chrono::milliseconds;

using AddressResult = core::Result<QHostAddress, SocketError>;

// Sets ETIMEDOUT itself, because the timer and not the operating system ended the wait.
SocketError tlsConnectTimedOut(QString message) {
    return SocketError{SocketFailure::TimedOut, std::move(message), ETIMEDOUT};
}

SocketError tlsConnectFailed(int osError) {
    return SocketError{SocketFailure::Connect, QStringLiteral("Connection failed"), osError};
}

// Fires `completion` with `value` after `limit`; the timer dies with the returned pointer.
template <typename T>
std::unique_ptr<QTimer> tlsConnectDeadline(const engine::AsyncCompletion<T>& completion,
                                           milliseconds limit, T value) {
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    // The handler owns copies of the completion and the value, so it refers to nothing in the
    // caller's frame. Callers must keep the returned pointer until their wait is over, since
    // destroying the timer cancels the time limit.
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(),
                     [completion, value]() mutable { completion.complete(std::move(value)); });
    // A limit used up already becomes 0, which fires on the next pass of the event loop.
    timer->start(std::max<milliseconds>(limit, milliseconds(0)));
    return timer;
}

// With a limit of 5000 ms, 1200 ms spent leaves 3800; 6000 ms spent leaves 0, not a negative time.
milliseconds tlsConnectRemaining(const QElapsedTimer& clock, milliseconds limit) {
    return std::max<milliseconds>(limit - milliseconds(clock.elapsed()), milliseconds(0));
}

// The host's address: as written when it is one, else its first looked-up address (IPv4 first).
QCoro::Task<AddressResult> resolveTlsConnectHost(QString host, milliseconds limit) {
    if (QHostAddress literal; literal.setAddress(host)) co_return literal;
    engine::AsyncCompletion<AddressResult> found;
    // Ties the callback to this call: once the object is destroyed on return, a late lookup result
    // is no longer delivered.
    QObject context;
    const int lookupId = QHostInfo::lookupHost(host, &context, [found](const QHostInfo& info) {
        const QList<QHostAddress> addresses = info.addresses();
        // A lookup may end without an error and still list nothing, so both are tested before
        // first() is used below.
        if (info.error() != QHostInfo::NoError || addresses.isEmpty()) {
            found.complete(SocketError{SocketFailure::Lookup, info.errorString(), 0});
            return;
        }
        for (const QHostAddress& address : addresses) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                found.complete(address);
                return;
            }
        }
        found.complete(addresses.first());
    });
    const auto deadline = tlsConnectDeadline<AddressResult>(
        found, limit, tlsConnectTimedOut(QStringLiteral("Host lookup timed out")));
    AddressResult result = co_await found;
    // After a time-out the lookup may still be running and its result is no longer wanted.
    if (!result.ok()) QHostInfo::abortHostLookup(lookupId);
    co_return result;
}

// Fills `storage` with the socket address of `address` and `port`; its length, 0 when the
// address is neither IPv4 nor IPv6.
socklen_t tlsConnectSocketAddress(const QHostAddress& address, quint16 port,
                                  sockaddr_storage& storage) {
    // Fields not set below, such as the IPv6 flow information and scope, must be zero for the
    // system call.
    std::memset(&storage, 0, sizeof storage);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        // toIPv4Address() gives a number in host order, hence the conversion; the IPv6 bytes below
        // are in network order already and are copied as they are.
        v4.sin_addr.s_addr = htonl(address.toIPv4Address());
        return sizeof v4;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&v6.sin6_addr, bytes.c, sizeof bytes.c);
        if (const QString scope = address.scopeId(); !scope.isEmpty()) {
            bool numeric = false;
            const uint index = scope.toUInt(&numeric);
            // A scope is an interface number or name: "fe80::1%2" gives 2, while "%eth0" is looked
            // up and gives 0 when no such interface exists.
            v6.sin6_scope_id = numeric ? index : if_nametoindex(scope.toLocal8Bit().constData());
        }
        return sizeof v6;
    }
    return 0;
}

// The pending error of a socket whose connect has finished, 0 when it connected.
int tlsConnectPendingError(int descriptor) {
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so ask once and keep the result. If the query itself fails,
    // its own error number stands in.
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

// Connects a non-blocking socket; the descriptor of the connected socket, or the failure (the
// descriptor is closed then). The operating system's own connect keeps its error number.
QCoro::Task<core::Result<int, SocketError>> connectTlsDescriptor(QHostAddress address, quint16 port,
                                                                 milliseconds limit) {
    sockaddr_storage storage{};
    const socklen_t length = tlsConnectSocketAddress(address, port, storage);
    // Tested before a socket is opened, so there is nothing to close on this way out.
    if (length == 0) co_return tlsConnectFailed(EAFNOSUPPORT);
    const int descriptor =
        ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) co_return tlsConnectFailed(errno);
    // A non-blocking connect can succeed at once; there is nothing to wait for then.
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&storage), length) == 0) {
        co_return descriptor;
    }
    if (errno != EINPROGRESS) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        ::close(descriptor);
        co_return tlsConnectFailed(error);
    }
    engine::AsyncCompletion<bool> finished;
    // The descriptor becomes writable when the connect ends, whether it worked or not, which is
    // why the pending error is read after the wait.
    QSocketNotifier notifier(descriptor, QSocketNotifier::Write);
    QObject::connect(&notifier, &QSocketNotifier::activated, &notifier,
                     [finished] { finished.complete(true); });
    const auto deadline = tlsConnectDeadline(finished, limit, false);
    const bool writable = co_await finished;
    // Stops watching before the descriptor can be closed: its number may be given to another file
    // soon after.
    notifier.setEnabled(false);
    if (!writable) {
        ::close(descriptor);
        co_return tlsConnectTimedOut(QStringLiteral("Connection timed out"));
    }
    if (const int error = tlsConnectPendingError(descriptor); error != 0) {
        ::close(descriptor);
        co_return tlsConnectFailed(error);
    }
    // From here the caller owns the descriptor and must close it or pass it on.
    co_return descriptor;
}

// Joins all certificate errors with "; ", as one handshake can report several; the socket's own
// text serves when there are none.
QString tlsConnectErrorText(const QList<QSslError>& errors, const QString& fallback) {
    QStringList texts;
    for (const QSslError& error : errors) texts << error.errorString();
    return texts.isEmpty() ? fallback : texts.join(QStringLiteral("; "));
}

}  // namespace

QCoro::Task<SocketResult> connectSocket(QString host, quint16 port, milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    AddressResult address = co_await resolveTlsConnectHost(host, limit);
    if (!address.ok()) co_return address.error();
    // Lookup and connect share one limit: of 10 s, a lookup of 3 s leaves 7 s for the connect.
    const milliseconds remaining = tlsConnectRemaining(clock, limit);
    auto descriptor = co_await connectTlsDescriptor(address.value(), port, remaining);
    if (!descriptor.ok()) co_return descriptor.error();
    OwnedSslSocket socket(new QSslSocket);
    // Once accepted, the descriptor belongs to the QSslSocket, which closes it. When it is refused
    // it is still ours and has to be closed here.
    if (!socket->setSocketDescriptor(descriptor.value(), QAbstractSocket::ConnectedState)) {
        ::close(descriptor.value());
        co_return SocketError{SocketFailure::Connect, socket->errorString(), 0};
    }
    co_return socket;
}

// Works on a socket the caller owns and must already have connected. The handlers hang on a local
// context object, so they are gone on return and a later exchange can attach its own.
QCoro::Task<TlsStartResult> startTls(QSslSocket& socket, QString serverName, milliseconds limit) {
    engine::AsyncCompletion<TlsStartResult> done;
    QObject context;
    auto sslErrors = std::make_shared<QList<QSslError>>();
    // Turns null if the socket is destroyed during the wait; handlers and clean-up test it before
    // touching the socket.
    QPointer<QSslSocket> guard(&socket);
    QObject::connect(&socket, &QSslSocket::encrypted, &context, [done] { done.complete({}); });
    // Only keeps the errors for the message. Nothing here ignores them, so a certificate that
    // fails verification ends the handshake and the error handler below reports the stored texts.
    QObject::connect(&socket, &QSslSocket::sslErrors, &context,
                     [sslErrors](const QList<QSslError>& errors) { *sslErrors = errors; });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &context,
                     [done, sslErrors, guard](QAbstractSocket::SocketError error) {
                         const QString text = guard ? guard->errorString() : QString();
                         if (error == QAbstractSocket::RemoteHostClosedError) {
                             done.complete(SocketError{SocketFailure::Closed, text, 0});
                         } else {
                             done.complete(SocketError{SocketFailure::Tls,
                                                       tlsConnectErrorText(*sslErrors, text), 0});
                         }
                     });
    // Covers a connection that ends without an error signal; without it the wait would last until
    // the deadline.
    QObject::connect(&socket, &QAbstractSocket::disconnected, &context, [done] {
        done.complete(SocketError{SocketFailure::Closed,
                                  QStringLiteral("Connection closed during the handshake"), 0});
    });
    const auto deadline = tlsConnectDeadline<TlsStartResult>(
        done, limit, tlsConnectTimedOut(QStringLiteral("TLS handshake timed out")));
    // Mode and name must be set before the handshake starts. The certificate is checked against
    // this name, which may differ from the host connected to.
    socket.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket.setPeerVerifyName(serverName);
    socket.startClientEncryption();
    TlsStartResult result = co_await done;
    // A time-out leaves the handshake running, so the connection is dropped here. The result is
    // already taken, and signals raised by abort() cannot change it.
    if (!result.ok() && guard) guard->abort();
    co_return result;
}

QCoro::Task<SocketResult> connectTls(TlsConnectOptions options) {
    SocketResult socket = co_await connectSocket(options.host, options.port, options.limit);
    if (!socket.ok()) co_return socket;
    // An own server name allows connecting to a bare address while verifying the certificate for a
    // host name.
    const QString serverName = options.serverName.isEmpty() ? options.host : options.serverName;
    // The handshake has its own time: with a limit of 10 s and no handshake limit, the whole call
    // can take up to 20 s.
    const milliseconds handshakeLimit = options.handshakeLimit.value_or(options.limit);
    // The local result keeps owning the socket during the handshake, so this reference stays
    // valid; on failure the socket goes with it.
    QSslSocket& connected = *socket.value();
    TlsStartResult started = co_await startTls(connected, serverName, handshakeLimit);
    if (!started.ok()) co_return started.error();
    co_return socket;
}

// Meant for answers whose end is marked by the peer closing the connection. The limit covers the
// whole exchange, not each read, and a time-out returns no partial data. The caller keeps the
// socket.
QCoro::Task<core::Result<QByteArray, SocketError>> exchangeUntilClosed(QSslSocket& socket,
                                                                       QByteArray request,
                                                                       milliseconds limit,
                                                                       qsizetype maxBytes) {
    using ReadResult = core::Result<QByteArray, SocketError>;
    engine::AsyncCompletion<ReadResult> done;
    QObject context;
    auto received = std::make_shared<QByteArray>();
    QPointer<QSslSocket> guard(&socket);
    const auto takeAvailable = [received, guard, done, maxBytes] {
        if (!guard) return;
        received->append(guard->readAll());
        // An answer of exactly maxBytes is accepted; one byte more fails.
        if (received->size() > maxBytes) {
            done.complete(
                SocketError{SocketFailure::Closed, QStringLiteral("Answer too large"), 0});
        }
    };
    const auto finish = [received, done, takeAvailable] {
        // Bytes may still be buffered when the connection ends, so they are collected before
        // completing. If they exceed the maximum, the error is set first and has to win over the
        // complete() that follows.
        takeAvailable();
        done.complete(*received);
    };
    QObject::connect(&socket, &QIODevice::readyRead, &context, takeAvailable);
    QObject::connect(&socket, &QAbstractSocket::disconnected, &context, finish);
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &context,
                     [done, guard, finish](QAbstractSocket::SocketError error) {
                         // A close by the peer is the normal end here, unlike in startTls(), where
                         // it is a failure. Other errors discard what was received.
                         if (error == QAbstractSocket::RemoteHostClosedError) {
                             finish();
                             return;
                         }
                         done.complete(SocketError{SocketFailure::Closed,
                                                   guard ? guard->errorString() : QString(), 0});
                     });
    const auto deadline = tlsConnectDeadline<ReadResult>(
        done, limit, tlsConnectTimedOut(QStringLiteral("Read timed out")));
    // A socket that is closed already sends no further disconnected signal, so without this test
    // the call would wait for the deadline.
    if (socket.state() != QAbstractSocket::ConnectedState) {
        done.complete(SocketError{SocketFailure::Closed, QStringLiteral("Not connected"), 0});
    } else {
        // Only queues the bytes; the event loop sends them during the wait below.
        socket.write(request);
    }
    ReadResult result = co_await done;
    co_return result;
}

}  // namespace kestro::service
