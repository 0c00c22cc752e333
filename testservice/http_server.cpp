/*
 * Serves HTTP/1.x over TLS on the loopback address, with answers scripted by path or made by
 * registered handlers. accept gives each socket a Connection entry, readFrom gathers bytes there
 * until one request is whole, then logs it, asks answerFor for the answer and passes it to send,
 * at once or after a delay. The entry's busy flag lets one request at a time through per
 * connection; send clears it when the connection stays open and resumes with the bytes already
 * buffered.
 */
#include "testservice/http_server.h"

#include <QHostAddress>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace kestro::testservice {

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Content Too Large";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// The message goes into the JSON text without escaping, so it must hold no quotes, backslashes or
// control characters.
HttpAnswer plainError(int status, const QByteArray& message) {
    return {status, R"({"error":")" + message + R"("})"};
}

}  // namespace

QByteArray HttpRequest::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

HttpServer::HttpServer(QSslConfiguration tls, HttpServerLimits limits, QObject* parent)
    : QObject(parent), tls_(std::move(tls)), limits_(limits) {}

HttpServer::~HttpServer() { close(); }

// Closes a running server first, so calling it again moves the service to the new port and ends
// the old connections. Routes, queued answers and the log stay. On failure server_ is null again
// and port() gives 0.
bool HttpServer::listen(quint16 port, QString* error) {
    close();
    if (tls_.localCertificate().isNull() || tls_.privateKey().isNull()) {
        if (error) *error = QStringLiteral("the server certificate or key is missing");
        return false;
    }
    server_ = new QSslServer(this);
    server_->setSslConfiguration(tls_);
    server_->setHandshakeTimeout(limits_.handshakeMs);
    connect(server_, &QSslServer::pendingConnectionAvailable, this, &HttpServer::accept);
    // Loopback only, whatever the caller asks: nothing outside this machine may reach it.
    if (!server_->listen(QHostAddress(QHostAddress::LocalHost), port)) {
        if (error) {
            *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                         .arg(port)
                         .arg(server_->errorString());
        }
        delete server_;
        server_ = nullptr;
        return false;
    }
    return true;
}

void HttpServer::close() {
    if (!server_) return;
    server_->close();
    delete server_;  // its sockets are its children and go with it
    server_ = nullptr;
}

bool HttpServer::isListening() const { return server_ && server_->isListening(); }

quint16 HttpServer::port() const { return server_ ? server_->serverPort() : 0; }

QUrl HttpServer::baseUrl() const {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    return url;
}

void HttpServer::route(const QByteArray& method, const QString& path, HttpHandler handler) {
    // The method is upper-cased here and in readFrom, so both sides of the lookup agree.
    // Registering the same method and path again replaces the handler.
    routes_[{method.toUpper(), path}] = std::move(handler);
}

void HttpServer::routeUnder(const QString& prefix, HttpHandler handler) {
    prefixRoutes_[prefix] = std::move(handler);
}

void HttpServer::queue(const QString& path, HttpAnswer answer) {
    queued_[path].push_back(std::move(answer));
}

int HttpServer::hits(const QString& path) const {
    int count = 0;
    for (const auto& request : log_) count += request.path == path ? 1 : 0;
    return count;
}

void HttpServer::accept() {
    while (server_ && server_->hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(server_->nextPendingConnection());
        if (!socket) continue;
        connections_.insert(socket, {});
        // The address serves only as a key here, since the socket is already being destroyed.
        connect(socket, &QObject::destroyed, this, [this, socket] { connections_.remove(socket); });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Bytes that arrived before readyRead was connected would otherwise lie unread until more
        // came.
        if (socket->bytesAvailable() > 0) readFrom(socket);
    }
}

