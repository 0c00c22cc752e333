/*
 * Sends API requests and turns their results, failures included, into a JSON map. apiRequest picks
 * the way: the tunnel, a GET with a query, or a POST with a JSON body. The two HTTP ways add
 * shared parameters and a signature where asked and start sendWithRetries; readApiResponse waits
 * for that under the time limit, decodes the body and has it interpreted. pingHost and fetchRaw
 * make the map into an ApiOutcome. Coroutines that take a client hold it first, since they keep a
 * reference to it while suspended. Creating a client may also extend the process-wide trusted root
 * certificates.
 */
#include "app/service/api_client.h"

#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/deployment_profile.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/signal_or_gone.h"
#include "app/service/delete_later.h"
#include "app/service/host_state.h"
#include "app/service/http_read_checks.h"
#include "app/service/request_identity.h"
#include "app/service/tunnel_codec.h"
#include "app/service/tunnel_request.h"

#include <QCoroFuture>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent>

#include <cctype>
#include <cmath>
#include <memory>

namespace kestro::service {

namespace {

const core::Logger apiClientLog("ApiClient");

const QString kPlatform = QStringLiteral("macos");
const QString kPingPath = QStringLiteral("/api/v3/ping");
const QString kLegacyPingPath = QStringLiteral("/light/link");
const QString kLocalProxyHost = QStringLiteral("127.0.0.1");
constexpr quint16 kLocalProxyPort = 9876;
// Bodies longer than this that look like a JSON object are decoded on a worker thread.
constexpr qsizetype kInlineBodyChars = 65536;
constexpr int kBodyDecodeThreads = 2;
// Abandoned exchanges end by themselves shortly after their request gave up on them.
const std::chrono::milliseconds kTransferGrace = std::chrono::seconds(1);

using HttpClientPtr = std::unique_ptr<QNetworkAccessManager, DeleteLater>;

// sendOnce fills exactly one of the two on each way out, so a caller that finds no error may read
// the answer unchecked.
struct Exchange {
    std::optional<HttpAnswer> answer;
    std::optional<TransportError> error;
};

// Escapes the separators too, so a value cannot split the query: "a b&c" becomes "a%20b%26c".
QString queryEncode(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

}  // namespace

QString decodeBody(const QByteArray& bytes, const QByteArray& contentType) {
    QByteArray charset;
    // Reads a header such as text/html; charset="ISO-8859-1": the part after the semicolon gives
    // ISO-8859-1 without its quotes. The parameter's name matches in any letter case.
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray trimmed = part.trimmed();
        if (trimmed.toLower().startsWith("charset=")) {
            charset = trimmed.mid(8).trimmed();
            if (charset.startsWith('"') && charset.endsWith('"') && charset.size() >= 2) {
                charset = charset.mid(1, charset.size() - 2);
            }
        }
    }
    // No charset: the servers send UTF-8.
    if (charset.isEmpty()) return QString::fromUtf8(bytes);
    QStringDecoder decoder(charset.constData());
    // Latin-1 has a character for any byte, so an unknown charset still yields text instead of a
    // failure.
    if (!decoder.isValid()) return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

// Empty text gives a default-made result, and a JSON object is kept as it is. Other text, broken
// JSON and arrays included, goes whole under "data", so [1,2] becomes the string "[1,2]" there. An
// object past the parser's size limit is flagged, not wrapped.
DecodedApiBody decodeJsonBody(const QString& text) {
    if (text.isEmpty()) return {};
    if (text.startsWith(QLatin1Char('{'))) {
        auto parsed = core::parseJson(text.toUtf8());
        if (parsed && parsed->is_object()) return {std::move(parsed).value()};
        if (!parsed && parsed.error().code == core::json_code::kTooLarge) return {{}, true};
    }
    core::Json wrapped = core::Json::object();
    wrapped["data"] = core::toStd(text);
    return {std::move(wrapped)};
}

namespace {

// Large bodies are decoded off the event loop, two at a time at most: each decoding holds
// a body and its value in memory.
const core::ContextValue<std::shared_ptr<QThreadPool>> apiBodyDecodePool{
    core::ContextValue<std::shared_ptr<QThreadPool>>::Factory{[] {
        auto pool = std::make_shared<QThreadPool>();
        pool->setMaxThreadCount(kBodyDecodeThreads);
        return pool;
    }}};

QCoro::Task<DecodedApiBody> decodeJsonBodyAsync(QString text) {
    // Text that does not begin with a brace is merely wrapped, which is quick, so it stays here at
    // any length. An object of 65536 characters is still decoded in place; one more sends it to
    // the pool.
    if (text.size() > kInlineBodyChars && text.startsWith(QLatin1Char('{'))) {
        // Held in a local: g++ 12 destroys an awaited temporary future twice.
        QFuture<DecodedApiBody> decoding =
            QtConcurrent::run(apiBodyDecodePool.ref().get(),
                              [text = std::move(text)] { return decodeJsonBody(text); });
        DecodedApiBody decoded = co_await core::takeWhenFinished(std::move(decoding));
        co_return decoded;
    }
    co_return decodeJsonBody(text);
}

HttpClientPtr createHttpClient(bool useLocalProxy) {
    HttpClientPtr manager(new QNetworkAccessManager());
    // sendOnce owns the reply through a smart pointer, so the manager must not delete it on its
    // own.
    manager->setAutoDeleteReplies(false);
    if (useLocalProxy) {
        manager->setProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, kLocalProxyHost, kLocalProxyPort));
    }
    return manager;
}

// One request and its answer; HTTP failure statuses are answers, not errors.
QCoro::Task<Exchange> sendOnce(QNetworkAccessManager& manager, QNetworkRequest request,
                               QByteArray verb, std::optional<QByteArray> body,
                               std::chrono::milliseconds limit, qint64 maxBytes) {
    // A limit of 10 s gives 11000 ms here, so the wait in readApiResponse runs out first and
    // reports the time limit. Qt counts this timeout while no data moves; the wait for `finished`
    // below bounds the transfer as a whole.
    request.setTransferTimeout(static_cast<int>((limit + kTransferGrace).count()));
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        body ? manager.sendCustomRequest(request, verb, *body)
             : manager.sendCustomRequest(request, verb));
    // Shared with the handler, which thereby keeps the string alive for as long as the connection
    // lasts, even past the end of this coroutine.
    auto tlsFailed = std::make_shared<QString>();
    QNetworkReply* raw = reply.get();
    const auto tooLarge = abortPastBodyCap(raw, maxBytes);
    QObject::connect(raw, &QNetworkReply::sslErrors, raw,
                     [tlsFailed](const QList<QSslError>& errors) {
                         QStringList texts;
                         for (const auto& error : errors) texts << error.errorString();
                         *tlsFailed = texts.join(QStringLiteral("; "));
                     });
    // A reply that is already finished will not emit again, and waiting for it would last the full
    // limit.
    if (!raw->isFinished()) {
        auto finishing = core::signalOrGone(raw, &QNetworkReply::finished, limit + kTransferGrace);
        co_await finishing;
    }

