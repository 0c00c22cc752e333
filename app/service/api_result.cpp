/*
 * Converts the outcome of a request into the JSON result map that callers read, and error maps
 * into typed exceptions. interpretApiResponse takes a decoded answer and yields a payload map, an
 * "error" map, or a TransportError for a changed host, which goes on to mapApiException. That
 * function picks an error code, may switch the process to own-TCP hosts, sends reports and returns
 * a map under "error". The retry tests work on either side of that mapping, one on the
 * TransportError and one on the finished "error" map.
 */
#include "app/service/api_result.h"

#include "app/core/base/analytics_service.h"
#include "app/core/base/secret_masking.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/translator.h"
#include "app/service/api_client.h"
#include "app/service/host_state.h"
#include "app/service/request_identity.h"

#include <QUrl>
#include <QUrlQuery>

namespace kestro::service {

namespace {

const QString kHostChanged = QStringLiteral("Host changed");

// Replacements run in list order over the whole text, so a value that itself contains a later
// placeholder gets that one filled too.
QString fill(QString text, const QList<QPair<QString, QString>>& placeholders) {
    for (const auto& [name, value] : placeholders) {
        text.replace(QStringLiteral("{{") + name + QStringLiteral("}}"), value);
    }
    return text;
}

QString portSuffix(const QUrl& url) {
    const int port = url.port();
    if (port < 0 || port == 80 || port == 443 || port == 0) return {};
    return QStringLiteral(":") + QString::number(port);
}

// The path for reports: the address's path and its "cmd" query value, when it has one.
QString reportedPath(const QUrl& url) {
    // Other query values stay out of reports: "/v1?cmd=list&sign=ab" becomes "/v1?cmd=list".
    QString path = url.path();
    const QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("cmd"))) {
        path += QStringLiteral("?cmd=") + query.queryItemValue(QStringLiteral("cmd"));
    }
    return path;
}

// A missing key, a null and a map that is no object all read as absent; an empty string still
// counts as present.
std::optional<QString> optionalText(const core::Json& map, const char* key) {
    if (!map.is_object() || !map.contains(key) || map[key].is_null()) return std::nullopt;
    return core::jsonText(map[key]);
}

void refreshFreshness(ApiClient& client, const core::Json& answer) {
    if (!answer.is_object() || !answer.contains("last_modified")) return;
    const core::Json& marks = answer["last_modified"];
    // Merged before the configuration check, so that the decision below is made with this answer's
    // marks already in.
    mergeLastModified(client, marks);
    if (!marks.is_object() || !marks.contains("config")) return;
    const QString language = requestCurrentLanguage();
    const auto& fetched = client.freshness().fetchedAt;
    // Without a recorded fetch of the configuration in the current language there is nothing to
    // compare, so the merged marks stay and no refresh starts.
    if (!fetched.contains(language) || !fetched[language].contains(QStringLiteral("config"))) {
        return;
    }
    if (needsRefresh(client, QStringLiteral("config"))) {
        client.refreshConfig();
    } else if (client.freshness().serverMarks.contains(QStringLiteral("config"))) {
        markFetched(client, QStringLiteral("config"));
    }
}

}  // namespace

QString TransportError::textForm() const {
    // mapApiException later splits this prefix off at the first ": " to get the bare reason.
    if (kind == Kind::Tunnel) return QStringLiteral("QVNException: ") + text;
    return text;
}

core::Json HttpAnswer::toJson() const {
    core::Json headerMap = core::Json::object();
    for (const auto& [name, value] : headers) {
        // Names are lowercased so that readers need one spelling; a name that occurs twice keeps
        // its last value.
        headerMap[QString::fromLatin1(name).toLower().toStdString()] = value.toStdString();
    }
    return core::Json{{"statusCode", status},
                      {"reasonPhrase", core::toStd(reasonPhrase)},
                      {"url", core::toStd(url)},
                      {"headers", headerMap},
                      {"body", core::toStd(body)}};
}

ApiException::ApiException(std::optional<core::Json> errorMap, QString message,
                           std::optional<QString> reason)
    : errorMap_(std::move(errorMap)), message_(std::move(message)), reason_(std::move(reason)) {
    // Kept as a member because what() returns a pointer into it, which must stay valid as long as
    // the exception lives. The members are already set here, so textForm can read them.
    text_ = textForm().toStdString();
}

QString ApiException::textForm() const {
    QString text = QStringLiteral("ApiException: ");
    if (reason_) text += *reason_ + QStringLiteral(" -> ");
    return text + message_;
}

QVNException::QVNException(core::Json errorMap, std::optional<QString> code,
                           std::optional<QString> type, QString message)
    : errorMap_(std::move(errorMap)),
      code_(std::move(code)),
      type_(std::move(type)),
      message_(std::move(message)) {
    text_ = textForm().toStdString();
}

QString QVNException::textForm() const { return QStringLiteral("QVNException: ") + message_; }

