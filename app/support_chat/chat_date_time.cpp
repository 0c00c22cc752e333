/*
 * Reads and writes the chat's date-time text. The parser matches the whole text against one
 * pattern, checks date and time for valid ranges, and then takes one of two paths: zone-less text
 * becomes local time, text with a zone becomes an instant. The writer drops the zone after
 * converting to local time, so its output takes the zone-less path when parsed again.
 */
#include "app/support_chat/chat_date_time.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace kestro::support_chat {

namespace {

// Date, then optionally a "T" or a space with hours and minutes, seconds, a fraction and a
// zone: "Z" or an offset of hours with optional minutes.
const QRegularExpression& chatDateTimePattern() {
    // Later code reads the groups by number: 1 to 3 date, 4 to 7 time and fraction, 8 the "Z", 9
    // to 11 the offset. A new capturing group would shift them. The zone sits inside the optional
    // time part, so a bare date cannot carry one.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        R"(([0-9]{4})-([0-9][0-9])-([0-9][0-9])(?:[Tt ]([0-9][0-9])(?::?([0-9][0-9])(?::?([0-9][0-9])(?:[.,]([0-9]+))?)?)?)?)"
        R"((?:([Zz])|([+-])([0-9][0-9])(?::?([0-9][0-9]))?)?)")));
    return pattern;
}

constexpr int kChatMaxOffsetMinutes = 18 * 60;

// Optional parts left out of the text count as 0, so "2024-05-01T08" means 08:00:00.
int chatCapturedInt(const QRegularExpressionMatch& match, int group) {
    return match.captured(group).isEmpty() ? 0 : match.captured(group).toInt();
}

}  // namespace

std::optional<QDateTime> parseChatDateTime(const QString& text, bool toLocal) {
    const QRegularExpressionMatch match = chatDateTimePattern().match(text);
    if (!match.hasMatch()) return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    if (!date.isValid()) return std::nullopt;
    const QString fraction = match.captured(7);
    // Padding before the cut keeps the place value: "5" becomes "500", and "123456" becomes "123".
    const int milliseconds =
        fraction.isEmpty() ? 0 : (fraction + QStringLiteral("00")).left(3).toInt();
    const QTime time(chatCapturedInt(match, 4), chatCapturedInt(match, 5),
                     chatCapturedInt(match, 6), milliseconds);
    if (!time.isValid()) return std::nullopt;

    const bool utc = match.capturedLength(8) > 0;
    const bool offset = match.capturedLength(9) > 0;
    if (!utc && !offset) {
        QDateTime local(date, time, Qt::LocalTime);
        if (!local.isValid()) return std::nullopt;  // a time the clock skips
        return local;
    }
    int offsetMinutes = 0;
    if (offset) {
        // The pattern takes any two digits here, so "+02:75" is turned away by this check.
        const int minutes = chatCapturedInt(match, 11);
        if (minutes > 59) return std::nullopt;
        offsetMinutes = chatCapturedInt(match, 10) * 60 + minutes;
        if (offsetMinutes > kChatMaxOffsetMinutes) return std::nullopt;
        if (match.captured(9) == QLatin1String("-")) offsetMinutes = -offsetMinutes;
    }
    // The zone takes seconds: "-05:30" gives -330 minutes, thus -19800. "Z" leaves the offset at
    // 0.
    const QDateTime instant(date, time, QTimeZone(offsetMinutes * 60));
    if (!instant.isValid()) return std::nullopt;
    return toLocal ? instant.toLocalTime() : instant.toUTC();
}

QString chatDateTimeText(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

}  // namespace kestro::support_chat
