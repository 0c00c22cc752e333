/*
 * Plays many probe nodes behind one local listener. incomingConnection wraps each accepted
 * descriptor in a plain or TLS socket, and serve gathers its bytes until the request header is
 * complete. The "t" value of the request then selects the behaviour, from which answerFor builds
 * the response text. A request is recorded before its fault is applied, so requests to silent or
 * closing nodes are listed too.
 */
#include "testservice/node_probe_server.h"

#include "testservice/test_service.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <QUrlQuery>

namespace kestro::testservice {

namespace {

// The most bytes one connection may buffer, so a client that never ends its header cannot grow the
// buffer without bound.
constexpr qsizetype kProbeRequestLimit = 16 * 1024;

}  // namespace

NodeProbeServer::NodeProbeServer(Transport transport, QObject* parent)
    : QTcpServer(parent), transport_(transport) {}

// Without a port argument the system picks a free one; serverPort() tells which after a successful
// start.
bool NodeProbeServer::start() { return listen(QHostAddress::LocalHost); }

void NodeProbeServer::setNode(const QString& host, NodeProbeBehaviour behaviour) {
    nodes_.insert(host, std::move(behaviour));
}

QString NodeProbeServer::echoOf(const QByteArray& request) {
    const QByteArray line = request.left(request.indexOf("\r\n"));
    const qsizetype question = line.indexOf('?');
    // The query runs from "?" to the next space: "GET /system/state?t=a.nodes.test HTTP/1.1" gives
    // "a.nodes.test". Percent escapes are not decoded.
    const qsizetype space = line.indexOf(' ', question);
    if (question < 0 || space < 0) return {};
    const QByteArray query = line.mid(question + 1, space - question - 1);
    for (const QByteArray& pair : query.split('&')) {
        if (pair.startsWith("t=")) return QString::fromUtf8(pair.mid(2));
    }
    return {};
}

QByteArray NodeProbeServer::answerFor(const QByteArray& request,
                                      const NodeProbeBehaviour& behaviour) {
    using Fault = NodeProbeBehaviour::Fault;
    // The extra members go in first, so the echo and a set delay replace members of the same name.
    core::Json body = behaviour.extra.is_object() ? behaviour.extra : core::Json::object();
    const QString echo = echoOf(request);
    body["t"] =
        core::toStd(behaviour.fault == Fault::WrongEcho ? QStringLiteral("other.") + echo : echo);
    if (behaviour.delay) body["delay"] = *behaviour.delay;
    QByteArray text = behaviour.fault == Fault::BadJson ? QByteArrayLiteral("{\"t\": ")
                                                        : core::dumpJson(body).toUtf8();
    const QByteArray header =
        QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close");
    const QByteArray separator = behaviour.fault == Fault::NoBlankLine
                                     ? QByteArrayLiteral("\r\n")
                                     : QByteArrayLiteral("\r\n\r\n");
    return header + separator + text;
}

void NodeProbeServer::incomingConnection(qintptr descriptor) {
    if (transport_ == Transport::Plain) {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            socket->deleteLater();
            return;
        }
        serve(socket);
        return;
    }
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        socket->deleteLater();
        return;
    }
    socket->setSslConfiguration(TestService::serverTls(
        transport_ == Transport::Tls ? TlsIdentity::Nodes : TlsIdentity::Trusted));
    connect(socket, &QSslSocket::sslErrors, socket, [socket] { socket->abort(); });
    socket->startServerEncryption();
    // An encrypted socket signals readyRead for decrypted bytes, so serve handles both kinds
    // alike.
    serve(socket);
}

void NodeProbeServer::serve(QTcpSocket* socket) {
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    // Shared with the handler below, because a request may arrive in several pieces.
    auto received = std::make_shared<QByteArray>();
    QPointer<QTcpSocket> guard(socket);
    connect(socket, &QIODevice::readyRead, socket, [this, guard, received] {
        if (!guard) return;
        received->append(guard->readAll());
        if (received->size() > kProbeRequestLimit) {
            guard->abort();
            return;
        }
        if (!received->contains("\r\n\r\n")) return;
        const QByteArray request = *received;
        // Emptied so that later bytes on the connection start a new request and do not trigger a
        // second answer to this one.
        received->clear();
        requests_.append(request);
        const NodeProbeBehaviour behaviour = nodes_.value(echoOf(request), fallback_);
        using Fault = NodeProbeBehaviour::Fault;
        if (behaviour.fault == Fault::CloseAtOnce) {
            guard->disconnectFromHost();
            return;
        }
        if (behaviour.fault == Fault::Silent) return;
        const QByteArray answer = answerFor(request, behaviour);
        // The socket is the timer's context, so a connection that is gone before the delay ends
        // gets no write. disconnectFromHost sends the pending bytes before it closes.
        QTimer::singleShot(behaviour.answerAfter, guard, [guard, answer] {
            if (!guard) return;
            guard->write(answer);
            guard->disconnectFromHost();
        });
    });
}

}  // namespace kestro::testservice
