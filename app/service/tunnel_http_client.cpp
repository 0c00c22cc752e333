/*
 * Sends the chat's HTTP requests over one of two roads, chosen by the address scheme, and gives
 * both the same outcome type. A "tcp" request is rebuilt as a JSON message, exchanged through the
 * tunnel, and its JSON answer is mapped back to a status, headers and a body. Other requests go
 * through Qt's network manager, and the finished reply is read into the same response. Failures on
 * either road become a text plus the request's address, and a response carries the request that
 * led to it.
 */
#include "app/service/tunnel_http_client.h"

#include "app/core/base/signal_or_gone.h"
#include "app/service/delete_later.h"
#include "app/service/http_read_checks.h"
#include "app/service/multipart_upload.h"
#include "app/service/request_signature.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cmath>
#include <memory>

namespace kestro::service {

namespace {

// Only a boolean false or the exact string "fail" marks a failure. An answer without "ok", or with
// another value such as 0 or "false", passes as a success.
bool isFailedAnswer(const core::Json& body) {
    if (!body.is_object() || !body.contains("ok")) return false;
    const auto& ok = body["ok"];
    return (ok.is_boolean() && !ok.get<bool>()) ||
           (ok.is_string() && ok.get<std::string>() == "fail");
}

// The lowest and highest HTTP status codes.
constexpr double kFirstHttpStatus = 100;
constexpr double kLastHttpStatus = 599;

// The answer body's "status": 200 when it has none, else a number in the HTTP range (a
// fraction cut to its whole part); anything else is none.
std::optional<int> chatAnswerStatus(const core::Json& body) {
    if (!body.is_object()) return 200;
    const auto it = body.find("status");
    if (it == body.end() || it->is_null()) return 200;
    if (!it->is_number()) return std::nullopt;
    // The fraction goes before the range check, so 599.9 counts as 599 and is accepted, while 99.9
    // becomes 99 and is refused.
    const double status = std::trunc(it->get<double>());
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // too. The check also keeps the cast to int below within range.
    if (!(status >= kFirstHttpStatus && status <= kLastHttpStatus)) return std::nullopt;
    return static_cast<int>(status);
}

// Every other address: an ordinary request within `limit`.
QCoro::Task<HttpOutcome> sendPlain(HttpRequest request, std::chrono::milliseconds limit,
                                   qint64 maxAnswerBytes) {
    // Declared before the reply, so the reply is released first when the coroutine ends; the
    // manager has to be there for as long as the reply is in use.
    std::unique_ptr<QNetworkAccessManager, DeleteLater> manager(new QNetworkAccessManager());
    QNetworkRequest outgoing(request.url);
    // Qt's transfer timeout ends a transfer in which no bytes move for this long. The wait on the
    // finished signal further down takes the same limit, which also covers a reply that keeps
    // trickling.
    outgoing.setTransferTimeout(static_cast<int>(limit.count()));
    for (const auto& [name, value] : request.headers) {
        // Non-null even when empty: Qt drops a header whose value is a null array.
        QByteArray bytes = value.toUtf8();
        if (bytes.isNull()) bytes = QByteArray("");
        outgoing.setRawHeader(name.toUtf8(), bytes);
    }
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        manager->sendCustomRequest(outgoing, request.method.toUtf8(), request.body));
    // The cap watch is set up before the wait, and its flag is read through the pointer only
    // afterwards, when the body has arrived or been cut off.
    const auto tooLarge = abortPastBodyCap(reply.get(), maxAnswerBytes);
    // A reply that has already finished will not emit the signal again, so waiting for it would
    // only run into the limit.
    if (!reply->isFinished()) {
        auto finishing = core::signalOrGone(reply.get(), &QNetworkReply::finished, limit);
        co_await finishing;
    }
    // Still unfinished here means the wait ended without the signal, so nothing is read from the
    // reply.
    if (!reply->isFinished()) {
        co_return HttpClientError{QStringLiteral("Request timed out"), request.url};
    }
    co_return readFinishedReply(*reply, *tooLarge, maxAnswerBytes, std::move(request));
}

std::chrono::milliseconds effectiveLimit(const TunnelHttpClient& client,
                                         const HttpRequest& request) {
    return request.limit.value_or(client.limit());
}

bool isOwnTransportAddress(const QUrl& url) {
    return url.scheme().toLower() == QLatin1String("tcp");
}

}  // namespace

