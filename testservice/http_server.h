#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>

class QSslServer;
class QSslSocket;

namespace kestro::testservice {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method;
    QByteArray target;  // path and query exactly as sent (signatures cover these bytes)
    QString path;
    QUrlQuery query;
    HeaderList headers;
    QByteArray body;

    // The first header of that name, compared without case; empty when absent.
    [[nodiscard]] QByteArray header(QByteArrayView name) const;
};

struct HttpAnswer {
    HttpAnswer(int status = 200, QByteArray body = {}, HeaderList headers = {},
               std::chrono::milliseconds delay = {})
        : status(status), body(std::move(body)), headers(std::move(headers)), delay(delay) {}

    int status = 200;
    QByteArray body;
    HeaderList headers;                  // Content-Type defaults to application/json
    std::chrono::milliseconds delay{0};  // held back this long before it is sent
    // Set: the headers announce the whole body, only this many of its bytes are sent and
    // the connection is closed, as when a server dies mid-answer.
    std::optional<qsizetype> cutBodyAfter;
    // Set: nothing is sent and the connection is closed at once, as a refusing server does.
    bool dropConnection = false;

    [[nodiscard]] static HttpAnswer dropped() {
        HttpAnswer answer;
        answer.dropConnection = true;
        return answer;
    }

    [[nodiscard]] HttpAnswer cutAfter(qsizetype bytes) && {
        cutBodyAfter = bytes;
        return std::move(*this);
    }
};

using HttpHandler = std::function<HttpAnswer(const HttpRequest&)>;

// Limits that keep a misbehaving client from growing the server without end.
struct HttpServerLimits {
    qsizetype headerBytes = 64 * 1024;
    qsizetype bodyBytes = 64 * 1024 * 1024;
    int handshakeMs = 10'000;
};

// A small HTTP/1.1 server over TLS, bound to 127.0.0.1 only. Requests with a known length
// (Content-Length), answered one at a time per connection, kept alive unless asked not to.
class HttpServer : public QObject {
    Q_OBJECT
public:
    explicit HttpServer(QSslConfiguration tls, HttpServerLimits limits = {},
                        QObject* parent = nullptr);
    ~HttpServer() override;

    [[nodiscard]] bool listen(quint16 port = 0, QString* error = nullptr);
    void close();
    [[nodiscard]] bool isListening() const;
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] QUrl baseUrl() const;  // https://127.0.0.1:<port>

    // A handler for one method and exact path (no query); a later one replaces it.
    void route(const QByteArray& method, const QString& path, HttpHandler handler);
    // A handler for every method and every path at or below `prefix` ("/chat" takes "/chat"
    // and "/chat/..."), asked when no exact route matches; the longest prefix wins.
    void routeUnder(const QString& prefix, HttpHandler handler);
    // The handler of one method and path; empty when there is none.
    [[nodiscard]] HttpHandler handler(const QByteArray& method, const QString& path) const;
    // One-shot answers for a path, whatever the method, used in order before the route.
    void queue(const QString& path, HttpAnswer answer);

    // Every request received, in order of arrival.
    [[nodiscard]] QList<HttpRequest> requests() const { return log_; }
    [[nodiscard]] int hits(const QString& path) const;
    void clearRequests() { log_.clear(); }

signals:
    void requestReceived(const kestro::testservice::HttpRequest& request);

private:
    struct Connection {
        QByteArray buffer;
        bool busy = false;  // an answer is on its way; later requests wait in the buffer
    };
    void accept();
    void readFrom(QSslSocket* socket);
    HttpAnswer answerFor(const HttpRequest& request);
    void send(QSslSocket* socket, const HttpAnswer& answer, bool keepAlive);

    QSslConfiguration tls_;
    HttpServerLimits limits_;
    QSslServer* server_ = nullptr;
    std::map<std::pair<QByteArray, QString>, HttpHandler> routes_;
    std::map<QString, HttpHandler> prefixRoutes_;
    QHash<QString, std::deque<HttpAnswer>> queued_;
    QList<HttpRequest> log_;
    QHash<QSslSocket*, Connection> connections_;
};

}  // namespace kestro::testservice