    const QString url = request.url().toString(QUrl::FullyEncoded);
    Exchange exchange;
    // Comes before the other tests: a reply aborted for its size carries a network error too, and
    // could be reported as a broken read.
    if (*tooLarge) {
        exchange.error = TransportError{TransportError::Kind::HttpClient,
                                        QStringLiteral("Response body exceeds 64 MiB, uri=") + url,
                                        QStringLiteral("HttpClientError"),
                                        {}};
        co_return exchange;
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && isBrokenHttpRead(raw->error())) {
        // The status came, the body did not come whole: a failed read, not an answer.
        exchange.error = TransportError{TransportError::Kind::HttpClient,
                                        raw->errorString() + QStringLiteral(", uri=") + url,
                                        QStringLiteral("HttpClientError"),
                                        {}};
        co_return exchange;
    }
    if (status.isValid()) {
        HttpAnswer answer;
        answer.status = status.toInt();
        answer.reasonPhrase = raw->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        answer.url = url;
        answer.headers = raw->rawHeaderPairs();
        const QByteArray bytes = raw->readAll();
        // Checks what was really read, for a body that was not flagged above. A body of exactly
        // maxBytes passes.
        if (bytes.size() > maxBytes) {
            exchange.error =
                TransportError{TransportError::Kind::HttpClient,
                               QStringLiteral("Response body exceeds 64 MiB, uri=") + url,
                               QStringLiteral("HttpClientError"),
                               {}};
            co_return exchange;
        }
        answer.body = decodeBody(
            bytes, raw->header(QNetworkRequest::ContentTypeHeader).toString().toLatin1());
        exchange.answer = std::move(answer);
        co_return exchange;
    }
    const auto error = raw->error();
    // Certificate errors gathered by the handler say more than the reply's general text, so they
    // are preferred; a failed handshake without them falls back to that text.
    if (!tlsFailed->isEmpty() || error == QNetworkReply::SslHandshakeFailedError) {
        exchange.error =
            TransportError{TransportError::Kind::Tls,
                           QStringLiteral("TLS failure: ") +
                               (tlsFailed->isEmpty() ? raw->errorString() : *tlsFailed),
                           QStringLiteral("TlsException"),
                           {}};
        co_return exchange;
    }
    QString text = raw->errorString();
    if (error == QNetworkReply::NoError)
        text = QStringLiteral("Connection closed before an answer");
    exchange.error = TransportError{TransportError::Kind::HttpClient,
                                    text + QStringLiteral(", uri=") + url,
                                    QStringLiteral("HttpClientError"),
                                    {}};
    co_return exchange;
}

