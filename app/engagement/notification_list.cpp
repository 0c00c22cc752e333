/*
 * Reads the JSON text of a notification list into records to schedule, together with the updated
 * object of stored ids. readNotificationList drops the entries that are disabled, already shown,
 * meant for another version or audience, or outside their time window, and builds records from the
 * rest. The clock's instant and the audience and version checks come in through the context. The
 * smaller functions fix how ids, times and delay units are read, so that other callers read them
 * in the same way.
 */
#include "app/engagement/notification_list.h"

#include "app/core/base/version_numbers.h"
#include "app/service/freshness_marks.h"

#include <QDate>
#include <QRegularExpression>

#include <set>

namespace kestro::engagement {

namespace {

using core::Json;

constexpr qint64 kNotificationDaySeconds = 86400;

bool notificationTruthyWord(const QString& word) {
    return word == QLatin1String("true") || word == QLatin1String("1") ||
           word == QLatin1String("on") || word == QLatin1String("yes");
}

// The whole text has to be a number that fits in 64 bits: "12" gives 12, while "12h" and "1.5"
// give none.
std::optional<qint64> notificationWholeNumber(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// A member that must be text when it is given (null counts as not given).
bool notificationTextField(const Json& entry, const char* key, QString& into) {
    const auto found = entry.find(key);
    if (found == entry.end() || found->is_null()) return true;
    if (!found->is_string()) return false;
    into = core::jsonText(*found);
    return true;
}

// A single token counts as a list of one.
bool notificationTokenMatches(const Json& tokens, const NotificationListContext& context) {
    // Without an audience check no token matches, so "exclude" drops nothing and an entry with
    // "include" is dropped. An empty array matches nothing either.
    if (!context.matchesAudience) return false;
    if (!tokens.is_array()) return context.matchesAudience(tokens);
    for (const Json& token : tokens) {
        if (context.matchesAudience(token)) return true;
    }
    return false;
}

bool notificationOutsideVersion(const Json& entry, const NotificationListContext& context) {
    if (!context.versionOutsideRange) return false;
    return context.versionOutsideRange(core::jsonText(entry.value("max_version", Json())),
                                       core::jsonText(entry.value("min_version", Json())));
}

// False: the entry is out of its window (or the window does not read).
bool notificationInsideWindow(const Json& entry, const QDateTime& now) {
    // Both ends belong to the window: an entry whose start or end equals `now` is kept.
    if (entry.contains("start_time")) {
        const auto start = notificationWindowTime(entry["start_time"]);
        if (!start || now < *start) return false;
    }
    if (entry.contains("end_time")) {
        const auto end = notificationWindowTime(entry["end_time"]);
        if (!end || *end < now) return false;
    }
    return true;
}

core::Result<NotificationRecord> notificationRecordOf(const Json& entry, qint64 id) {
    NotificationRecord record;
    record.notificationId = id;
    QString unit;
    if (!notificationTextField(entry, "title", record.title) ||
        !notificationTextField(entry, "payload", record.payload) ||
        !notificationTextField(entry, "url", record.url) ||
        !notificationTextField(entry, "delay_unit", unit)) {
        return core::Error{QStringLiteral("notification_field"),
                           QStringLiteral("notification %1: a text field holds no text").arg(id)};
    }
    // The mere presence of the member makes the record delayed. The text "3" gives 3, null or
    // "soon" leaves delayTime empty for the scheduler's default, and a JSON number 3 is an error
    // because the field must be text.
    record.delayed = entry.contains("delay_time");
    if (record.delayed) {
        QString delay;
        if (!notificationTextField(entry, "delay_time", delay)) {
            return core::Error{QStringLiteral("notification_field"),
                               QStringLiteral("notification %1: delay_time is no text").arg(id)};
        }
        record.delayTime = notificationWholeNumber(delay);
        if (!unit.isEmpty()) record.delayUnit = unit;
    }
    return record;
}

}  // namespace

Json NotificationRecord::toJson() const {
    Json record{{"title", core::toStd(title)},
                {"payload", core::toStd(payload)},
                {"notificationId", notificationId},
                {"url", core::toStd(url)}};
    if (delayed) {
        record["delay_time"] = delayTime ? Json(*delayTime) : Json(nullptr);
        record["delay_unit"] = core::toStd(delayUnit);
    }
    return record;
}

// An id that reads as a whole number is used as it is; other text is mapped by boundedIdFromText.
// Stored keys are made from this result, so a changed mapping would lose the match with ids stored
// before.
qint64 notificationIdOf(const Json& id) {
    const QString text = core::jsonText(id);
    if (const auto number = notificationWholeNumber(text)) return *number;
    return core::boundedIdFromText(text, kNotificationIdBound);
}

std::optional<QDateTime> parseNotificationDateTime(const QString& text) {
    if (auto parsed = service::parseServerDate(text)) return parsed;
    static const QRegularExpression dateOnly(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}$)"));
    if (!dateOnly.match(text).hasMatch()) return std::nullopt;
    // The pattern checks only the shape: 2023-02-30 matches it, but is no valid date and gives
    // none.
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid()) return std::nullopt;
    return date.startOfDay();  // local, as a date-time text without a zone
}

