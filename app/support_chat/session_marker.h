#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestro::support_chat {

// The end of a session, shown after its last message.
struct SessionMarker {
    qint64 sessionId = 0;
    std::optional<QDateTime> endedAt;
    std::optional<QString> endedByType;

    friend bool operator==(const SessionMarker&, const SessionMarker&) = default;
};

}  // namespace kestro::support_chat
