/*
 * Reads host names out of pages that carry them as encrypted payloads between two text markers.
 * fetchNeedlePage wraps extractNeedleHosts and turns its exceptions into an empty list;
 * extractNeedleHosts requests the page through ApiClient and passes the answer's data to
 * needleHostsFromText. There each payload is cut out, freed of markup and escapes, decrypted and
 * split at '|'.
 */
#include "app/service/needle_page.h"

#include "app/core/base/app_log.h"
#include "app/core/base/json.h"
#include "app/core/base/secure_store.h"
#include "app/service/api_client.h"
#include "app/service/host_state.h"
#include "app/service/html_text.h"

#include <QSet>

namespace kestro::service {

namespace {

const core::Logger needlePageLog("NeedlePage");

constexpr std::chrono::milliseconds kDefaultPageLimit = std::chrono::seconds(60);
const QString kMarkerText = QStringLiteral("qvnneedle");
const QString kNoPadding;  // plain counter mode: the page payloads carry no padding
constexpr qsizetype kUnicodeEscapeLength = 6;  // "\u" and four hexadecimal digits

// Three bytes give four characters: the 9-character opening text encodes to 12 with no padding,
// the 10-character closing text to 14 once "==" is left out. A page may therefore write the
// closing marker with or without its padding.
QString base64Of(const QString& text) {
    return QString::fromLatin1(text.toLatin1().toBase64(QByteArray::OmitTrailingEquals));
}

bool isNeedleHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Every "\u" with four hexadecimal digits becomes the character with that code, in one pass.
QString resolveUnicodeEscapes(const QString& text) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u'\\' && i + kUnicodeEscapeLength <= text.size() && text[i + 1] == u'u' &&
            isNeedleHexDigit(text[i + 2]) && isNeedleHexDigit(text[i + 3]) &&
            isNeedleHexDigit(text[i + 4]) && isNeedleHexDigit(text[i + 5])) {
            out += QChar(static_cast<char16_t>(text.mid(i + 2, 4).toUShort(nullptr, 16)));
            i += kUnicodeEscapeLength;
            continue;
        }
        out += text[i];
        ++i;
    }
    return out;
}

// Drops whatever the Base64 alphabet and its '=' do not contain, such as line breaks, quotes and
// leftover backslashes; '-' and '_' go too.
QString keepBase64Characters(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Needed because isLetterOrNumber also accepts letters and digits outside ASCII, such as
        // "é".
        const bool ascii = u < 0x80;
        if (ascii && (QChar::isLetterOrNumber(u) || u == '+' || u == '/' || u == '=')) out += c;
    }
    return out;
}

}  // namespace

const QString& needleOpeningMarker() {
    static const QString marker = base64Of(kMarkerText);
    return marker;
}

const QString& needleClosingMarker() {
    static const QString marker = base64Of(QLatin1Char('/') + kMarkerText);
    return marker;
}

QStringList needleHostsFromText(QStringView pageText) {
    if (pageText.size() > kMaxNeedlePageLength) {
        needlePageLog.warning(QStringLiteral("host-list page of %1 characters is over the limit of "
                                             "%2: no hosts read from it")
                                  .arg(pageText.size())
                                  .arg(kMaxNeedlePageLength));
        return {};
    }
    const QString& open = needleOpeningMarker();
    const QString& close = needleClosingMarker();
    QStringList hosts;
    QSet<QString> seen;
    qsizetype from = 0;
    // Each payload is the shortest text between an opening marker and the next closing one.
    while (true) {
        const qsizetype opening = pageText.indexOf(open, from);
        if (opening < 0) break;
        const qsizetype start = opening + open.size();
        const qsizetype closing = pageText.indexOf(close, start);
        if (closing < 0) break;  // no later payload can close either
        // Moving past the closing marker makes every turn advance, so the loop ends and no payload
        // is read twice.
        from = closing + close.size();
        // The site may wrap the payload in markup or write character references.
        const QString text = htmlTextContent(pageText.sliced(start, closing - start));
        const QString cleaned = keepBase64Characters(resolveUnicodeEscapes(text));
        const QString plain = core::decryptStoredValue(cleaned, kNoPadding);
        // Empty parts are skipped and repeats dropped: "a||b|a" yields a and b, and an empty plain
        // text yields nothing.
        for (const QString& host : plain.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            if (seen.contains(host)) continue;
            seen.insert(host);
            hosts << host;
        }
    }
    return hosts;
}

QCoro::Task<QStringList> extractNeedleHosts(ApiClient& client, QString pageAddress,
                                            std::chrono::milliseconds limit) {
    const auto held = holdClient(client);
    RequestOptions options;
    options.kind = QStringLiteral("get");
    options.useCustomBase = true;
    options.customBase = pageAddress;
    options.commonParams = false;
    options.isSigned = false;
    options.timeout = limit;
    auto request = apiRequest(client, pageAddress, std::move(options));
    const core::Json result = co_await request;
    // The checks run from the outside in, since "data" may be read only from an object that has
    // it. An answer of another shape gives no hosts and no exception.
    if (!result.is_object() || !result.contains("data") || result["data"].is_null()) co_return {};
    co_return needleHostsFromText(core::jsonText(result["data"]));
}

QCoro::Task<QStringList> fetchNeedlePage(ApiClient& client, QString pageAddress,
                                         std::optional<std::chrono::milliseconds> limit) {
    const auto held = holdClient(client);
    // With a given limit of 5 s, a page gets 5 s while no host is valid and 60 s afterwards.
    const auto effective = validHost() ? kDefaultPageLimit : limit.value_or(kDefaultPageLimit);
    try {
        auto extraction = extractNeedleHosts(client, pageAddress, effective);
        // Awaited inside the try block: a failure is raised at co_await, so handing the task
        // itself to the caller would let it escape the catch.
        co_return co_await extraction;
    } catch (...) {
        // a page that fails yields no hosts; discovery reports the group
    }
    co_return {};
}

}  // namespace kestro::service