// A new client per request; answers with status 503 are sent again after a growing pause.
QCoro::Task<Exchange> sendWithRetries(ApiLimits limits, bool useLocalProxy, QNetworkRequest request,
                                      QByteArray verb, std::optional<QByteArray> body, int retries,
                                      std::chrono::milliseconds limit) {
    // Lives in this frame, so all attempts of one request share it and it stays alive while they
    // run.
    auto manager = createHttpClient(useLocalProxy);
    for (int attempt = 0;; ++attempt) {
        Exchange exchange =
            co_await sendOnce(*manager, request, verb, body, limit, limits.maxAnswerBytes);
        // The error is tested first because there is no answer to read beside it; such failures
        // are not sent again. With retries at 2, a host that keeps answering 503 is asked three
        // times.
        if (exchange.error || exchange.answer->status != 503 || attempt >= retries) {
            co_return exchange;
        }
        // With a delay of 500 ms and a backoff of 2 the pauses are 500, 1000 and 2000 ms; the
        // power is 1 at attempt 0, so the first pause is the plain delay.
        const auto pause = std::chrono::milliseconds(
            static_cast<qint64>(static_cast<double>(limits.retryDelay.count()) *
                                std::pow(limits.retryBackoff, attempt)));
        co_await core::sleepFor(pause);
    }
}

// Gives an unusable address the same "error" entry that callers such as pingHost look for. The
// given text goes into raw and reason; message holds a translated one.
core::Json formatFailure(const QString& text) {
    return core::Json{
        {"error",
         {{"raw", core::toStd(text)},
          {"raw_type", "FormatException"},
          {"reason", core::toStd(text)},
          {"message", core::toStd(translateFirstOf({QStringLiteral("error_9500")}, {}))},
          {"error_code", "9500"}}}};
}

// Reads the exchange's answer into the result map.
QCoro::Task<core::Json> readApiResponse(ApiClient& client, QCoro::Task<Exchange> exchange,
                                        std::chrono::milliseconds limit, RequestAddress address,
                                        bool useCustomBase) {
    const auto held = holdClient(client);
    // The limit covers the whole run of attempts and the pauses between them, so many retries do
    // not stretch it. An empty result means that time ran out.
    const auto finished = co_await core::withTimeout(std::move(exchange), limit);
    if (!finished) {
        co_return mapApiException(
            client,
            {TransportError::Kind::TimeLimit,
             QStringLiteral("Request time limit of %1 ms expired").arg(limit.count()),
             QStringLiteral("TimeoutException"),
             {}},
            address.address);
    }
    if (finished->error) co_return mapApiException(client, *finished->error, address.address);
    // Refers into `finished`, which must stay alive to the end: the answer is still passed on
    // after its body has been decoded.
    const HttpAnswer& answer = *finished->answer;
    DecodedApiBody decoded = co_await decodeJsonBodyAsync(answer.body);
    if (decoded.tooLarge) {
        co_return mapApiException(
            client,
            {TransportError::Kind::HttpClient,
             QStringLiteral("Response body holds more than %1 JSON values, uri=")
                     .arg(core::kMaxJsonValues) +
                 answer.url,
             QStringLiteral("HttpClientError"),
             {}},
            address.address);
    }
    auto interpreted = interpretApiResponse(client, std::move(decoded.answer), address.base,
                                            useCustomBase, &answer);
    if (std::holds_alternative<TransportError>(interpreted)) {
        co_return mapApiException(client, std::get<TransportError>(interpreted), address.address);
    }
    co_return std::move(std::get<core::Json>(interpreted));
}

// Gives nothing for an address without a host, with broken escapes or with a scheme other than
// http and https; callers then return formatFailure instead of sending.
std::optional<QUrl> httpUrl(const QString& address) {
    const QUrl url = QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    return url;
}

