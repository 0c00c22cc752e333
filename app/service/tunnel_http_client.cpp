#include "app/service/tunnel_http_client.h"

#include "app/service/request_signature.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <limits>
#include <memory>

namespace kestro::service {

namespace {

struct DeleteLater {
    void operator()(QObject* object) const {
        if (object) object->deleteLater();
    }
};

bool isFailedAnswer(const core::Json& body) {
    if (!body.is_object() || !body.contains("ok")) return false;
    const auto& ok = body["ok"];
    return (ok.is_boolean() && !ok.get<bool>()) ||
           (ok.is_string() && ok.get<std::string>() == "fail");
}

// Every other address: an ordinary request with the client's limit.
QCoro::Task<HttpOutcome> sendPlain(HttpRequest request, std::chrono::milliseconds limit) {
    std::unique_ptr<QNetworkAccessManager, DeleteLater> manager(new QNetworkAccessManager());
    QNetworkRequest outgoing(request.url);
    outgoing.setTransferTimeout(static_cast<int>(limit.count()));
    for (const auto& [name, value] : request.headers)
        outgoing.setRawHeader(name.toUtf8(), value.toUtf8());
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        manager->sendCustomRequest(outgoing, request.method.toUtf8(), request.body));
    co_await qCoro(reply.get()).waitForFinished(limit);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!reply->isFinished() || !status.isValid()) {
        const QString text =
            reply->isFinished() ? reply->errorString() : QStringLiteral("Request timed out");
        co_return HttpClientError{text, request.url};
    }
    HttpResponse response;
    response.status = status.toInt();
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        response.headers.insert(QString::fromLatin1(name).toLower(), QString::fromUtf8(value));
    }
    response.body = reply->readAll();
    response.contentLength = response.body.size();
    response.request = std::move(request);
    co_return response;
}

}  // namespace

TunnelHttpClient::TunnelHttpClient(QString domain, std::chrono::milliseconds limit)
    : domain_(std::move(domain)), limit_(limit) {}

QString readBodyText(const QByteArray& body) { return QString::fromUtf8(body); }

std::variant<TunnelMessage, HttpClientError> buildTunnelMessage(const TunnelHttpClient& client,
                                                                HttpRequest& request) {
    if (request.multipartBoundary) {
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
        if (parsed->is_object()) data = std::move(parsed).value();
    }
    TunnelMessage message;
    message.domain = client.domain();
    message.path = request.url.path(QUrl::FullyEncoded);
    if (request.url.hasQuery()) {
        message.path += QStringLiteral("?") + request.url.query(QUrl::FullyEncoded);
    }
    message.data = std::move(data);
    message.method = request.method;
    core::Json headers = core::Json::object();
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
        if (name == QLatin1String("content-length") || name == QLatin1String("content-encoding") ||
            name == QLatin1String("transfer-encoding")) {
            continue;
        }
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

HttpOutcome tunnelToHttpResponse(const TunnelResult& result, const HttpRequest& request) {
    if (result.error) {
        const QString message = result.error->message.isEmpty() ? QStringLiteral("qvn tunnel error")
                                                                : result.error->message;
        return HttpClientError{message, request.url};
    }
    const core::Json body =
        result.data && !result.data->is_null() ? *result.data : core::Json::object();
    if (isFailedAnswer(body)) {
        const QString reason = body.contains("reason") && !body["reason"].is_null()
                                   ? core::jsonText(body["reason"])
                                   : QStringLiteral("request failed");
        return HttpClientError{QStringLiteral("qvn hub: ") + reason, request.url};
    }
    HttpResponse response;
    if (body.is_object() && body.contains("status") && body["status"].is_number()) {
        // A status no int can hold counts as none.
        const double status = body["status"].get<double>();
        if (status >= std::numeric_limits<int>::min() &&
            status <= std::numeric_limits<int>::max()) {
            response.status = static_cast<int>(status);
        }
    }
    if (body.is_object() && body.contains("data")) {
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
    if (std::holds_alternative<HttpClientError>(built)) co_return std::get<HttpClientError>(built);
    const QByteArray json = tunnelMessageJson(std::get<TunnelMessage>(built), currentTimestampMs());
    const TunnelResult result = co_await exchangeTunnelMessage(
        request.url.host(), request.url.port(0), client.limit(), json);
    co_return tunnelToHttpResponse(result, request);
}

QCoro::Task<HttpOutcome> tunnelClientSend(const TunnelHttpClient& client, HttpRequest request) {
    if (request.url.scheme().toLower() == QLatin1String("tcp")) {
        co_return co_await sendHttpOverTunnel(client, std::move(request));
    }
    co_return co_await sendPlain(std::move(request), client.limit());
}

}  // namespace kestro::service
