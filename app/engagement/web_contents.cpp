/*
 * Fetches server-managed content items, reads them from the answer, rewrites their links and
 * filters them. fetchWebContents sends the request and passes the answer to webContentsFromAnswer,
 * which picks one of two list readers by the host kind and the shape of "data".
 * rewriteWebContentLinks works on single field values, with prefixes that webContentBases builds
 * on each call from the host state, the remote configuration and the current language. The filters
 * read item fields through contentFieldText, so a missing field acts like an empty text.
 */
#include "app/engagement/web_contents.h"

#include "app/core/base/app_identity.h"
#include "app/core/base/language_values.h"
#include "app/core/base/version_numbers.h"
#include "app/core/config/remote_config.h"
#include "app/service/api_client.h"
#include "app/service/host_discovery.h"
#include "app/service/host_state.h"
#include "app/service/html_text.h"

#include <QUrl>

namespace kestro::engagement {

namespace {

constexpr int kWebContentNotFound = 404;
const QString kWebContentProxyPath = QStringLiteral("/proxy/web-content");
// Stands in for "{{lang}}" while the configured address is parsed: braces are no host text.
const QString kWebContentLanguageMark = QStringLiteral("kestrolanguagemark");
const QString kWebContentLanguagePlaceholder = QStringLiteral("{{lang}}");

// A cheap test of the outer shape before any parsing. An array text with a line break is refused
// even if it is valid JSON.
bool isOneLineArrayText(const QString& text) {
    return text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')) &&
           !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'));
}

// Stops at the first element that is not an object: "[{},5,{}]" gives one item and complete =
// false. Text that does not parse gives an empty list with complete still true.
WebContentList listFromText(const QString& text) {
    WebContentList list;
    auto decoded = core::parseJson(text);
    if (!decoded || !decoded->is_array()) return list;
    for (auto& element : *decoded) {
        if (!element.is_object()) {
            list.complete = false;
            return list;
        }
        list.items.push_back(std::move(element));
    }
    return list;
}

WebContentList listFromContent(const core::Json& data) {
    WebContentList list;
    if (!data.is_object()) return list;
    const auto content = data.find("content");
    if (content == data.end() || !content->is_array()) return list;
    for (const auto& element : *content) {
        // Unlike listFromText, one bad element empties the whole list here, and complete stays
        // true.
        if (!element.is_object()) return {};
        list.items.push_back(element);
    }
    return list;
}

// Replaces each underscore, so "zh_hans_cn" becomes "zh-hans-cn".
QString normalisedLanguage(const QString& language) {
    QString sent = language;
    return sent.replace(QLatin1Char('_'), QLatin1Char('-'));
}

// The code must be a JSON integer; the text "404" does not count. An error that is no object has
// no "code" to find and gives false.
bool isNotFound(const core::Json& error) {
    const auto code = error.find("code");
    return code != error.end() && code->is_number_integer() &&
           code->get<long long>() == kWebContentNotFound;
}

// The texts are taken by value so that the coroutine owns them across the wait; the client is a
// plain reference.
QCoro::Task<core::Json> requestWebContents(service::ApiClient& client, QString language,
                                           QString contentType, core::OptionalLimit limit) {
    const auto held = service::holdClient(client);
    service::RequestOptions options;
    options.params = core::Json{{"content_type", core::toStd(contentType)},
                                {"content_language", core::toStd(language)}};
    options.kind = QStringLiteral("post");
    options.timeout = limit;
    auto request = service::apiRequest(client, kWebContentsPath, std::move(options));
    core::Json result = co_await request;
    co_return result;
}

std::optional<QString> nonEmpty(QString text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

QString replaceAll(QString text, const QString& opening, const QString& replacement) {
    return text.replace(opening, replacement);
}

}  // namespace

WebContentList webContentsFromAnswer(const core::Json& answer, bool ownTcpHost) {
    if (!answer.is_object()) return {};
    const auto data = answer.find("data");
    if (data == answer.end()) return {};
    // On an own-TCP host a text "data" skips this branch and reaches listFromContent, which takes
    // objects alone and returns an empty list.
    if (!ownTcpHost && data->is_string()) {
        const QString text = core::fromStd(data->get<std::string>());
        if (isOneLineArrayText(text)) return listFromText(text);
        return {};
    }
    return listFromContent(*data);
}

QCoro::Task<service::ApiOutcome<WebContentList>> fetchWebContents(service::ApiClient& client,
                                                                  WebContentRequest request) {
    const auto held = service::holdClient(client);
    const QString sent =
        request.normaliseLanguage ? normalisedLanguage(request.language) : request.language;
    auto asking = requestWebContents(client, sent, request.contentType, request.limit);
    core::Json result = co_await asking;
    // The "error" key alone decides failure. An answer without it is a success, even when its list
    // turns out empty.
    if (result.is_object() && result.contains("error")) {
        const core::Json& error = result["error"];
        // An example is "zh_hans": it goes out as "zh-hans", and after a 404 once more as
        // "zh_hans". Without an underscore both forms are equal, so a second request would gain
        // nothing.
        if (request.normaliseLanguage && isNotFound(error) &&
            request.language.contains(QLatin1Char('_'))) {
            // Turning this off ends the recursion after one retry, as the condition above needs it
            // to be true.
            request.normaliseLanguage = false;
            auto again = fetchWebContents(client, std::move(request));
            auto retried = co_await again;
            co_return retried;
        }
        co_return service::ApiOutcome<WebContentList>{service::apiExceptionFromError(error)};
    }
    const bool ownTcp = service::hostKind() == service::kOwnTcpKind;
    co_return service::ApiOutcome<WebContentList>{webContentsFromAnswer(result, ownTcp)};
}

QString htmlToText(const QString& value) { return service::htmlTextContent(value); }

std::optional<QString> officialSiteBase(const QString& configured) {
    QString text = configured.trimmed();
    if (text.isEmpty()) return std::nullopt;
    // The mark is all lower case because QUrl returns hosts in lower case; with a capital letter
    // in it, the replacement at the end would not find it again.
    text.replace(kWebContentLanguagePlaceholder, kWebContentLanguageMark);
    QUrl url(text, QUrl::StrictMode);
    // A bare domain has no scheme and would read as a path: it names the site's host.
    if (url.isValid() && url.scheme().isEmpty()) {
        url = QUrl(QStringLiteral("https://") + text, QUrl::StrictMode);
    }
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().isEmpty() ? QStringLiteral("https") : url.scheme();
    QString base = scheme + QStringLiteral("://") + url.host() + QLatin1Char('/');
    return base.replace(kWebContentLanguageMark, kWebContentLanguagePlaceholder);
}

// Each base built here ends in "/", which lets the rewriting drop a link's leading slash and
// simply join the two. The steps depend on each other: proxy needs both bases, while root and
// internal need the proxy forms.
WebContentBases webContentBases(bool preferOfficialSite) {
    WebContentBases bases;
    if (service::hostKind() == service::kOwnTcpKind) {
        bases.apiBase = service::fastestHttpHost();
        // An empty host is turned into none, so that the tests below need to check for one kind of
        // absence.
        if (bases.apiBase && bases.apiBase->isEmpty()) bases.apiBase.reset();
    } else {
        bases.apiBase = nonEmpty(service::chosenHost());
    }
    // The official site is also looked up when it is not preferred but no API host is known, as
    // the proxy base then falls back to it.
    if (preferOfficialSite || !bases.apiBase) {
        bases.officialBase =
            officialSiteBase(core::RemoteConfig::current().text("official_web_domain"));
    }
    bases.language = normalisedLanguage(core::currentLanguage.get());
    if (bases.apiBase || !bases.officialBase) {
        // With neither base known, this leaves the path "/proxy/web-content/" without a host.
        bases.proxy = bases.apiBase.value_or(QString()) + kWebContentProxyPath + QLatin1Char('/');
    } else {
        bases.proxy = *bases.officialBase;
    }
    bases.proxyLanguage = bases.proxy + bases.language + QLatin1Char('/');
    bases.root = bases.officialBase.value_or(bases.proxy);
    if (bases.officialBase) {
        bases.internal = *bases.officialBase;
        bases.internal.replace(kWebContentLanguagePlaceholder, bases.language);
    } else {
        bases.internal = bases.proxyLanguage;
    }
    return bases;
}

std::optional<QString> rewriteWebContentLinks(const core::Json& value, bool htmlMode,
                                              bool preferOfficialSite) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_string()) return core::jsonText(value);
    QString text = core::fromStd(value.get<std::string>());
    // Must come before the prefix tests below, since markup around a value such as "<p>/faq</p>"
    // would hide its leading slash.
    if (!htmlMode) text = htmlToText(text);
    const WebContentBases bases = webContentBases(preferOfficialSite);