std::optional<QDateTime> notificationWindowTime(const Json& value) {
    const QString text = core::jsonText(value);
    static const QRegularExpression digits(QStringLiteral(R"(^-?\d+$)"));
    // Digits alone are milliseconds since the epoch, so "1000" is one second after it. Digits too
    // long for 64 bits give none and are not tried as a date.
    if (digits.match(text).hasMatch()) {
        if (const auto millis = notificationWholeNumber(text)) {
            return QDateTime::fromMSecsSinceEpoch(*millis, Qt::UTC);
        }
        return std::nullopt;
    }
    return parseNotificationDateTime(text);
}

Json decodeStoredNotifications(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return Json::object();
    auto decoded = core::parseJson(*text);
    if (!decoded || !decoded->is_object()) return Json::object();
    return std::move(*decoded);
}

// Any other word, an empty one included, counts as days: 90 "min" is 5400 seconds, 2 "d" is
// 172800.
qint64 notificationUnitSeconds(const QString& unit) {
    const QString word = unit.toLower();
    if (word == QLatin1String("h") || word == QLatin1String("hour") ||
        word == QLatin1String("hours")) {
        return 3600;
    }
    if (word == QLatin1String("m") || word == QLatin1String("min") ||
        word == QLatin1String("minute") || word == QLatin1String("minutes")) {
        return 60;
    }
    if (word == QLatin1String("s") || word == QLatin1String("sec") ||
        word == QLatin1String("second") || word == QLatin1String("seconds")) {
        return 1;
    }
    return kNotificationDaySeconds;
}

core::Result<NotificationList> readNotificationList(const QString& text, Json stored,
                                                    const NotificationListContext& context) {
    auto decoded = core::parseJson(text);
    if (!decoded || !decoded->is_array()) {
        return core::Error{QStringLiteral("notification_list"),
                           QStringLiteral("notification_list is no JSON array")};
    }
    if (!stored.is_object()) stored = Json::object();
    NotificationList list;
    std::set<qint64> immediateIds;  // shown once even when the list names an id twice
    for (const Json& entry : *decoded) {
        if (!entry.is_object()) {
            return core::Error{QStringLiteral("notification_list"),
                               QStringLiteral("notification_list holds an entry that is no "
                                              "object")};
        }
        const qint64 id = notificationIdOf(entry.value("id", Json()));
        const std::string key = std::to_string(id);
        const QString disabled = core::jsonText(entry.value("disabled", Json())).toLower();
        // A disabled entry leaves its stored key alone, whereas "remove" below erases it, so that
        // an immediate notification with this id can be shown again later.
        if (notificationTruthyWord(disabled)) continue;
        if (disabled == QLatin1String("remove")) {
            stored.erase(key);
            continue;
        }
        if (notificationOutsideVersion(entry, context)) continue;
        const bool immediate = !entry.contains("delay_time");
        // Any stored value holds an immediate entry back, true or false. Delayed entries pass on
        // every run, because the scheduling cancels them and sets them again.
        if (immediate && (stored.contains(key) || immediateIds.count(id) > 0)) continue;
        // "exclude" is tested before "include", so a user who matches both does not get the
        // notification.
        if (entry.contains("exclude") && notificationTokenMatches(entry["exclude"], context))
            continue;
        if (entry.contains("include") && !notificationTokenMatches(entry["include"], context))
            continue;
        if (!notificationInsideWindow(entry, context.now)) continue;
        auto record = notificationRecordOf(entry, id);
        // One bad entry fails the whole list, and the changes made to `stored` so far are lost
        // with it. Entries skipped above never get their text fields checked.
        if (!record) return record.error();
        if (record->delayed) {
            stored[key] = true;
        } else {
            immediateIds.insert(id);
        }
        list.records.push_back(std::move(*record));
    }
    list.stored = std::move(stored);
    return list;
}

}  // namespace kestro::engagement