ApiException apiExceptionFromError(const core::Json& errorMap) {
    const auto message = optionalText(errorMap, "message");
    return ApiException(
        errorMap,
        message ? *message : core::Translator::instance().translate(QStringLiteral("error_503")),
        optionalText(errorMap, "reason"));
}

// Every field is optional. Without a message the generic text is filled with the code, or "N/A"
// when that is missing too, and a record that is no object is replaced by an empty one.
QVNException qvnExceptionFromError(const core::Json& record) {
    const auto code = optionalText(record, "code");
    const auto type = optionalText(record, "type");
    auto message = optionalText(record, "message");
    if (!message) {
        message = translateFirstOf({QStringLiteral("error_503_with_code")},
                                   {{QStringLiteral("code"), code ? *code : QStringLiteral("N/A")},
                                    {QStringLiteral("phrase"), QStringLiteral("N/A")}});
    }
    return QVNException(record.is_object() ? record : core::Json::object(), code, type, *message);
}

// The record's type is not carried over. A missing code becomes an empty string, which
// mapApiException turns into "6000".
TransportError transportErrorFromQvn(const QVNException& error) {
    return {TransportError::Kind::Tunnel, error.message(), QStringLiteral("QVNException"),
            error.code().value_or(QString())};
}

bool isRetryableTransportError(const TransportError& error) {
    if (error.kind == TransportError::Kind::HttpClient) return true;
    return error.kind == TransportError::Kind::Tunnel &&
           (error.code == QLatin1String("6001") || error.code == QLatin1String("6002") ||
            error.code == QLatin1String("6003"));
}

bool isRetryableTransportFailure(const core::Json& errorMap) {
    if (!errorMap.is_object()) return false;
    const auto code = errorMap.find("error_code");
    if (code == errorMap.end()) return false;
    // Matches isRetryableTransportError after mapping: mapApiException gives HttpClient failures
    // "7400" or "7408" and keeps a tunnel code as it is. A code added to one test belongs in the
    // other.
    static const QStringList retryable = {QStringLiteral("7400"), QStringLiteral("7408"),
                                          QStringLiteral("6001"), QStringLiteral("6002"),
                                          QStringLiteral("6003")};
    return retryable.contains(core::jsonText(*code));
}

QString translateFirstOf(const QStringList& keys,
                         const QList<QPair<QString, QString>>& placeholders) {
    const auto& translator = core::Translator::instance();
    for (const QString& key : keys) {
        const QString text = translator.translate(key);
        // Getting the key itself back is taken as having no text, so the next key is tried. When
        // none has a text, the last key is returned with its placeholders filled.
        if (text != key) return fill(text, placeholders);
    }
    return fill(keys.isEmpty() ? QString() : keys.last(), placeholders);
}

std::variant<core::Json, TransportError> interpretApiResponse(ApiClient& client,
                                                              std::optional<core::Json> answer,
                                                              const QString& base,
                                                              bool useCustomBase,
                                                              const HttpAnswer* response) {
    // Drops an answer whose base is neither in the current host list nor pinned, before its
    // freshness marks can be merged. Custom and empty bases skip the test. Kind Other makes
    // mapApiException report it as "9500", which does not count as retryable.
    if (!useCustomBase && !base.isEmpty() && !currentHostList().contains(base) &&
        base != pinnedHostPreference()) {
        return TransportError{
            TransportError::Kind::Other, kHostChanged, QStringLiteral("StateError"), {}};
    }
    // Runs for failed answers too, and must come before the moves below, which empty the answer.
    if (answer) refreshFreshness(client, *answer);

    // Without a response there is no status, so the answer is then judged by its content alone.
    const bool failedStatus = response && response->status >= 400;
    if (answer && answer->is_object() && !answer->contains("error") && !failedStatus) {
        // An answer that has "data" is returned whole, with its other entries; {"id": 7} becomes
        // {"data": {"id": 7}}.
        if (answer->contains("data")) return std::move(*answer);
        return core::Json{{"data", std::move(*answer)}};
    }
    // The server's own "error" entry is kept whatever the status, even 200.
    if (answer && answer->is_object() && answer->contains("error")) {
        core::Json result = std::move(*answer);
        result["rawResponse"] = response ? response->toJson() : core::Json();
        return result;
    }
    // Reached with no answer, with one that is no object, or with a failed status and no "error"
    // entry. 500 stands in when there is no response.
    const int status = response ? response->status : 500;
    const QString phrase =
        response && !response->reasonPhrase.isEmpty() ? response->reasonPhrase : QString();
    core::Json error{
        {"code", status},
        {"reason", core::toStd(phrase.isEmpty() ? QStringLiteral("Unknown error") : phrase)},
        {"message",
         core::toStd(translateFirstOf(
             {QStringLiteral("error_503_with_code"), QStringLiteral("error_503")},
             {{QStringLiteral("code"), QString::number(status)},
              {QStringLiteral("phrase"), phrase.isEmpty() ? QStringLiteral("N/A") : phrase}}))}};
    if (answer && answer->is_object()) {
        // Copied last so that the server's fields win: status 404 with {"message": "gone", "id":
        // 3} keeps code 404 but ends with message "gone" and the extra id.
        for (auto& [key, value] : answer->items()) error[key] = std::move(value);
    }
    return core::Json{{"error", error},
                      {"rawResponse", response ? response->toJson() : core::Json()}};
}