QCoro::Task<core::Json> postJsonRequest(ApiClient& client, QString path, RequestOptions options) {
    const auto held = holdClient(client);
    const RequestAddress address = buildRequestAddress(path, options);
    const auto url = httpUrl(address.address);
    if (!url) co_return formatFailure(QStringLiteral("Invalid address: ") + address.address);

    std::optional<core::Json> body = options.params;
    // Parameters that are not an object, such as an array, are replaced by an empty one, as the
    // keys below need an object.
    if (body && !body->is_object()) body = core::Json::object();
    if (options.commonParams) {
        if (!body) body = core::Json::object();
        // Overwrites a caller's value of the same name; the extras that follow overwrite both.
        body->update(commonRequestParams(options.language));
    }
    const auto extras = client.extraRequestParams();
    if (!extras.isEmpty()) {
        if (!body) body = core::Json::object();
        for (const auto& [key, value] : extras.asKeyValueRange()) {
            (*body)[core::toStd(key)] = core::toStd(value);
        }
    }
    // Signing comes last, once the other keys are in place: a key added after it would not be
    // covered by the signature.
    if (options.isSigned) {
        if (!body) body = core::Json::object();
        const QString sign = signRequest(*body, client.signing(), client.timestamp());
        (*body)["sign"] = core::toStd(sign);
    }

    QNetworkRequest request(*url);
    // Stays unset when nothing above made a body; the POST then goes out with no content and no
    // Content-Type.
    std::optional<QByteArray> bytes;
    if (body) {
        request.setRawHeader("Content-Type", "application/json; charset=utf-8");
        bytes = core::dumpJson(*body).toUtf8();
    }
    const auto limit = options.timeout.value_or(client.limits().request);
    co_return co_await readApiResponse(
        client,
        sendWithRetries(client.limits(), options.useLocalProxy, request, "POST", bytes,
                        options.retries, limit),
        limit, address, options.useCustomBase);
}

// options.params is not read in this function: apiRequest has already written it into the path.
QCoro::Task<core::Json> getQueryRequest(ApiClient& client, QString path, RequestOptions options) {
    const auto held = holdClient(client);
    if (!options.useCustomBase && !path.isEmpty() && !path.startsWith(QLatin1Char('/'))) {
        path.prepend(QLatin1Char('/'));
    }
    if (options.commonParams) {
        const core::Json common = commonRequestParams(options.language);
        QStringList pairs;
        for (const auto& [key, value] : common.items()) {
            // Values are escaped here, and encodeFullUri later leaves "%" alone, so a space is
            // sent as %20 and not as %2520.
            pairs << core::fromStd(key) + QLatin1Char('=') + queryEncode(core::jsonText(value));
        }
        path += querySeparator(path) + pairs.join(QLatin1Char('&'));
    }
    path += encodeQueryParams(client.extraRequestParams(), querySeparator(path));

    RequestAddress address = buildRequestAddress(path, options);
    if (options.isSigned) {
        // Signed in its encoded form, the one that is sent. The signature's text is appended as it
        // comes, so this must follow buildRequestAddress, which would encode it with the path.
        address.address += signRequest(address.encodedPath, client.signing(), client.timestamp());
    }
    const auto url = httpUrl(address.address);
    if (!url) co_return formatFailure(QStringLiteral("Invalid address: ") + address.address);
    const auto limit = options.timeout.value_or(client.limits().request);
    co_return co_await readApiResponse(
        client,
        sendWithRetries(client.limits(), options.useLocalProxy, QNetworkRequest(*url), "GET",
                        std::nullopt, options.retries, limit),
        limit, address, options.useCustomBase);
}

core::Json mapOf(const QMap<QString, QString>& pairs) {
    core::Json map = core::Json::object();
    for (const auto& [key, value] : pairs.asKeyValueRange())
        map[core::toStd(key)] = core::toStd(value);
    return map;
}

}  // namespace

ApiClient::ApiClient(ApiLimits limits)
    : limits_(limits),
      clock_([] { return QDateTime::currentDateTime(); }),
      timestamps_(&currentTimestampMs),
      signing_(signingValues()) {
    // Done before the client can send, because Qt takes the default TLS configuration for requests
    // that set none of their own.
    installProfileRootCertificates();
}

QMap<QString, QString> ApiClient::extraRequestParams() const {
    return extraParams_ ? extraParams_() : QMap<QString, QString>{};
}

