#pragma once

#include "app/core/base/json.h"
#include "app/core/base/result.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kestro::engagement {

// Ids of notifications lie in [0, kNotificationIdBound).
inline constexpr qint64 kNotificationIdBound = 2147483648LL;

// One entry of "notification_list" that is to be scheduled.
struct NotificationRecord {
    qint64 notificationId = 0;
    QString title;
    QString payload;
    QString url;
    bool delayed = false;             // the entry has a "delay_time"
    std::optional<qint64> delayTime;  // none: not an integer
    QString delayUnit = QStringLiteral("days");

    [[nodiscard]] core::Json toJson() const;  // the schedule record
};

// What the entry filters ask of the running program.
struct NotificationListContext {
    QDateTime now;
    std::function<bool(const core::Json& token)> matchesAudience;
    std::function<bool(const QString& upper, const QString& lower)> versionOutsideRange;
};

struct NotificationList {
    std::vector<NotificationRecord> records;
    core::Json stored;  // "storedNotifications" after the run's "remove" and delayed marks
};

// Reads the JSON text of "notification_list" against the stored id map: entries disabled,
// out of their version range or time window, of another audience, or immediate ones already
// shown are left out. The stored map gets the ids of delayed entries as true and loses the
// ids of "remove" entries; immediate ones are marked by the caller once they are scheduled.
// Text that is not an array of objects, or a field of the wrong type, is an error.
[[nodiscard]] core::Result<NotificationList> readNotificationList(
    const QString& text, core::Json stored, const NotificationListContext& context);

// The id of an entry or a push message: an integer text as that integer, any other text
// mapped into the id range.
[[nodiscard]] qint64 notificationIdOf(const core::Json& id);
// A window bound: digits are milliseconds since the epoch, anything else a date-time text.
[[nodiscard]] std::optional<QDateTime> notificationWindowTime(const core::Json& value);
// Date-time text as the notification code reads it (an ISO date with or without a time).
[[nodiscard]] std::optional<QDateTime> parseNotificationDateTime(const QString& text);
// "storedNotifications" as an object; anything else gives {}.
[[nodiscard]] core::Json decodeStoredNotifications(const std::optional<QString>& text);
// The delay unit's length in seconds: hours, minutes and seconds by their names, else days.
[[nodiscard]] qint64 notificationUnitSeconds(const QString& unit);

}  // namespace kestro::engagement
