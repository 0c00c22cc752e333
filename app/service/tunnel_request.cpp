/*
 * Carries messages over the own transport at three levels. The lowest writes a record as JSON and
 * exchanges it over a socket client made for that one message. The middle one derives domain, path
 * and port from an address and turns an error record into an exception value. The top one runs an
 * API request: it checks the address, merges and signs the parameters, sends them and interprets
 * the answer, passing failures through the API's error mapping.
 */
#include "app/service/tunnel_request.h"

#include "app/service/api_client.h"
#include "app/service/request_signature.h"
#include "app/service/tunnel_socket_client.h"

#include <QUrl>

#include <memory>

namespace kestro::service {

namespace {

const std::chrono::milliseconds kDefaultTunnelLimit = std::chrono::seconds(30);

}  // namespace

// Method and headers are left out of the record when unset, not written as null. Messages from
// sendTunnelMessage set neither; those built from an HTTP request set both.
QByteArray tunnelMessageJson(const TunnelMessage& message, std::int64_t timestamp) {
    core::Json record = core::Json::object();
    record["domain"] = core::toStd(message.domain);
    record["path"] = core::toStd(message.path);
    if (message.method) record["method"] = core::toStd(*message.method);
    if (message.headers) record["headers"] = *message.headers;
    record["data"] = message.data;
    record["timestamp"] = timestamp;
    return core::dumpJson(record).toUtf8();
}

QCoro::Task<TunnelResult> exchangeTunnelMessage(QString host, int port,
                                                std::optional<std::chrono::milliseconds> limit,
                                                QByteArray messageJson, qsizetype maxAnswerBytes) {
    // Must come before the cast to quint16, which would wrap 65536 to 0 and 65537 to 1. Port 0
    // itself is let through.
    if (port < 0 || port > 65535) {
        co_return TunnelResult::failure(tunnel_code::kConnect,
                                        QStringLiteral("Invalid port %1").arg(port),
                                        QStringLiteral("SocketException"));
    }
    auto client = std::make_unique<TunnelSocketClient>(host, static_cast<quint16>(port), limit,
                                                       maxAnswerBytes);
    // Connecting, sending and waiting must follow this order on the one client. The result
    // returned is whatever waitForOutcome gives, and it is held in a local before the client is
    // closed and freed.
    co_await client->connectTunnel();
    client->sendOverTunnel(messageJson);
    TunnelResult result = co_await client->waitForOutcome();
    client->close();
    co_return result;
}

QCoro::Task<std::variant<core::Json, QVNException>> sendTunnelMessage(
    QString address, std::optional<std::chrono::milliseconds> limit, core::Json data,
    qsizetype maxAnswerBytes) {
    const QUrl url(address);
    TunnelMessage message;
    message.domain = url.host();
    message.path = url.path();
    message.data = std::move(data);
    // A "tcp" address without a port goes to port 0, which fails to connect.
    const QString host = url.host();
    const int port = url.port(0);
    QByteArray messageJson = tunnelMessageJson(message, currentTimestampMs());
    TunnelResult result =
        co_await exchangeTunnelMessage(host, port, limit, std::move(messageJson), maxAnswerBytes);
    if (result.error) co_return qvnExceptionFromError(result.error->toJson());
    // Moved on, never copied: an answer may be large.
    core::Json sent = core::Json::object();
    // An answer with neither data nor error is passed on as a null "data", so the key is present
    // on success.
    sent["data"] = result.data ? std::move(*result.data) : core::Json();
    co_return sent;
}

QCoro::Task<core::Json> tunnelRequest(ApiClient& client, QString path, RequestOptions options) {
    // The client is used again after the wait for the answer, so this stays in scope until the
    // coroutine ends.
    const auto held = holdClient(client);
    const RequestAddress address = buildRequestAddress(path, options);
    const QUrl url(address.address, QUrl::StrictMode);
    // Strict parsing refuses malformed addresses, and the host check stops one that parses without
    // a host, since there would be nothing to connect to.
    if (!url.isValid() || url.host().isEmpty()) {
        co_return mapApiException(client,
                                  {TransportError::Kind::Format,
                                   QStringLiteral("Invalid address: ") + address.address,
                                   QStringLiteral("FormatException"),
                                   {}},
                                  address.address);
    }
    core::Json data = core::Json::object();
    // Parameters that are missing or not an object leave an empty object, so the merges below have
    // one to write to.
    if (options.params && options.params->is_object()) data = std::move(*options.params);
    if (options.commonParams) data.update(commonRequestParams(options.language));
    // Later sources overwrite earlier ones: the caller's parameters, then the common ones, then
    // the client's extras. With "a" as 1 in the first and "2" in the last, the string "2" is sent.
    for (const auto& [key, value] : client.extraRequestParams().asKeyValueRange()) {
        data[core::toStd(key)] = core::toStd(value);
    }
    // Signing comes after the merges so that the signature covers the final parameters, and before
    // "sign" is added, so it does not cover itself. A parameter added or changed below this point
    // would not match the signature.
    if (options.isSigned) {
        const QString sign = signRequest(data, client.signing(), client.timestamp());
        data["sign"] = core::toStd(sign);
    }
    const auto limit = options.timeout.value_or(kDefaultTunnelLimit);
    auto sent = co_await sendTunnelMessage(address.address, limit, std::move(data),
                                           client.limits().maxAnswerBytes);
    // A transport failure is converted first, so it takes the same error mapping as an answer that
    // interpretApiResponse rejects.
    if (std::holds_alternative<QVNException>(sent)) {
        co_return mapApiException(client, transportErrorFromQvn(std::get<QVNException>(sent)),
                                  address.address);
    }
    auto interpreted = interpretApiResponse(client, std::move(std::get<core::Json>(sent)),
                                            address.base, options.useCustomBase, nullptr);
    if (std::holds_alternative<TransportError>(interpreted)) {
        co_return mapApiException(client, std::get<TransportError>(interpreted), address.address);
    }
    co_return std::move(std::get<core::Json>(interpreted));
}

}  // namespace kestro::service
