#pragma once

#include "app/core/base/json.h"
#include "app/service/api_result.h"
#include "app/service/tunnel_codec.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>
#include <variant>

namespace kestro::service {

class ApiClient;
struct RequestOptions;

// The request record of the own transport, keys in the order the servers read them.
struct TunnelMessage {
    QString domain;
    QString path;
    std::optional<QString> method;
    std::optional<core::Json> headers;
    core::Json data = core::Json::object();
};
[[nodiscard]] QByteArray tunnelMessageJson(const TunnelMessage& message, std::int64_t timestamp);

// One message to a "tcp://host:port" address: {"data": value}, or the transport's error.
QCoro::Task<std::variant<core::Json, QVNException>> sendTunnelMessage(
    QString address, std::optional<std::chrono::milliseconds> limit, core::Json data);
// The same for a message already built (the chat client sends its own records).
QCoro::Task<TunnelResult> exchangeTunnelMessage(QString host, int port,
                                                std::optional<std::chrono::milliseconds> limit,
                                                QByteArray messageJson);

// An API request over the own transport.
QCoro::Task<core::Json> tunnelRequest(ApiClient& client, QString path, RequestOptions options);

}  // namespace kestro::service