void HttpServer::readFrom(QSslSocket* socket) {
    const auto found = connections_.find(socket);
    if (found == connections_.end()) return;
    Connection* state = &found.value();
    state->buffer += socket->readAll();
    // While an answer is pending, new bytes are only collected. This keeps the answers in the
    // order of the requests.
    if (state->busy) return;

    // Ends the connection after an error: busy stays set, because send resets it only for a
    // connection kept alive, so whatever the client still sends is never parsed.
    const auto fail = [&](int status, const QByteArray& message) {
        state->buffer.clear();
        state->busy = true;
        send(socket, plainError(status, message), false);
    };

    const qsizetype headerEnd = state->buffer.indexOf("\r\n\r\n");
    // Without this check a client that never ends its header could grow the buffer without bound.
    // The check after it catches a header that arrived complete but is too long.
    if (headerEnd < 0) {
        if (state->buffer.size() > limits_.headerBytes) fail(431, "header too large");
        return;
    }
    if (headerEnd > limits_.headerBytes) return fail(431, "header too large");

    const QList<QByteArray> lines = state->buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        return fail(400, "malformed request line");
    }
    HttpRequest request;
    request.method = requestLine[0].toUpper();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon (-1) as well as one with an empty name (0).
        if (colon <= 0) return fail(400, "malformed header");
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    if (!request.header("Transfer-Encoding").isEmpty()) {
        return fail(501, "only requests with a Content-Length are supported");
    }
    qint64 length = 0;
    if (const QByteArray text = request.header("Content-Length"); !text.isEmpty()) {
        bool ok = false;
        length = text.toLongLong(&ok);
        if (!ok || length < 0) return fail(400, "malformed Content-Length");
        // Judged by the announced length, before the body is waited for.
        if (length > limits_.bodyBytes) return fail(413, "body too large");
    }
    const qsizetype bodyStart = headerEnd + 4;
    // Nothing but the buffer is kept between reads, so the header is parsed again when more bytes
    // arrive. With headerEnd 100 and length 20, the body starts at 104 and the request is whole at
    // 124 bytes; anything beyond that belongs to the next request.
    if (state->buffer.size() - bodyStart < length) return;  // the rest is still coming

    request.body = state->buffer.mid(bodyStart, length);
    state->buffer.remove(0, bodyStart + length);
    request.target = requestLine[1];
    const QUrl target(QString::fromUtf8(requestLine[1]));
    request.path = target.path();
    request.query = QUrlQuery(target);

    const QByteArray connection = request.header("Connection").toLower();
    // HTTP/1.1 connections persist unless the client says "close"; other versions close unless it
    // asks for "keep-alive".
    const bool keepAlive = requestLine[2] == "HTTP/1.1" ? !connection.contains("close")
                                                        : connection.contains("keep-alive");
    // Logged before the answer is chosen, so a handler that looks at hits() finds its own request
    // counted. Requests that end in 404 are logged too, those refused by fail are not.
    log_.append(request);
    emit requestReceived(request);

    const HttpAnswer answer = answerFor(request);
    state->busy = true;
    if (answer.delay.count() > 0) {
        // With the socket as context, the timer's call is dropped if the connection goes away
        // first.
        QTimer::singleShot(answer.delay, socket,
                           [this, socket, answer, keepAlive] { send(socket, answer, keepAlive); });
    } else {
        send(socket, answer, keepAlive);
    }
}

// Looks at exact routes only, not at prefixes or queued answers; an unknown route gives an empty
// handler, which must be tested before it is called.
HttpHandler HttpServer::handler(const QByteArray& method, const QString& path) const {
    const auto route = routes_.find({method.toUpper(), path});
    return route == routes_.end() ? HttpHandler() : route->second;
}

// A queued answer comes first, whatever the method, and is used up. Next comes the exact route,
// then the longest matching prefix: "/api" covers "/api" and "/api/x" but not "/apix", and
// "/api/v3" beats it for "/api/v3/x".
HttpAnswer HttpServer::answerFor(const HttpRequest& request) {
    if (auto queued = queued_.find(request.path); queued != queued_.end() && !queued->empty()) {
        HttpAnswer answer = std::move(queued->front());
        queued->pop_front();
        return answer;
    }
    const HttpHandler* handler = nullptr;
    if (const auto route = routes_.find({request.method, request.path}); route != routes_.end()) {
        handler = &route->second;
    } else {
        qsizetype longest = -1;
        for (const auto& [prefix, candidate] : prefixRoutes_) {
            const bool under =
                request.path == prefix || request.path.startsWith(prefix + QLatin1Char('/'));
            if (under && prefix.size() > longest) {
                handler = &candidate;
                longest = prefix.size();
            }
        }
    }
    if (!handler) return plainError(404, "no such route");
    // An exception must not travel up into the Qt event loop that called readFrom, so it becomes a
    // 500 answer.
    try {
        return (*handler)(request);
    } catch (const std::exception& error) {
        return plainError(500, QByteArray("handler failed: ") + error.what());
    } catch (...) {
        return plainError(500, "handler failed");
    }
}

void HttpServer::send(QSslSocket* socket, const HttpAnswer& answer, bool keepAlive) {
    if (answer.dropConnection) {
        socket->abort();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
                     reasonPhrase(answer.status) + "\r\n";
    bool hasType = false;
    for (const auto& [key, value] : answer.headers) {
        if (key.compare("Content-Length", Qt::CaseInsensitive) == 0 ||
            key.compare("Connection", Qt::CaseInsensitive) == 0) {
            continue;  // the server sets these itself
        }
        hasType = hasType || key.compare("Content-Type", Qt::CaseInsensitive) == 0;
        out += key + ": " + value + "\r\n";
    }
    if (!hasType) out += "Content-Type: application/json\r\n";
    // States the full size even when the body is cut. With a 10-byte body and cutBodyAfter 4, the
    // client is told 10, gets 4 and then sees the connection close.
    out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    const bool cut = answer.cutBodyAfter && *answer.cutBodyAfter < answer.body.size();
    // A cut answer has to close the connection, or the client would take the next answer's bytes
    // for the missing rest.
    keepAlive = keepAlive && !cut;
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    out += cut ? answer.body.left(std::max<qsizetype>(0, *answer.cutBodyAfter)) : answer.body;
    socket->write(out);

    if (!keepAlive) {
        // Qt sends what write has buffered before it closes the socket, whereas the abort above
        // discards it.
        socket->disconnectFromHost();
        return;
    }
    const auto found = connections_.find(socket);
    if (found == connections_.end()) return;
    Connection* state = &found.value();
    state->busy = false;
    // A pipelined request may already be waiting.
    if (!state->buffer.isEmpty()) {
        // Goes through the event loop instead of calling readFrom directly, so a long run of
        // pipelined requests does not deepen the stack. No further readyRead is needed for bytes
        // already taken from the socket.
        QTimer::singleShot(0, socket, [this, socket] { readFrom(socket); });
    }
}

}  // namespace kestro::testservice
