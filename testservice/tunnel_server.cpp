/*
 * Runs a loopback TCP server that takes one scrambled JSON message per connection and gives it one
 * scripted or default reply. accept() gives each socket a buffer; readFrom() fills it until the
 * message parses, logs the request and hands it to answer(), which asks answerFor() for the reply.
 * An entry in the buffer map means that the socket's message is still awaited; once it is gone,
 * later bytes are ignored. Routes and queued answers are looked up when a message is complete, so
 * they can be added while the server runs.
 */
#include "testservice/tunnel_server.h"

#include "app/service/tunnel_codec.h"
#include "testservice/api_signature.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace kestro::testservice {

namespace {

// A message is complete once its bytes, un-scrambled with their count, parse as an object:
// the protocol has no length prefix and the client keeps its side open.
std::optional<core::Json> completeMessage(const QByteArray& buffer) {
    // The count changes with each arrival, so nothing decoded is kept between reads and the whole
    // buffer is decoded again.
    return core::parseJsonObject(service::scrambleRequest(buffer));
}

}  // namespace

// The frame takes 9 + 2 bytes, so 20 gives 9 filler characters; anything below 11 still yields the
// bare 11-byte frame.
QByteArray jsonTextOfSize(qsizetype bytes) {
    const QByteArray head = "{\"data\":\"";
    const QByteArray tail = "\"}";
    const qsizetype filler = std::max<qsizetype>(0, bytes - head.size() - tail.size());
    return head + QByteArray(filler, 'x') + tail;
}

TunnelServer::TunnelServer(service::SigningValues signing, QObject* parent)
    : QObject(parent), signing_(std::move(signing)), server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, &TunnelServer::accept);
}

TunnelServer::~TunnelServer() { close(); }

bool TunnelServer::listen(quint16 port, QString* error) {
    if (server_->listen(QHostAddress::LocalHost, port)) return true;
    if (error) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                     .arg(port)
                     .arg(server_->errorString());
    }
    return false;
}

void TunnelServer::close() {
    server_->close();
    const auto sockets = buffers_.keys();
    buffers_.clear();
    for (QTcpSocket* socket : sockets) {
        // Comes first because abort() can emit disconnected() at once, which would run the handler
        // set in accept().
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

quint16 TunnelServer::port() const { return server_->serverPort(); }

QString TunnelServer::address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port()); }

void TunnelServer::route(const QString& path, TunnelHandler handler) {
    routes_.insert(path, std::move(handler));
}

void TunnelServer::routeUnder(const QString& prefix, TunnelHandler handler) {
    prefixRoutes_.insert(prefix, std::move(handler));
}

void TunnelServer::queue(const QString& path, TunnelAnswer answer) {
    queued_[path].push_back(std::move(answer));
}

// The query is cut from the logged path but not from the argument: a request for "/a?x=1" counts
// for "/a".
int TunnelServer::hits(const QString& path) const {
    int count = 0;
    for (const auto& request : log_) {
        count += request.path.section(QLatin1Char('?'), 0, 0) == path ? 1 : 0;
    }
    return count;
}

// Port 0 lets the system pick. The port is not reserved after the return, and 1 is the fallback
// when binding fails.
quint16 TunnelServer::refusedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 1;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void TunnelServer::accept() {
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        if (acceptMode_ == TunnelAnswer::Mode::CloseAtOnce) {
            socket->disconnectFromHost();
            socket->deleteLater();
            continue;
        }
        buffers_.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
            socket->deleteLater();
        });
    }
}

void TunnelServer::readFrom(QTcpSocket* socket) {
    auto it = buffers_.find(socket);
    if (it == buffers_.end()) return;
    *it += socket->readAll();
    if (it->size() > service::kMaxTunnelAnswerBytes) {
        buffers_.erase(it);
        socket->abort();
        return;
    }
    const auto message = completeMessage(*it);
    if (!message) return;
    buffers_.erase(it);

    TunnelRequest request;
    request.message = *message;
    request.domain = core::jsonString(*message, "domain");
    request.path = core::jsonString(*message, "path");
    request.data = message->contains("data") ? (*message)["data"] : core::Json::object();
    request.signatureValid = isSignedMapValid(request.data, signing_);
    // Logged before answering and whatever the signature, so requests met with silence or a
    // failure count as hits too.
    log_.append(request);
    answer(socket, request);
}

// Tries a queued answer, the exact route, the longest prefix and then the default, matching on the
// path without its query; handlers still get the full path.
TunnelAnswer TunnelServer::answerFor(const TunnelRequest& request) {
    const QString path = request.path.section(QLatin1Char('?'), 0, 0);  // chat paths carry one
    if (auto queued = queued_.find(path); queued != queued_.end() && !queued->empty()) {
        TunnelAnswer answer = std::move(queued->front());
        queued->pop_front();
        return answer;
    }
    if (auto route = routes_.constFind(path); route != routes_.constEnd()) {
        return (*route)(request);
    }
    const TunnelHandler* under = nullptr;
    qsizetype longest = -1;
    for (auto it = prefixRoutes_.constBegin(); it != prefixRoutes_.constEnd(); ++it) {
        // The added slash keeps matches to whole segments: "/chat" takes "/chat/a" but not
        // "/chatter".
        const bool matches = path == it.key() || path.startsWith(it.key() + QLatin1Char('/'));
        if (matches && it.key().size() > longest) {
            under = &it.value();
            longest = it.key().size();
        }
    }
    if (under) return (*under)(request);
    // Only a sign that is present and wrong is refused here; data without one is echoed.
    if (!request.signatureValid && request.data.contains("sign")) {
        return TunnelAnswer::ofJson({{"ok", "fail"}, {"reason", "bad sign"}});
    }
    return TunnelAnswer::ofJson({{"ok", "ok"}, {"echo", request.data}});
}

void TunnelServer::answer(QTcpSocket* socket, const TunnelRequest& request) {
    const TunnelAnswer reply = answerFor(request);
    if (reply.mode == TunnelAnswer::Mode::Silence) return;
    if (reply.mode == TunnelAnswer::Mode::CloseAtOnce) {
        socket->disconnectFromHost();
        return;
    }
    const QByteArray plain =
        reply.mode == TunnelAnswer::Mode::Raw ? reply.raw : core::dumpJson(reply.json).toUtf8();
    QPointer<QTcpSocket> target(socket);
    auto send = [target, plain] {
        if (!target) return;
        target->write(service::scrambleResponse(plain));
        target->disconnectFromHost();  // the close ends the answer
    };
    if (reply.delay.count() > 0) {
        // With the socket as the timer's context, a delayed send is dropped if the socket is
        // deleted first.
        QTimer::singleShot(reply.delay, socket, send);
    } else {
        send();
    }
}

}  // namespace kestro::testservice