void ApiClient::refreshConfig() const {
    if (configRefresher_) configRefresher_();
}

core::Json commonRequestParams(const std::optional<QString>& language) {
    return core::Json{{"app", core::toStd(requestBrandKey())},
                      {"version", core::toStd(requestAppVersion())},
                      {"lang", core::toStd(language ? *language : requestCurrentLanguage())},
                      {"platform", core::toStd(kPlatform)},
                      {"device", core::toStd(requestDeviceId())},
                      {"channel", core::toStd(requestDistributionChannel())}};
}

RequestAddress buildRequestAddress(QString path, const RequestOptions& options) {
    if (!options.useCustomBase && !path.isEmpty() && !path.startsWith(QLatin1Char('/'))) {
        path.prepend(QLatin1Char('/'));
    }
    QString base = options.useCustomBase ? QString() : chosenHost();
    // The base is cut off the path by length alone, so the caller must pass a path that begins
    // with it: HOST/api/v3/ping with the base HOST leaves /api/v3/ping, and the two are joined
    // again below. With useCustomBase and no customBase the path is the full address.
    if (!options.customBase.isEmpty() && path.size() >= options.customBase.size()) {
        path = path.mid(options.customBase.size());
        base = options.customBase;
    }
    const QString encoded = encodeFullUri(path);
    return {base, encoded, base + encoded};
}

