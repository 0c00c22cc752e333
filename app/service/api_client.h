#pragma once

#include "app/core/base/json.h"
#include "app/service/api_result.h"
#include "app/service/freshness_marks.h"
#include "app/service/request_signature.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSslCertificate;

namespace kestro::service {

using std::chrono::milliseconds;

struct ApiLimits {  // tests pass shorter ones
    milliseconds request = std::chrono::seconds(30);
    milliseconds retryDelay = std::chrono::milliseconds(500);  // before retry k: delay * 1.5^k
    double retryBackoff = 1.5;
    // Larger answers fail as a broken read: "7400" over HTTP, "6003" on the own transport;
    // so do answers of more JSON values than the parser takes (core::kMaxJsonValues).
    qint64 maxAnswerBytes = qint64(64) * 1024 * 1024;
};

// Options of one API request.
struct RequestOptions {
    std::optional<core::Json> params;  // POST body, own-TCP data or GET query pairs
    QString kind;                      // transport override ("post", a host's kind)
    bool useCustomBase = false;        // the path is a full address
    QString customBase;                // a base the path starts with
    bool commonParams = true;
    bool isSigned = true;             // add "timestamp" and "sign"
    std::optional<QString> language;  // "lang" in place of the current language
    std::optional<milliseconds> timeout;
    bool useLocalProxy = false;  // through the HTTP proxy on 127.0.0.1:9876
    int retries = 3;             // retries after an answer with status 503
};

// The API service: one per execution context, made by the service registry. It holds no
// request state; every request has its own HTTP client or connection. A request shares the
// client the registry made while it runs, so it may outlive the context that started it.
class ApiClient : public std::enable_shared_from_this<ApiClient> {
public:
    using Clock = std::function<QDateTime()>;

    explicit ApiClient(ApiLimits limits = {});
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    [[nodiscard]] const ApiLimits& limits() const { return limits_; }
    [[nodiscard]] FreshnessTables& freshness() { return freshness_; }
    [[nodiscard]] QDateTime now() const { return clock_(); }
    void setClock(Clock clock) { clock_ = std::move(clock); }
    [[nodiscard]] std::int64_t timestamp() const { return timestamps_(); }
    void setTimestampSource(TimestampSource source) { timestamps_ = std::move(source); }

    // Signing values, read from the deployment profile when the client is made.
    [[nodiscard]] const SigningValues& signing() const { return signing_; }
    void setSigning(SigningValues values) { signing_ = std::move(values); }

    // The extra attribution pairs, computed for every request by whoever owns their inputs.
    using ExtraParamsSource = std::function<QMap<QString, QString>()>;
    void setExtraParamsSource(ExtraParamsSource source) { extraParams_ = std::move(source); }
    [[nodiscard]] QMap<QString, QString> extraRequestParams() const;

    // Run when an answer's "last_modified" shows the configuration is stale; set by the
    // remote configuration.
    void setConfigRefresher(std::function<void()> refresher) {
        configRefresher_ = std::move(refresher);
    }
    void refreshConfig() const;

private:
    ApiLimits limits_;
    FreshnessTables freshness_;
    Clock clock_;
    TimestampSource timestamps_;
    SigningValues signing_;
    ExtraParamsSource extraParams_;
    std::function<void()> configRefresher_;
};

// What a coroutine that takes the client by reference holds before its first suspension:
// the client the registry made then lives until the coroutine ends, even when its context is
// torn down meanwhile. Empty for a client that the caller owns and keeps alive itself.
[[nodiscard]] inline std::shared_ptr<ApiClient> holdClient(ApiClient& client) {
    return client.weak_from_this().lock();
}

// The one road to the servers: never raises; failures come back as error maps.
QCoro::Task<core::Json> apiRequest(ApiClient& client, QString path, RequestOptions options = {});

// The legacy path for kind "1", else the REST path; the other one when the chosen is empty.
[[nodiscard]] QString choosePath(const QString& restPath, const QString& legacyPath,
                                 const std::optional<QString>& kind = std::nullopt);

// The ping of host discovery: the answer's data map, or the ApiException.
QCoro::Task<ApiOutcome<core::Json>> pingHost(ApiClient& client, milliseconds limit, QString host,
                                             bool useLocalProxy = false);
// A plain GET of a full address: the answer's "data", else the raw failed response.
QCoro::Task<ApiOutcome<core::Json>> fetchRaw(ApiClient& client, QString address,
                                             bool useLocalProxy = false);

// The pairs of `launchParameters` whose keys `appendKeys` ("|"-separated) names.
[[nodiscard]] QMap<QString, QString> extraRequestParams(const QString& appendKeys,
                                                        const QMap<QString, QString>& launch);
// Empty on this platform: none of the four device signals exists.
[[nodiscard]] QMap<QString, QString> deviceSignalParams();

// The text of an HTTP body in the charset its content type names (UTF-8 when it names none).
[[nodiscard]] QString decodeBody(const QByteArray& bytes, const QByteArray& contentType);
// A decoded body. An object of more values than the parser takes is not decoded at all: it
// fails like a body over the byte limit.
struct DecodedApiBody {
    std::optional<core::Json> answer;  // none for an empty body
    bool tooLarge = false;
};
// A body text that starts with "{" and parses as an object is that object; any other text
// is {"data": text}.
[[nodiscard]] DecodedApiBody decodeJsonBody(const QString& text);

// Query text of the pairs in order; keys and values are query-component encoded.
[[nodiscard]] QString joinQueryParams(const core::Json& params);
[[nodiscard]] QString joinQueryParams(const QMap<QString, QString>& params);
[[nodiscard]] QString encodeQueryParams(const QMap<QString, QString>& params,
                                        const QString& separator);
// Escapes what may not appear in an address; reserved characters and "%" stay.
[[nodiscard]] QString encodeFullUri(const QString& text);

// The six common parameters, in order.
[[nodiscard]] core::Json commonRequestParams(const std::optional<QString>& language);

// The address rule of all three transports: the base used and the full address.
struct RequestAddress {
    QString base;
    QString encodedPath;  // path and query after the base, full-URI encoded
    QString address;      // base + encodedPath
};
[[nodiscard]] RequestAddress buildRequestAddress(QString path, const RequestOptions& options);

// Adds the profile's `root_certificates` to the process's TLS trust store (once each).
void installProfileRootCertificates();
// Adds certificates to the process's TLS trust store; one already trusted counts as added.
// True when the store changed.
bool addTrustedRootCertificates(const QList<QSslCertificate>& certificates);

}  // namespace kestro::service
