#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestro::support_chat {

// An own message the server has not confirmed yet: what a resend needs.
struct PendingSend {
    QString clientId;  // a random version-4 UUID
    QString content;   // the trimmed text, may be empty
    QStringList filePaths;
    QDateTime createdAt;
    std::optional<qint64> replyToMessageId;

    friend bool operator==(const PendingSend&, const PendingSend&) = default;
};

// A copy with another creation time, or without its reply-to id.
[[nodiscard]] PendingSend copyPendingSend(const PendingSend& pending,
                                          std::optional<QDateTime> createdAt,
                                          bool dropReplyTo = false);

}  // namespace kestro::support_chat