TunnelHttpClient::TunnelHttpClient(QString domain, std::chrono::milliseconds limit,
                                   qint64 maxAnswerBytes)
    : domain_(std::move(domain)), limit_(limit), maxAnswerBytes_(maxAnswerBytes) {}

QString readBodyText(const QByteArray& body) { return QString::fromUtf8(body); }

HttpOutcome readFinishedReply(QNetworkReply& reply, bool tooLarge, qint64 maxAnswerBytes,
                              HttpRequest request) {
    // Checked before the reply's own error, so an oversized body is reported with the cap and not
    // with the error text of a stopped transfer.
    if (tooLarge) {
        return HttpClientError{QStringLiteral("Response body exceeds %1 bytes").arg(maxAnswerBytes),
                               request.url};
    }
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status code there is no HTTP answer to hand on, so the reply's error text is
    // returned instead.
    if (!status.isValid() || isBrokenHttpRead(reply.error())) {
        return HttpClientError{reply.errorString(), request.url};
    }
    HttpResponse response;
    response.status = status.toInt();
    for (const auto& [name, value] : reply.rawHeaderPairs()) {
        // Lower-casing merges names that differ only in case; the later value then replaces the
        // earlier one.
        response.headers.insert(QString::fromLatin1(name).toLower(), QString::fromUtf8(value));
    }
    response.body = reply.readAll();
    // Counts the bytes actually read, whatever a content-length header says, so it must follow the
    // read of the body.
    response.contentLength = response.body.size();
    response.request = std::move(request);
    return response;
}

// Changes the caller's request when it has a multipart boundary: the headers rewritten here are
// also those of the request that the response later carries.
std::variant<TunnelMessage, HttpClientError> buildTunnelMessage(const TunnelHttpClient& client,
                                                                HttpRequest& request) {
    if (request.multipartBoundary) {
        // Earlier content-type entries are removed in any letter case, so the one appended below,
        // with the boundary, is the only one left.
        request.headers.removeIf([](const auto& header) {
            return header.first.toLower() == QLatin1String("content-type");
        });
        request.headers.append(
            {QStringLiteral("content-type"), QStringLiteral("multipart/form-data; boundary=") +
                                                 QString::fromLatin1(*request.multipartBoundary)});
    }
    const QString text = readBodyText(request.body);
    core::Json data = core::Json::object();
    if (!text.isEmpty()) {
        auto parsed = core::parseJson(text);
        if (!parsed) {
            return HttpClientError{QStringLiteral("qvn tunnel: request body is not valid JSON (") +
                                       parsed.error().message + QStringLiteral(")"),
                                   request.url};
        }
        // An empty body and a valid body that is not an object, such as [1, 2], both leave the
        // message data as {}.
        if (parsed->is_object()) data = std::move(parsed).value();
    }
    TunnelMessage message;
    message.domain = client.domain();
    // Path and query stay percent-encoded: an address ending in "/a b?x=1" gives "/a%20b?x=1". The
    // domain comes from the client, while the address's own host is used only to connect.
    message.path = request.url.path(QUrl::FullyEncoded);
    if (request.url.hasQuery()) {
        message.path += QStringLiteral("?") + request.url.query(QUrl::FullyEncoded);
    }
    message.data = std::move(data);
    message.method = request.method;
    core::Json headers = core::Json::object();
    // A JSON object holds one value per name, so a header listed twice under the same spelling
    // keeps its last value.
    for (const auto& [name, value] : request.headers)
        headers[core::toStd(name)] = core::toStd(value);
    message.headers = std::move(headers);
    return message;
}

QMap<QString, QString> flattenHeaders(const core::Json& value) {
    QMap<QString, QString> headers;
    if (!value.is_object()) return headers;
    for (const auto& [rawName, item] : value.items()) {
        const QString name = core::fromStd(rawName).toLower();
        // These describe how the body was sent on the wire. The response body is written anew from
        // JSON, so their values would no longer fit it.
        if (name == QLatin1String("content-length") || name == QLatin1String("content-encoding") ||
            name == QLatin1String("transfer-encoding")) {
            continue;
        }
        // A header with several values becomes one line: ["a", "b"] gives "a, b".
        if (item.is_array()) {
            QStringList parts;
            for (const auto& part : item) parts << core::jsonText(part);
            headers.insert(name, parts.join(QStringLiteral(", ")));
        } else {
            headers.insert(name, core::jsonText(item));
        }
    }
    return headers;
}

