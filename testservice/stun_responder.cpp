/*
 * Answers STUN Binding Requests over UDP on the loopback address, correctly or not as the mode
 * says. readPending() filters and counts the datagrams, picks the address to report and has
 * addressAttribute() and message() assemble the bytes in network byte order. The mode, the ignore
 * count and the mapped address are read per request, so they can change while the socket is open.
 * Reopening it resets neither them nor the request count.
 */
#include "testservice/stun_responder.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>

namespace kestro::testservice {

namespace {

constexpr quint32 kMagicCookie = 0x2112A442;
constexpr int kHeaderSize = 20;

void appendU16(QByteArray& out, quint16 value) {
    out.append(static_cast<char>(value >> 8)).append(static_cast<char>(value & 0xFF));
}

// The value is a zero byte, the family, the port and the address. That makes 8 bytes for IPv4 and
// 20 for IPv6, both multiples of four, so no padding is needed.
QByteArray addressAttribute(quint16 type, const QHostAddress& address, quint16 port,
                            bool xored, const QByteArray& transaction) {
    QByteArray value;
    value.append('\0');
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    value.append(static_cast<char>(v6 ? 0x02 : 0x01));
    // The port is mixed with the cookie's upper half, 0x2112: 40123 is 0x9CBB and goes out as
    // 0xBDA9.
    appendU16(value, xored ? port ^ (kMagicCookie >> 16) : port);
    QByteArray mask(4, '\0');
    qToBigEndian<quint32>(kMagicCookie, mask.data());
    mask += transaction;
    QByteArray bytes;
    if (v6) {
        const Q_IPV6ADDR raw = address.toIPv6Address();
        bytes = QByteArray(reinterpret_cast<const char*>(raw.c), 16);
    } else {
        bytes = QByteArray(4, '\0');
        qToBigEndian<quint32>(address.toIPv4Address(), bytes.data());
    }
    if (xored) {
        for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ mask[i]);
    }
    value += bytes;
    QByteArray attribute;
    appendU16(attribute, type);
    appendU16(attribute, static_cast<quint16>(value.size()));
    return attribute + value;
}

QByteArray message(quint16 type, const QByteArray& transaction, const QByteArray& attributes) {
    QByteArray out;
    appendU16(out, type);
    // The length leaves out the 20 header bytes: one IPv4 attribute gives 12.
    appendU16(out, static_cast<quint16>(attributes.size()));
    QByteArray cookie(4, '\0');
    qToBigEndian<quint32>(kMagicCookie, cookie.data());
    return out + cookie + transaction + attributes;
}

}  // namespace

StunResponder::StunResponder(QObject* parent) : QObject(parent) {}

StunResponder::~StunResponder() { close(); }

bool StunResponder::listen(quint16 port, QString* error) {
    close();
    socket_ = new QUdpSocket(this);
    if (!socket_->bind(QHostAddress::LocalHost, port)) {
        if (error) {
            *error = QStringLiteral("cannot listen on 127.0.0.1:%1 (UDP): %2")
                         .arg(port)
                         .arg(socket_->errorString());
        }
        // Comes after the error text is built, since close() clears `socket_`.
        close();
        return false;
    }
    connect(socket_, &QUdpSocket::readyRead, this, &StunResponder::readPending);
    return true;
}

void StunResponder::close() {
    if (!socket_) return;
    socket_->close();
    // Deleted later, so that close() may be called from a slot of this very socket.
    socket_->deleteLater();
    socket_ = nullptr;
}

quint16 StunResponder::port() const { return socket_ ? socket_->localPort() : 0; }

void StunResponder::setMappedAddress(QHostAddress address, quint16 port) {
    mappedAddress_ = std::move(address);
    mappedPort_ = port;
}

void StunResponder::readPending() {
    // Drains the queue: readyRead is not emitted for the next datagram while one is left unread.
    while (socket_ && socket_->hasPendingDatagrams()) {
        const QNetworkDatagram request = socket_->receiveDatagram();
        const QByteArray data = request.data();
        if (data.size() < kHeaderSize || data[0] != 0x00 || data[1] != 0x01) continue;
        // Counted before the ignore count and the mode apply, so requests left without an answer
        // are in requestCount() too.
        ++requests_;
        if (ignoreFirst_ > 0) {
            --ignoreFirst_;
            continue;
        }
        QByteArray transaction = data.mid(8, 12);
        const QHostAddress mapped = mappedAddress_.isNull() ? request.senderAddress() : mappedAddress_;
        const quint16 mappedPort = mappedAddress_.isNull() ? request.senderPort() : mappedPort_;
        QByteArray answer;
        switch (mode_) {
        case StunMode::Silent:
            continue;
        case StunMode::Normal:
            answer = message(0x0101, transaction,
                             addressAttribute(0x0020, mapped, mappedPort, true, transaction));
            break;
        case StunMode::WrongTransaction: {
            QByteArray other = transaction;
            other[0] = static_cast<char>(other[0] ^ 0xFF);
            // Masked with the altered id as well, so the answer is consistent in itself and fails
            // only by not matching the request.
            answer = message(0x0101, other, addressAttribute(0x0020, mapped, mappedPort, true, other));
            break;
        }
        case StunMode::MappedOnly:
            answer = message(0x0101, transaction,
                             addressAttribute(0x0001, mapped, mappedPort, false, transaction));
            break;
        case StunMode::ErrorResponse:
            answer = message(0x0111, transaction, {});
            break;
        }
        socket_->writeDatagram(answer, request.senderAddress(), request.senderPort());
    }
}

}  // namespace kestro::testservice