    if (htmlMode) {
        // Plain text replacement and no HTML parsing, so the attribute must be written exactly
        // like this, with double quotes and no spaces. Links use root and internal, which prefer
        // the official site, while the sources below use the proxy bases.
        text = replaceAll(std::move(text), QStringLiteral("href=\"/"),
                          QStringLiteral("href=\"") + bases.root);
        text = replaceAll(std::move(text), QStringLiteral("href=\"internal:"),
                          QStringLiteral("href=\"") + bases.internal);
        text = replaceAll(std::move(text), QStringLiteral("src=\"/"),
                          QStringLiteral("src=\"") + bases.proxy);
        text = replaceAll(std::move(text), QStringLiteral("src=\"internal:"),
                          QStringLiteral("src=\"") + bases.proxyLanguage);
        return text;
    }
    // The slash is cut off because root already ends in one: "/faq" becomes root followed by
    // "faq".
    if (text.startsWith(QLatin1Char('/'))) text = bases.root + text.mid(1);
    if (text.startsWith(QLatin1String("internal:"))) {
        text = bases.internal + text.mid(int(qstrlen("internal:")));
    }
    return text;
}

WebContentAudience WebContentAudience::current() {
    return {core::brandKey(), core::distributionChannel(), core::appVersion()};
}

QString contentFieldText(const WebContentItem& item, std::string_view field) {
    if (!item.is_object()) return {};
    const auto found = item.find(field);
    if (found == item.end()) return {};
    return core::jsonText(*found);
}

