/*
 * Decides whether fetched data is still fresh, from three tables kept in the API client: fetch
 * times per language and entry, modification marks from the server, and requests under way.
 * markFetched and setInFlight record what the client does, mergeLastModified takes in the server's
 * marks, and needsRefresh weighs them against each other. Marks from the server are read as epoch
 * milliseconds or as date texts, and both become points in time that can be compared directly.
 */
#include "app/service/freshness_marks.h"

#include "app/service/api_client.h"
#include "app/service/host_state.h"
#include "app/service/request_identity.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace kestro::service {

namespace {

QString languageOr(const std::optional<QString>& language) {
    // Only an absent language falls back to the request's; an empty one that was given is used as
    // it is.
    return language ? *language : requestCurrentLanguage();
}

std::optional<QDateTime> parseMark(const core::Json& value) {
    const QString text = core::jsonText(value);
    bool isInteger = false;
    const qint64 ms = text.toLongLong(&isInteger);
    // Whole numbers are tried first and count as milliseconds since 1970 in UTC: 1700000000000 is
    // 2023-11-14 22:13:20.
    if (isInteger) return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    return parseServerDate(text);
}

}  // namespace

bool needsRefresh(ApiClient& client, const QString& key, const RefreshOptions& options) {
    const auto& tables = client.freshness();
    // The suffix separates variants of one key in the fetch times and running requests, while the
    // server's marks are held under the bare key and apply to all variants.
    const QString entry = key + options.suffix;
    // A running request suppresses another one, even when nothing has been fetched yet.
    if (tables.inFlight.value(entry, false)) return false;
    const auto language = tables.fetchedAt.constFind(languageOr(options.language));
    if (language == tables.fetchedAt.constEnd()) return true;
    const auto fetched = language->constFind(entry);
    if (fetched == language->constEnd()) return true;
    if (options.useServerMark) {
        const auto mark = tables.serverMarks.constFind(key);
        // A server mark settles the question alone, and maxAge is not consulted. Equal times count
        // as fresh.
        if (mark != tables.serverMarks.constEnd()) return *fetched < *mark;
        if (options.freshWithoutMark) return false;
    }
    // Without a mark or a maximum age nothing vouches for the data, so it is fetched again. With
    // an age of 60000 ms, data from 12:00:00 is still fresh at exactly 12:01:00.
    if (!options.maxAge) return true;
    return fetched->addMSecs(options.maxAge->count()) < client.now();
}

void markFetched(ApiClient& client, const QString& key, const MarkOptions& options) {
    if (!validHost()) return;  // nothing counts until a host has answered
    auto& tables = client.freshness();
    const QString entry = key + options.suffix;
    if (options.reset) {
        // A reset forgets the entry in every language, so the language option plays no part.
        for (auto& perLanguage : tables.fetchedAt) perLanguage.remove(entry);
        return;
    }
    tables.fetchedAt[languageOr(options.language)][entry] = client.now();
}

void setInFlight(ApiClient& client, const QString& key, bool running) {
    // The key is stored as given; for an entry with a suffix it must already contain the suffix,
    // or needsRefresh will not find it.
    client.freshness().inFlight[key] = running;
}

void mergeLastModified(ApiClient& client, const core::Json& value, bool clear) {
    auto& marks = client.freshness().serverMarks;
    // A clearing merge brings the whole set: an answer without marks leaves none.
    if (clear) marks.clear();
    if (!value.is_object()) return;
    for (const auto& [rawKey, item] : value.items()) {
        const QString key = core::fromStd(rawKey);
        const auto parsed = parseMark(item);
        if (!parsed) continue;  // an unreadable value leaves any held mark as it is
        const auto held = marks.constFind(key);
        // Marks only move forward: an older or equal value leaves the held one in place, so
        // answers arriving out of order do no harm.
        if (held == marks.constEnd() || *held < *parsed) marks.insert(key, *parsed);
    }
}

std::optional<QDateTime> parseServerDate(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)"
                       R"((Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto match = pattern.match(text->trimmed());
    if (!match.hasMatch()) return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    // The fraction is cut or filled to three digits to read as milliseconds: "5" becomes 500,
    // "123456" becomes 123.
    QString fraction = match.captured(7).left(3);
    while (!fraction.isEmpty() && fraction.size() < 3) fraction += QLatin1Char('0');
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(),
                     match.captured(6).toInt(), fraction.toInt());
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    const QString zone = match.captured(8);
    int offsetSeconds = 0;
    if (!zone.isEmpty() && zone != QLatin1String("Z")) {
        const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
        // "+05:30" becomes "0530" and gives 5 * 3600 + 30 * 60 = 19800 seconds; "+08" has no
        // minutes and gives 28800. A text without a zone is read as UTC.
        offsetSeconds = digits.left(2).toInt() * 3600 + digits.mid(2).toInt() * 60;
        if (zone.startsWith(QLatin1Char('-'))) offsetSeconds = -offsetSeconds;
    }
    const QDateTime utc(date, time, QTimeZone(offsetSeconds));
    if (!utc.isValid()) return std::nullopt;
    return utc.toLocalTime();
}

// With all three tables empty, needsRefresh answers true for every key until something is marked
// again.
void clearApiFreshness(ApiClient& client) {
    auto& tables = client.freshness();
    tables.fetchedAt.clear();
    tables.serverMarks.clear();
    tables.inFlight.clear();
}

}  // namespace kestro::service
