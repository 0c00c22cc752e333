/*
 * Asks a STUN server over UDP which address and port it sees the client's packets come from.
 * stunQuery() turns the host into one address and runs stunAttempt() on it until an answer comes
 * or the retries are used up; each attempt has its own socket, transaction id and time limit.
 * Building and parsing messages are pure functions without input or output. Ids and jitter are
 * drawn from the client's random source, so a caller can fix them, and failures on these paths
 * come back as StunFailure values.
 */
#include "app/service/stun_client.h"

#include "app/core/base/async.h"
#include "app/core/base/signal_or_gone.h"

#include <QDeadlineTimer>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QUdpSocket>
#include <QtEndian>

#include <algorithm>
#include <memory>

namespace kestro::service {

namespace {

constexpr quint16 kBindingRequest = 0x0001;
// The success type 0x0101 is compared as two separate bytes, high byte first.
constexpr quint8 kSuccessHigh = 0x01;
constexpr quint8 kSuccessLow = 0x01;
constexpr quint32 kMagicCookie = 0x2112A442;
constexpr quint16 kXorMappedAddress = 0x0020;
constexpr quint8 kFamilyIpv4 = 0x01;
constexpr quint8 kFamilyIpv6 = 0x02;
constexpr int kHeaderSize = 20;
constexpr int kAttributeHeaderSize = 4;
// One unused byte, one of family, two of port and four of address; the IPv6 form has 16 address
// bytes and so 20 in all.
constexpr int kIpv4ValueSize = 8;
constexpr int kIpv6ValueSize = 20;
constexpr quint32 kByteValues = 256;

const QString kTimeoutMessage = QStringLiteral("Timeout");
const QString kResolveMessage = QStringLiteral("Could not resolve STUN server ");

quint16 readU16(const uchar* data) { return qFromBigEndian<quint16>(data); }

// The callback captures its own copy of the completion, so a late answer does not reach into this
// coroutine's frame. Lookup errors are not tested here: they show as an empty address list, which
// pickAddress() turns into "none".
QCoro::Task<QHostInfo> lookUp(QString host) {
    engine::AsyncCompletion<QHostInfo> done;
    QHostInfo::lookupHost(host, engine::detail::capturedThreadContext(),
                          [done](const QHostInfo& info) { done.complete(info); });
    co_return co_await done;
}

// The family the client asked for, else the first address.
std::optional<QHostAddress> pickAddress(const QList<QHostAddress>& addresses, bool preferIpv6) {
    if (addresses.isEmpty()) return std::nullopt;
    const auto wanted = preferIpv6 ? QAbstractSocket::IPv6Protocol : QAbstractSocket::IPv4Protocol;
    for (const auto& address : addresses) {
        if (address.protocol() == wanted) return address;
    }
    // The preference is a wish, not a filter: a host with only IPv6 addresses is still tried when
    // IPv4 was asked for.
    return addresses.first();
}

StunTransactionId drawTransactionId(const RandomSource& random) {
    StunTransactionId id{};
    for (auto& byte : id) byte = static_cast<quint8>(random(kByteValues));
    return id;
}

}  // namespace

RandomSource systemRandomSource() {
    // A bound of 0 gives 0, so jitter can be switched off by setting its limit to 0.
    return
        [](quint32 bound) { return bound == 0 ? 0u : QRandomGenerator::global()->bounded(bound); };
}

StunServer parseStunServer(const QString& text) {
    StunServer server;
    QString host = text;
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = text.left(colon);
        bool ok = false;
        const uint port = text.mid(colon + 1).toUInt(&ok);
        // "[::1]:5000" gives host "::1" and port 5000; "example.org:70000" does not fit 16 bits
        // and gets the default port.
        server.port = ok && port <= 0xFFFF ? static_cast<quint16>(port) : kDefaultStunPort;
    }
    if (host.startsWith(QLatin1Char('['))) host.remove(0, 1);
    if (host.endsWith(QLatin1Char(']'))) host.chop(1);
    server.host = host;
    return server;
}

QByteArray buildBindingRequest(const StunTransactionId& transactionId) {
    QByteArray message(kHeaderSize, '\0');
    auto* data = reinterpret_cast<uchar*>(message.data());
    qToBigEndian<quint16>(kBindingRequest, data);
    // The length field counts the bytes after the 20-byte header; this request has no attributes.
    qToBigEndian<quint16>(0, data + 2);
    qToBigEndian<quint32>(kMagicCookie, data + 4);
    std::copy(transactionId.begin(), transactionId.end(), data + 8);
    return message;
}

