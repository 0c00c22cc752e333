#include "app/service/needle_page.h"

#include "app/core/base/json.h"
#include "app/core/base/secure_store.h"
#include "app/service/api_client.h"
#include "app/service/host_state.h"

#include <QRegularExpression>
#include <QTextDocumentFragment>

namespace kestro::service {

namespace {

constexpr std::chrono::milliseconds kDefaultPageLimit = std::chrono::seconds(60);
const QString kMarkerText = QStringLiteral("qvnneedle");
const QString kNoPadding;  // plain counter mode: the page payloads carry no padding

QString base64Of(const QString& text) {
    return QString::fromLatin1(text.toLatin1().toBase64(QByteArray::OmitTrailingEquals));
}

const QRegularExpression& payloadPattern() {
    static const QRegularExpression pattern(
        QRegularExpression::escape(needleOpeningMarker()) + QStringLiteral("(?<needle>.*?)") +
            QRegularExpression::escape(needleClosingMarker()),
        QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

QString resolveUnicodeEscapes(const QString& text) {
    static const QRegularExpression escape(QStringLiteral(R"(\\u([0-9A-Fa-f]{4}))"));
    QString out;
    qsizetype last = 0;
    auto matches = escape.globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        out += text.mid(last, match.capturedStart() - last);
        out += QChar(static_cast<char16_t>(match.captured(1).toUShort(nullptr, 16)));
        last = match.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

QString keepBase64Characters(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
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

QStringList needleHostsFromText(const QString& pageText) {
    QStringList hosts;
    auto matches = payloadPattern().globalMatch(pageText);
    while (matches.hasNext()) {
        const QString payload = matches.next().captured(QStringLiteral("needle"));
        // The site may wrap the payload in markup or write character references.
        const QString text = QTextDocumentFragment::fromHtml(payload).toPlainText();
        const QString cleaned = keepBase64Characters(resolveUnicodeEscapes(text));
        const QString plain = core::decryptStoredValue(cleaned, kNoPadding);
        for (const QString& host : plain.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            if (!hosts.contains(host)) hosts << host;
        }
    }
    return hosts;
}

QCoro::Task<QStringList> extractNeedleHosts(ApiClient& client, QString pageAddress,
                                            std::chrono::milliseconds limit) {
    RequestOptions options;
    options.kind = QStringLiteral("get");
    options.useCustomBase = true;
    options.customBase = pageAddress;
    options.commonParams = false;
    options.isSigned = false;
    options.timeout = limit;
    auto request = apiRequest(client, pageAddress, std::move(options));
    const core::Json result = co_await request;
    if (!result.is_object() || !result.contains("data") || result["data"].is_null()) co_return {};
    co_return needleHostsFromText(core::jsonText(result["data"]));
}

QCoro::Task<QStringList> fetchNeedlePage(ApiClient& client, QString pageAddress,
                                         std::optional<std::chrono::milliseconds> limit) {
    const auto effective = validHost() ? kDefaultPageLimit : limit.value_or(kDefaultPageLimit);
    try {
        auto extraction = extractNeedleHosts(client, pageAddress, effective);
        co_return co_await extraction;
    } catch (...) {
        // a page that fails yields no hosts; discovery reports the group
    }
    co_return {};
}

}  // namespace kestro::service
