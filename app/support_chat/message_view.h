#pragma once

#include "app/support_chat/chat_attachment.h"
#include "app/support_chat/chat_enums.h"
#include "app/support_chat/quote_view.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kestro::support_chat {

// What one row of the message list shows.
struct MessageView {
    QString id;  // decimal; negative for own messages not confirmed yet
    QString authorLabel;
    QString text;
    QDateTime createdAt;
    bool isSupport = false;
    std::optional<qint64> sessionId;
    std::optional<QString> authorType;  // none for own messages not confirmed yet
    MessageStatus status = MessageStatus::Sent;
    QList<ChatAttachment> attachments;  // empty when deleted
    bool edited = false;
    bool deleted = false;
    std::optional<QuoteView> quote;

    friend bool operator==(const MessageView&, const MessageView&) = default;
};

}  // namespace kestro::support_chat