QString encodeFullUri(const QString& text) {
    // Qt's percent encoding always escapes "%", which would encode the query values twice.
    static const QByteArray kept = "!#$&'()*+,/:;=?@[]%-._~";
    static const char* const hex = "0123456789ABCDEF";
    QByteArray out;
    for (const char byte : text.toUtf8()) {
        // Taken as unsigned, since a negative char is undefined for isalnum and would index
        // outside the digits. Each UTF-8 byte is escaped by itself: é is sent as %C3%A9, a space
        // as %20.
        const auto c = static_cast<unsigned char>(byte);
        if (std::isalnum(c) || kept.contains(byte)) {
            out += byte;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    return QString::fromLatin1(out);
}

QString joinQueryParams(const core::Json& params) {
    if (!params.is_object()) return {};
    QStringList pairs;
    for (const auto& [key, value] : params.items()) {
        pairs << queryEncode(core::fromStd(key)) + QLatin1Char('=') +
                     queryEncode(core::jsonText(value));
    }
    return pairs.join(QLatin1Char('&'));
}

QString joinQueryParams(const QMap<QString, QString>& params) {
    return joinQueryParams(mapOf(params));
}

QString encodeQueryParams(const QMap<QString, QString>& params, const QString& separator) {
    const QString joined = joinQueryParams(params);
    // With no parameters the separator is left out too, so the path does not end in a bare one.
    if (joined.isEmpty() || separator.isEmpty()) return joined;
    return separator + joined;
}

QMap<QString, QString> extraRequestParams(const QString& appendKeys,
                                          const QMap<QString, QString>& launch) {
    QMap<QString, QString> extras;
    if (appendKeys.isEmpty()) return extras;
    // Keys "a|b" with launch values a=1 and an empty b give just a=1; unknown keys are skipped as
    // well.
    for (const QString& key : appendKeys.split(QLatin1Char('|'))) {
        const auto it = launch.constFind(key);
        if (it != launch.constEnd() && !it->isEmpty()) extras.insert(key, *it);
    }
    return extras;
}

QMap<QString, QString> deviceSignalParams() { return {}; }

QString choosePath(const QString& restPath, const QString& legacyPath,
                   const std::optional<QString>& kind) {
    const QString effective = kind ? *kind : chosenHostKind();
    const QString& chosen = effective == QLatin1String("1") ? legacyPath : restPath;
    // Falls back to the other path when the fitting one is empty; the result is empty when both
    // are.
    if (!chosen.isEmpty()) return chosen;
    return effective == QLatin1String("1") ? restPath : legacyPath;
}

QCoro::Task<core::Json> apiRequest(ApiClient& client, QString path, RequestOptions options) {
    const auto held = holdClient(client);
    QString kind;
    // On the chosen host its own-TCP kind beats what the request asks for. With a custom base the
    // request's kind comes first, then the kind of that base; the chosen host's kind is the last
    // resort.
    if (!options.useCustomBase || options.customBase.isEmpty()) {
        kind = chosenHostKind() == kOwnTcpKind ? kOwnTcpKind : options.kind;
    } else {
        kind = options.kind.isEmpty() ? hostKind(options.customBase) : options.kind;
    }
    if (kind.isEmpty()) kind = chosenHostKind();
    kind = kind.toLower();

    if (kind == kOwnTcpKind) co_return co_await tunnelRequest(client, path, std::move(options));
    // These two kinds go out as GET; whatever is left becomes a POST.
    if (kind == QLatin1String("get") || kind == QLatin1String("1")) {
        if (options.params) {
            path += querySeparator(path) + joinQueryParams(*options.params);
        }
        options.params.reset();
        co_return co_await getQueryRequest(client, path, std::move(options));
    }
    co_return co_await postJsonRequest(client, path, std::move(options));
}

QCoro::Task<ApiOutcome<core::Json>> pingHost(ApiClient& client, milliseconds limit, QString host,
                                             bool useLocalProxy) {
    const auto held = holdClient(client);
    const QString kind = hostKind(host);
    RequestOptions options;
    options.kind = kind;
    options.useCustomBase = true;
    options.customBase = host;
    options.commonParams = false;
    options.isSigned = true;
    options.timeout = limit;
    options.useLocalProxy = useLocalProxy;
    // Begins with the host given as customBase, which buildRequestAddress cuts off again.
    const QString path = host + (kind == QLatin1String("1") ? kLegacyPingPath : kPingPath);
    core::Json result = co_await apiRequest(client, path, std::move(options));
    if (result.contains("error"))
        co_return ApiOutcome<core::Json>{apiExceptionFromError(result["error"])};
    core::Json answer;
    if (result.contains("data")) answer = std::move(result["data"]);
    // An answer may arrive whole and still report failure through its "ok" entry. A result with no
    // data leaves `answer` null, which counts as success.
    const bool failed = answer.is_object() && answer.contains("ok") &&
                        core::jsonText(answer["ok"]) == QLatin1String("fail");
    if (!failed) co_return ApiOutcome<core::Json>{std::move(answer)};
    if (!answer.contains("message") && answer.contains("reason"))
        answer["message"] = answer["reason"];
    co_return ApiOutcome<core::Json>{apiExceptionFromError(answer)};
}

QCoro::Task<ApiOutcome<core::Json>> fetchRaw(ApiClient& client, QString address,
                                             bool useLocalProxy) {
    const auto held = holdClient(client);
    RequestOptions options;
    options.useCustomBase = true;
    options.commonParams = false;
    options.isSigned = false;
    options.retries = 0;
    options.useLocalProxy = useLocalProxy;
    // Called directly, not through apiRequest, so the tunnel is not used whatever the chosen host.
    // The client's extra parameters are still added to the address.
    core::Json result = co_await getQueryRequest(client, address, std::move(options));
    if (result.contains("data")) co_return ApiOutcome<core::Json>{std::move(result["data"])};
    if (result.contains("rawResponse") && !result["rawResponse"].is_null()) {
        co_return ApiOutcome<core::Json>{std::move(result["rawResponse"])};
    }
    // Made from the result itself: its message is then the generic one, with no reason.
    co_return ApiOutcome<core::Json>{apiExceptionFromError(result)};
}

bool addTrustedRootCertificates(const QList<QSslCertificate>& certificates) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // setCaCertificates replaces the list, so it starts from the present one; otherwise the
    // certificates trusted so far would be lost.
    QList<QSslCertificate> trusted = configuration.caCertificates();
    bool changed = false;
    for (const auto& certificate : certificates) {
        // `trusted` grows in the loop, so a certificate given twice is added once.
        if (certificate.isNull() || trusted.contains(certificate)) continue;  // already trusted
        trusted << certificate;
        changed = true;
    }
    // Nothing new leaves the process-wide default alone, so creating further clients does not
    // rewrite it.
    if (!changed) return false;
    configuration.setCaCertificates(trusted);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

void installProfileRootCertificates() {
    const QStringList paths =
        core::deploymentProfile().stringList(core::ProfileKey::RootCertificates);
    QList<QSslCertificate> certificates;
    for (const QString& path : paths) {
        const auto read = QSslCertificate::fromPath(path, QSsl::Pem);
        // An entry without a certificate is logged and adds nothing; the remaining paths are still
        // read.
        if (read.isEmpty()) {
            apiClientLog.warning(QStringLiteral("no certificate in root_certificates entry ") +
                                 path);
        }
        certificates << read;
    }
    addTrustedRootCertificates(certificates);
}

}  // namespace kestro::service
