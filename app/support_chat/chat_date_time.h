#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestro::support_chat {

// An ISO 8601 date-time as the chat service writes them: "2024-05-01T08:30:00Z",
// "2024-05-01 08:30:00.123456+02:00", "2024-05-01". With a UTC designator or an offset the
// instant is kept (in local time when `toLocal`); without one the text is local time. None
// when the text is no valid date-time. Fractions past milliseconds are dropped.
[[nodiscard]] std::optional<QDateTime> parseChatDateTime(const QString& text, bool toLocal = true);

// The local time of `time` without a zone designator: "2024-05-01T10:30:00.000".
[[nodiscard]] QString chatDateTimeText(const QDateTime& time);

}  // namespace kestro::support_chat