core::Json mapApiException(ApiClient& client, const TransportError& error,
                           const QString& requestAddress) {
    QString code;
    switch (error.kind) {
        case TransportError::Kind::HttpClient:
            // The wording alone separates "7408" from "7400"; both count as retryable.
            code = error.text.toLower().contains(QLatin1String("timed out"))
                       ? api_code::kHttpClientTimedOut
                       : api_code::kHttpClient;
            break;
        case TransportError::Kind::TimeLimit:
            code = api_code::kTimeLimit;
            break;
        case TransportError::Kind::Tls:
            code = api_code::kTls;
            break;
        case TransportError::Kind::Tunnel:
            code = error.code.isEmpty() ? QStringLiteral("6000") : error.code;
            break;
        default:
            code = api_code::kOther;
            break;
    }

    // The first time-out of the process turns to own-TCP hosts, which the servers expect
    // to get through where https is slowed down.
    if (code == api_code::kTimeLimit && !preferOwnTcp()) {
        // A client failure that merely says "timed out" has code "7408" and does not get here. If
        // fastestQvnHost gives none, the chosen host stays.
        setPreferOwnTcp();
        if (const auto host = fastestQvnHost()) setChosenHost(*host);
    }

    const QUrl url(requestAddress);
    // Rebuilt from scheme, host and port, so user info and query do not enter the reports through
    // this value.
    const QString host = url.scheme() + QStringLiteral("://") + url.host() + portSuffix(url);
    const QString text = error.textForm();

    QString reason = text;
    // The full address must go before the host name; replacing the host first would change the
    // address inside the text and this match would fail.
    if (!requestAddress.isEmpty()) reason.replace(requestAddress, QStringLiteral("[URL]"));
    reason.remove(QStringLiteral(", uri=[URL]"));
    if (!url.host().isEmpty()) reason.replace(url.host(), QStringLiteral("HOST"));
    QString type = error.typeName;
    // Splits a leading type name off the reason: "QVNException: no route" has its colon at 12,
    // giving prefix "QVNException" and reason "no route". Without a ": " the reason stays whole.
    const int colon = reason.indexOf(QStringLiteral(": "), 1);
    if (colon > 0) {
        const QString prefix = reason.left(colon);
        reason = reason.mid(colon + 2);
        QString lowered = prefix.toLower();
        // One "exception" is removed before looking for another, so only a prefix naming two, such
        // as "ClientException with SocketException", is added to the type.
        const int first = lowered.indexOf(QLatin1String("exception"));
        if (first >= 0) lowered.remove(first, 9);
        if (lowered.contains(QLatin1String("exception"))) type += QStringLiteral(": ") + prefix;
    }
    // Masked after the replacements, since masking earlier could alter the address they search
    // for.
    reason = core::maskSecretsInText(reason);

    const QString path = reportedPath(url);
    // Without an analytics service only this logging is skipped; the switch of hosts, the error
    // report and the result map do not depend on it.
    if (auto* analytics = core::services().find<core::AnalyticsService>()) {
        core::Json parameters{{"host", core::toStd(host)},
                              {"reason", core::toStd(reason)},
                              {"type", core::toStd(type)},
                              {"code", core::toStd(QStringLiteral("error_") + code)}};
        if (url.path() == QLatin1String("/light/link")) {
            analytics->logAnalyticsEvent(QStringLiteral("invalid_domain"), parameters);
        } else {
            core::Json event{{"url", core::toStd(path)}};
            event.update(parameters);
            analytics->logAnalyticsEvent(QStringLiteral("error_app_api"), event);
        }
    }
    // The error collector is not part of this platform; the report stays masked regardless.
    reportToErrorService(core::Json{
        {"reason", core::toStd(core::maskSecretsInText(text))},
        {"url", core::toStd(path)},
        {"message", core::toStd(QStringLiteral("Error: API failed with url: ") + host + path)}});

    // A text made for this code, such as "error_9408", comes first, then the general one with code
    // and phrase filled in.
    const QString message =
        translateFirstOf({QStringLiteral("error_") + code, QStringLiteral("error_503_with_code")},
                         {{QStringLiteral("code"), code}, {QStringLiteral("phrase"), text}});
    // The masking above is for the reports; "raw" and "reason" hold the original text.
    // isRetryableTransportFailure reads "error_code" from this inner map.
    return core::Json{{"error",
                       {{"raw", core::toStd(text)},
                        {"raw_type", core::toStd(error.typeName)},
                        {"reason", core::toStd(text)},
                        {"message", core::toStd(message)},
                        {"error_code", core::toStd(code)}}}};
}

}  // namespace kestro::service
