/*
 * Receives UDP queries on the loopback address, records each one and treats it by the next
 * scripted reply, or with an empty response once the queue has run out. readyRead drives
 * readPending, which drains the socket and leaves the sending to timers, so a delayed reply holds
 * up no later query.
 */
#include "testservice/dns_responder.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>

namespace kestro::testservice {

namespace {

// The query turned into an empty response: the answer flag set, the rest kept.
QByteArray emptyDnsResponse(QByteArray query) {
    // The flags are bytes 2 and 3 of a DNS header. A query's 01 00 becomes 81 80: the response bit
    // is set beside the kept opcode, while the second byte is replaced whole, which clears the
    // response code.
    if (query.size() >= 4) {
        query[2] = char(quint8(query[2]) | 0x80);
        query[3] = char(0x80);
    }
    return query;
}

}  // namespace

DnsResponder::DnsResponder(QObject* parent) : QObject(parent) {}

DnsResponder::~DnsResponder() { close(); }

bool DnsResponder::listen(quint16 port, QString* error) {
    close();
    socket_ = new QUdpSocket(this);
    if (!socket_->bind(QHostAddress::LocalHost, port)) {
        if (error) *error = socket_->errorString();
        delete socket_;
        socket_ = nullptr;
        return false;
    }
    connect(socket_, &QUdpSocket::readyRead, this, &DnsResponder::readPending);
    return true;
}

void DnsResponder::close() {
    delete socket_;
    socket_ = nullptr;
}

quint16 DnsResponder::port() const { return socket_ ? socket_->localPort() : 0; }

void DnsResponder::readPending() {
    while (socket_ && socket_->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_->receiveDatagram();
        if (!datagram.isValid()) continue;
        queries_.append(datagram.data());
        DnsReply reply;
        if (!replies_.empty()) {
            reply = replies_.front();
            replies_.pop_front();
        }
        if (reply.kind == DnsReply::Kind::Silence) continue;
        const QByteArray bytes = reply.kind == DnsReply::Kind::Answer
                                     ? emptyDnsResponse(datagram.data())
                                     : QByteArrayLiteral("\x01\x02garbage");
        // The socket may be closed or replaced before the delay ends; the guarded pointer is then
        // null and the reply is dropped.
        QPointer<QUdpSocket> socket(socket_);
        const QHostAddress to = datagram.senderAddress();
        const quint16 toPort = static_cast<quint16>(datagram.senderPort());
        QTimer::singleShot(reply.delay, this, [socket, bytes, to, toPort] {
            if (socket) socket->writeDatagram(bytes, to, toPort);
        });
    }
}

}  // namespace kestro::testservice
