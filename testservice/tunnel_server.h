#pragma once

#include "app/core/base/json.h"
#include "app/service/request_signature.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace kestro::testservice {

// One message received over the own transport, un-scrambled.
struct TunnelRequest {
    core::Json message;  // {"domain", "path", ["method", "headers"], "data", "timestamp"}
    QString domain;
    QString path;
    core::Json data;
    bool signatureValid = false;  // "data" carried a "sign" that matches
};

// How the server answers one message.
struct TunnelAnswer {
    enum class Mode {
        Json,         // `json` as UTF-8 text, scrambled
        Raw,          // `raw` as the plain bytes, scrambled (bad UTF-8, non-JSON, sizes)
        Silence,      // read the message, never answer, keep the connection open
        CloseAtOnce,  // close as soon as the connection is accepted
    };
    Mode mode = Mode::Json;
    core::Json json = core::Json::object();
    QByteArray raw;
    std::chrono::milliseconds delay{0};

    static TunnelAnswer ofJson(core::Json value) { return {Mode::Json, std::move(value), {}, {}}; }
    static TunnelAnswer ofRaw(QByteArray bytes) { return {Mode::Raw, {}, std::move(bytes), {}}; }
    static TunnelAnswer silence() { return {Mode::Silence, {}, {}, {}}; }
    static TunnelAnswer closeAtOnce() { return {Mode::CloseAtOnce, {}, {}, {}}; }
};

using TunnelHandler = std::function<TunnelAnswer(const TunnelRequest&)>;

// The own-TCP API server on 127.0.0.1: it un-scrambles each request, checks its signature
// and answers once, then closes. Without a route it answers {"ok": "fail"} for a wrong
// signature and echoes the data otherwise.
class TunnelServer : public QObject {
    Q_OBJECT
public:
    explicit TunnelServer(service::SigningValues signing, QObject* parent = nullptr);
    ~TunnelServer() override;

    [[nodiscard]] bool listen(quint16 port = 0, QString* error = nullptr);
    void close();
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] QString address() const;  // tcp://127.0.0.1:<port>

    void route(const QString& path, TunnelHandler handler);
    // Every path at or below `prefix` that has no exact route; the longest prefix wins.
    void routeUnder(const QString& prefix, TunnelHandler handler);
    // One-shot answers for a path, used in order before the route.
    void queue(const QString& path, TunnelAnswer answer);
    // Applies to every connection, before it is read: CloseAtOnce or none.
    void setAcceptMode(std::optional<TunnelAnswer::Mode> mode) { acceptMode_ = mode; }

    [[nodiscard]] const QList<TunnelRequest>& requests() const { return log_; }
    [[nodiscard]] int hits(const QString& path) const;

    // A loopback port nothing listens on (bound, then released).
    [[nodiscard]] static quint16 refusedPort();

private:
    void accept();
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const TunnelRequest& request);
    TunnelAnswer answerFor(const TunnelRequest& request);

    service::SigningValues signing_;
    QTcpServer* server_ = nullptr;
    QHash<QString, TunnelHandler> routes_;
    QHash<QString, TunnelHandler> prefixRoutes_;
    QHash<QString, std::deque<TunnelAnswer>> queued_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QList<TunnelRequest> log_;
    std::optional<TunnelAnswer::Mode> acceptMode_;
};

// A JSON object text of exactly `bytes` bytes ({"data":"xxx..."}), at least 11.
[[nodiscard]] QByteArray jsonTextOfSize(qsizetype bytes);

}  // namespace kestro::testservice
