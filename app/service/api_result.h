#pragma once

#include "app/core/base/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <exception>
#include <optional>
#include <string>
#include <variant>

namespace kestro::service {

class ApiClient;

// Error codes of transport failures besides the own transport's "6000"-"6008".
namespace api_code {
inline const QString kHttpClient = QStringLiteral("7400");
inline const QString kHttpClientTimedOut = QStringLiteral("7408");
inline const QString kTimeLimit = QStringLiteral("9408");
inline const QString kTls = QStringLiteral("9502");
inline const QString kOther = QStringLiteral("9500");
}  // namespace api_code

// A failure while a request was built, sent or read: what the transports report in place of
// an exception.
struct TransportError {
    enum class Kind {
        HttpClient,  // refused, reset, lookup failed, broken read
        TimeLimit,   // the request's own limit expired
        Tls,         // handshake or certificate
        Tunnel,      // the own transport's error record
        Format,      // the request could not be built (a malformed address)
        Other,
    };
    Kind kind = Kind::Other;
    QString text;      // the failure's own text
    QString typeName;  // the failure's type name
    QString code;      // own transport: the record's code (may be empty)

    // The text form: the own transport's "QVNException: message", else the text.
    [[nodiscard]] QString textForm() const;
};

// One HTTP answer as read by the request path.
struct HttpAnswer {
    int status = 0;
    QString reasonPhrase;
    QString url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QString body;
    [[nodiscard]] core::Json toJson() const;  // the "rawResponse" entry
};

// Raised by feature code from an error map.
class ApiException : public std::exception {
public:
    ApiException(std::optional<core::Json> errorMap, QString message,
                 std::optional<QString> reason);
    [[nodiscard]] const char* what() const noexcept override { return text_.c_str(); }
    [[nodiscard]] const std::optional<core::Json>& errorMap() const { return errorMap_; }
    [[nodiscard]] const QString& message() const { return message_; }
    [[nodiscard]] const std::optional<QString>& reason() const { return reason_; }
    // "ApiException: " then "reason -> " when there is a reason, then the message.
    [[nodiscard]] QString textForm() const;

private:
    std::optional<core::Json> errorMap_;
    QString message_;
    std::optional<QString> reason_;
    std::string text_;
};

// The own transport's error as feature code sees it.
class QVNException : public std::exception {
public:
    QVNException(core::Json errorMap, std::optional<QString> code, std::optional<QString> type,
                 QString message);
    [[nodiscard]] const char* what() const noexcept override { return text_.c_str(); }
    [[nodiscard]] const core::Json& errorMap() const { return errorMap_; }
    [[nodiscard]] const std::optional<QString>& code() const { return code_; }
    [[nodiscard]] const std::optional<QString>& type() const { return type_; }
    [[nodiscard]] const QString& message() const { return message_; }
    [[nodiscard]] QString textForm() const;  // "QVNException: " and the message

private:
    core::Json errorMap_;
    std::optional<QString> code_;
    std::optional<QString> type_;
    QString message_;
    std::string text_;
};

[[nodiscard]] ApiException apiExceptionFromError(const core::Json& errorMap);
[[nodiscard]] QVNException qvnExceptionFromError(const core::Json& record);
[[nodiscard]] TransportError transportErrorFromQvn(const QVNException& error);
[[nodiscard]] bool isRetryableTransportError(const TransportError& error);
// The same question of a failed result's "error" map: its code names an HTTP client error
// ("7400", "7408") or a broken own-transport exchange ("6001" to "6003").
[[nodiscard]] bool isRetryableTransportFailure(const core::Json& errorMap);

// The value of an operation that can fail with an ApiException: the value or the error.
template <typename T>
struct ApiOutcome {
    std::variant<T, ApiException> value;
    [[nodiscard]] bool ok() const { return value.index() == 0; }
    [[nodiscard]] const T& data() const { return std::get<0>(value); }
    [[nodiscard]] const ApiException& error() const { return std::get<1>(value); }
};

// Turns a decoded answer (none: no body) into the result map; the host-changed guard gives
// a TransportError that the caller hands to mapApiException.
[[nodiscard]] std::variant<core::Json, TransportError> interpretApiResponse(
    ApiClient& client, std::optional<core::Json> answer, const QString& base, bool useCustomBase,
    const HttpAnswer* response);

// The transport-failure form; also reports the failure to analytics.
[[nodiscard]] core::Json mapApiException(ApiClient& client, const TransportError& error,
                                         const QString& requestAddress);

// The first key of `keys` that has a text, with {{name}} placeholders filled.
[[nodiscard]] QString translateFirstOf(const QStringList& keys,
                                       const QList<QPair<QString, QString>>& placeholders);

}  // namespace kestro::service
