#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestro::support_chat {

// What a row shows of the message it quotes.
struct QuoteView {
    qint64 quotedMessageId = 0;
    QString authorLabel;  // the quote form: "You" for the customer
    QString text;
    bool deleted = false;
    std::optional<qint64> sessionId;  // of the quoted message
    bool canJump = false;
    bool fromAnotherSession = false;
    std::optional<QDateTime> createdAt;

    friend bool operator==(const QuoteView&, const QuoteView&) = default;
};

}  // namespace kestro::support_chat