// "a||b" gives "a", "" and "b" with keepEmpty, else "a" and "b". An absent field gives one empty
// piece with keepEmpty, else an empty list.
QStringList splitContentField(const WebContentItem& item, std::string_view field, bool keepEmpty) {
    return contentFieldText(item, field)
        .split(QLatin1Char('|'), keepEmpty ? Qt::KeepEmptyParts : Qt::SkipEmptyParts);
}

bool isWithinVersionRange(const WebContentItem& item, const QString& appVersion) {
    // The maximum is passed before the minimum; keep this order when editing.
    return !core::isVersionOutsideRange(contentFieldText(item, "field_max_version"),
                                        contentFieldText(item, "field_min_version"), appVersion);
}

bool isForThisApp(const WebContentItem& item, const QString& brandKey) {
    const QStringList apps =
        contentFieldText(item, "field_apps").toLower().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    // An item that names no app is meant for every app. Empty pieces are skipped, so a field
    // holding just "|" also counts as naming none.
    return apps.isEmpty() || apps.contains(brandKey.toLower());
}

bool isForThisChannel(const WebContentItem& item, const QString& channel) {
    const QStringList excluded = contentFieldText(item, "field_exclude_channels")
                                     .toLower()
                                     .split(QLatin1Char('|'), Qt::KeepEmptyParts);
    for (const QString& piece : excluded) {
        // One matching piece is enough to exclude the item, whether it equals the channel or
        // matches it as a wildcard.
        if (piece == channel || core::matchesWildcard(piece, channel)) return false;
    }
    return true;
}

bool passesSharedFilters(const WebContentItem& item, const WebContentAudience& audience,
                         bool checkVersion) {
    // checkVersion = false skips the version range alone; the app and channel filters still apply.
    if (checkVersion && !isWithinVersionRange(item, audience.appVersion)) return false;
    return isForThisApp(item, audience.brandKey) && isForThisChannel(item, audience.channel);
}

}  // namespace kestro::engagement