std::optional<StunAnswer> parseStunAnswer(const QByteArray& datagram,
                                          const StunTransactionId& transactionId) {
    // Comes first because the checks below read up to byte 19.
    if (datagram.size() < kHeaderSize) return std::nullopt;
    const auto* data = reinterpret_cast<const uchar*>(datagram.constData());
    if (data[0] != kSuccessHigh || data[1] != kSuccessLow) return std::nullopt;
    // The declared length sets the end, not the datagram's size: a length of 12 gives 32, a
    // shorter datagram is refused and surplus bytes are ignored.
    const int end = kHeaderSize + readU16(data + 2);
    if (datagram.size() < end) return std::nullopt;
    if (qFromBigEndian<quint32>(data + 4) != kMagicCookie) return std::nullopt;
    if (!std::equal(transactionId.begin(), transactionId.end(), data + 8)) return std::nullopt;

    uchar cookie[4];
    // Stored in network order so that the address can be unmasked byte by byte on a host of either
    // byte order.
    qToBigEndian<quint32>(kMagicCookie, cookie);
    int offset = kHeaderSize;
    while (end - offset >= kAttributeHeaderSize) {
        const quint16 type = readU16(data + offset);
        const int length = readU16(data + offset + 2);
        const int valueStart = offset + kAttributeHeaderSize;
        // An attribute that claims more bytes than the message has ends the walk before its value
        // is read.
        if (valueStart + length > end) break;
        const uchar* value = data + valueStart;
        if (type == kXorMappedAddress && length >= kIpv4ValueSize) {
            // The port is masked with the cookie's upper half: 0x2D3A on the wire gives 0x2D3A ^
            // 0x2112 = 0x0C28, port 3112.
            const quint16 port = readU16(value + 2) ^ (kMagicCookie >> 16);
            if (value[1] == kFamilyIpv4) {
                quint8 bytes[4];
                for (int i = 0; i < 4; ++i) bytes[i] = value[4 + i] ^ cookie[i];
                return StunAnswer{QHostAddress(qFromBigEndian<quint32>(bytes)), port};
            }
            if (value[1] == kFamilyIpv6 && length >= kIpv6ValueSize) {
                Q_IPV6ADDR bytes;
                for (int i = 0; i < 16; ++i) {
                    // The 16-byte mask is the 4-byte cookie followed by the 12-byte transaction
                    // id.
                    const quint8 mask = i < 4 ? cookie[i] : transactionId[i - 4];
                    bytes[i] = value[4 + i] ^ mask;
                }
                return StunAnswer{QHostAddress(bytes), port};
            }
        }
        // Values are padded to a multiple of four, so a length of 5 moves on by 8. The step may
        // pass the end; the signed difference in the loop condition then turns negative and stops
        // the loop.
        offset = valueStart + ((length + 3) & ~3);
    }
    return std::nullopt;
}

milliseconds stunAttemptTimeout(int attempt, const RandomSource& random, const StunLimits& limits) {
    // The clamp keeps the shift in range for odd attempt numbers. The defaults give 700, 1400,
    // 2800 and then 5000 ms, as 5600 is capped; jitter comes after the cap, so a limit can reach
    // 5149 ms.
    const auto grown = limits.attemptBase * (1LL << std::clamp(attempt, 0, 20));
    return std::min<milliseconds>(grown, limits.attemptCap) +
           milliseconds(random(limits.attemptJitterMs));
}

milliseconds stunRetryDelay(int attempt, const RandomSource& random, const StunLimits& limits) {
    // No cap applies here. Index 0 is the wait before the first retry, 200 to 399 ms with the
    // defaults.
    return limits.retryBase * (1LL << std::clamp(attempt, 0, 20)) +
           milliseconds(random(limits.retryJitterMs));
}

QCoro::Task<StunOutcome> stunAttempt(StunClient client, QHostAddress server, int attempt) {
    auto socket = std::make_unique<QUdpSocket>();
    const bool v6 = server.protocol() == QAbstractSocket::IPv6Protocol;
    if (!socket->bind(v6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, 0)) {
        co_return StunFailure{socket->errorString(), std::nullopt};
    }
    const StunTransactionId id = drawTransactionId(client.random);
    if (socket->writeDatagram(buildBindingRequest(id), server, client.port) < 0) {
        co_return StunFailure{socket->errorString(), std::nullopt};
    }
    const milliseconds limit = stunAttemptTimeout(attempt, client.random, client.limits);
    QDeadlineTimer deadline(limit);
    while (!deadline.hasExpired()) {
        // Empties the queue before waiting again. Datagrams that do not answer this request are
        // dropped; they neither end the attempt nor extend its deadline.
        while (socket->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket->receiveDatagram();
            if (!datagram.isValid()) continue;
            if (auto answer = parseStunAnswer(datagram.data(), id)) co_return *answer;
        }
        // The deadline can run out after the loop's test, so the wait is kept at 1 ms or more.
        const auto remaining = milliseconds(std::max<qint64>(1, deadline.remainingTime()));
        // The signal, not waitForReadyRead: that one gives up at once on a bound UDP socket.
        auto readable = core::signalOrGone(socket.get(), &QUdpSocket::readyRead, remaining);
        co_await readable;
    }
    // Carries the limit actually used, jitter included; the bind and send failures above carry
    // none.
    co_return StunFailure{kTimeoutMessage, limit};
}

QCoro::Task<StunOutcome> stunQuery(StunClient client) {
    QList<QHostAddress> addresses;
    if (QHostAddress literal(client.host); !literal.isNull()) {
        addresses << literal;
    } else {
        auto lookup = core::withTimeout(lookUp(client.host), client.limits.resolve);
        const auto info = co_await lookup;
        if (!info) co_return StunFailure{kTimeoutMessage, client.limits.resolve};
        addresses = info->addresses();
    }
    const auto server = pickAddress(addresses, client.preferIpv6);
    if (!server) co_return StunFailure{kResolveMessage + client.host, std::nullopt};

    auto first = stunAttempt(client, *server, 0);
    StunOutcome outcome = co_await first;
    // Index 0 is the answer, so any failure leads to a retry, always against the same address.
    // With the default limits and one retry the whole query takes at most about 5000 + 849 + 399 +
    // 1549 = 7797 ms.
    for (int attempt = 1; attempt <= client.retries && outcome.index() != 0; ++attempt) {
        co_await core::sleepFor(stunRetryDelay(attempt - 1, client.random, client.limits));
        auto next = stunAttempt(client, *server, attempt);
        outcome = co_await next;
    }
    co_return outcome;
}

}  // namespace kestro::service
