#pragma once

#include "app/support_chat/chat_strings.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestro::support_chat {

// The group of files a tile's icon shows.
enum class FileTypeIcon { Pdf, Text, Table, Slides, Archive, Generic };

// "h:mm" on the 12-hour clock followed by "parlo_am" or "parlo_pm".
[[nodiscard]] QString formatChatTime(const QDateTime& time, const ChatStrings& strings);
// "" when absent, "N B" below 1024, else one decimal of "KB" or "MB".
[[nodiscard]] QString formatFileSize(std::optional<qint64> bytes);
// By the lower-case extension without its dot.
[[nodiscard]] FileTypeIcon fileTypeIcon(const QString& extension);
// The text after the last "." of the name's base name, lower-cased; a leading "." does not
// count.
[[nodiscard]] QString fileNameExtension(const QString& name);

// One typing dot at animation value `t` (0..1) with its phase: how far it is lifted (0..1).
[[nodiscard]] double typingDotLift(double t, double phase);

// The composer's send action is enabled.
[[nodiscard]] bool composerCanSend(const QString& text, qsizetype pendingAttachments);

}  // namespace kestro::support_chat
