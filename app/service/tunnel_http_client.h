#pragma once

#include "app/core/base/json.h"
#include "app/service/tunnel_codec.h"
#include "app/service/tunnel_request.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

class QNetworkReply;

namespace kestro::service {

// An HTTP request as the support chat builds it.
struct HttpRequest {
    QString method = QStringLiteral("GET");
    QUrl url;
    QList<QPair<QString, QString>> headers;
    QByteArray body;
    std::optional<QByteArray> multipartBoundary;  // set for a multipart upload
    // The caller's time limit for the whole exchange; none: the client's.
    std::optional<std::chrono::milliseconds> limit;
};

struct HttpResponse {
    int status = 200;
    QMap<QString, QString> headers;  // lower-case names
    QByteArray body;
    qint64 contentLength = 0;
    HttpRequest request;
};

// What the chat code gets for every failure: a text and the request's address.
struct HttpClientError {
    QString message;
    QUrl url;
};

using HttpOutcome = std::variant<HttpResponse, HttpClientError>;

// The chat's HTTP client: "tcp" addresses travel over the own transport, every other
// address goes to a platform client unchanged.
class TunnelHttpClient {
public:
    // Answers larger than `maxAnswerBytes` fail, on either road, as the API's do.
    explicit TunnelHttpClient(QString domain,
                              std::chrono::milliseconds limit = std::chrono::seconds(30),
                              qint64 maxAnswerBytes = kMaxTunnelAnswerBytes);

    [[nodiscard]] const QString& domain() const { return domain_; }
    [[nodiscard]] std::chrono::milliseconds limit() const { return limit_; }
    [[nodiscard]] qint64 maxAnswerBytes() const { return maxAnswerBytes_; }

private:
    QString domain_;
    std::chrono::milliseconds limit_;
    qint64 maxAnswerBytes_;
};

class MultipartUpload;
struct MultipartRequest;

// Sends the request within its own limit, or the client's when it names none.
QCoro::Task<HttpOutcome> tunnelClientSend(const TunnelHttpClient& client, HttpRequest request);
// Starts a multipart POST whose files stream from disk. A file that cannot be opened fails
// it at once (code "file"), before anything is sent; the own transport carries no uploads
// (code "transport").
[[nodiscard]] core::Result<std::shared_ptr<MultipartUpload>> tunnelClientUpload(
    const TunnelHttpClient& client, MultipartRequest request);
// The response of a finished platform reply, read whole; `tooLarge` when its body passed the
// client's cap.
[[nodiscard]] HttpOutcome readFinishedReply(QNetworkReply& reply, bool tooLarge,
                                            qint64 maxAnswerBytes, HttpRequest request);
[[nodiscard]] std::variant<TunnelMessage, HttpClientError> buildTunnelMessage(
    const TunnelHttpClient& client, HttpRequest& request);
QCoro::Task<HttpOutcome> sendHttpOverTunnel(const TunnelHttpClient& client, HttpRequest request);
[[nodiscard]] HttpOutcome tunnelToHttpResponse(TunnelResult result, const HttpRequest& request);
[[nodiscard]] QMap<QString, QString> flattenHeaders(const core::Json& value);
[[nodiscard]] QString readBodyText(const QByteArray& body);

}  // namespace kestro::service