// Checks run from the outside in: the transport error, then the answer's own "ok" flag, then its
// status. An answer marked as failed is therefore reported by its reason even when its status is
// also unusable.
HttpOutcome tunnelToHttpResponse(TunnelResult result, const HttpRequest& request) {
    if (result.error) {
        const QString message = result.error->message.isEmpty() ? QStringLiteral("qvn tunnel error")
                                                                : result.error->message;
        return HttpClientError{message, request.url};
    }
    core::Json body = core::Json::object();
    // Missing or null data stays an empty object, which passes the checks below as status 200 with
    // no body.
    if (result.data && !result.data->is_null()) body = std::move(*result.data);
    if (isFailedAnswer(body)) {
        const QString reason = body.contains("reason") && !body["reason"].is_null()
                                   ? core::jsonText(body["reason"])
                                   : QStringLiteral("request failed");
        return HttpClientError{QStringLiteral("qvn hub: ") + reason, request.url};
    }
    // None is possible only for an object that has a "status", so looking that key up for the
    // message is valid.
    const auto status = chatAnswerStatus(body);
    if (!status) {
        return HttpClientError{QStringLiteral("qvn tunnel: answer status is not an HTTP status (") +
                                   core::jsonText(body["status"]) + QStringLiteral(")"),
                               request.url};
    }
    HttpResponse response;
    response.status = *status;
    if (body.is_object() && body.contains("data")) {
        // The value is written as JSON text, so a string keeps its quotes: "hi" becomes four
        // bytes, not two.
        response.body = core::dumpJson(body["data"]).toUtf8();
    }
    response.contentLength = response.body.size();
    response.headers = flattenHeaders(body.is_object() && body.contains("headers") ? body["headers"]
                                                                                   : core::Json());
    response.request = request;
    return response;
}

QCoro::Task<HttpOutcome> sendHttpOverTunnel(const TunnelHttpClient& client, HttpRequest request) {
    auto built = buildTunnelMessage(client, request);
    // A request that cannot be turned into a message ends here, before a connection is attempted.
    if (std::holds_alternative<HttpClientError>(built)) co_return std::get<HttpClientError>(built);
    const QByteArray json = tunnelMessageJson(std::get<TunnelMessage>(built), currentTimestampMs());
    const QString host = request.url.host();
    // An address without a port gives 0, which passes the range check of the exchange.
    const int port = request.url.port(0);
    auto exchange = exchangeTunnelMessage(host, port, effectiveLimit(client, request), json,
                                          client.maxAnswerBytes());
    TunnelResult result = co_await exchange;
    co_return tunnelToHttpResponse(std::move(result), request);
}

QCoro::Task<HttpOutcome> tunnelClientSend(const TunnelHttpClient& client, HttpRequest request) {
    if (isOwnTransportAddress(request.url)) {
        auto overTunnel = sendHttpOverTunnel(client, std::move(request));
        HttpOutcome outcome = co_await overTunnel;
        co_return outcome;
    }
    // Read before the request is moved from; inside the call's argument list the order of the two
    // would not be fixed.
    const auto limit = effectiveLimit(client, request);
    auto plain = sendPlain(std::move(request), limit, client.maxAnswerBytes());
    HttpOutcome outcome = co_await plain;
    co_return outcome;
}

core::Result<std::shared_ptr<MultipartUpload>> tunnelClientUpload(const TunnelHttpClient& client,
                                                                  MultipartRequest request) {
    // Refused before an upload object is created, so no file is opened for a "tcp" address.
    if (isOwnTransportAddress(request.url)) {
        return core::Error{
            multipart_code::kTransport,
            QStringLiteral("multipart uploads do not travel over the own transport")};
    }
    return MultipartUpload::start(std::move(request), client.limit(), client.maxAnswerBytes());
}

}  // namespace kestro::service
