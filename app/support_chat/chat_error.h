#pragma once

#include "app/core/base/result.h"

#include <QString>

#include <optional>

namespace kestro::support_chat {

// What went wrong in a chat request or while reading a chat answer.
enum class ChatErrorKind {
    Network,  // no answer: no connection, a socket failure, a time limit
    Http,     // an answer outside 200..299
    Parse,    // an answer that is not what the chat service sends
    State,    // a call the chat client cannot take in its current state
    File,     // a local file of an upload cannot be read
    Type,     // a member of a chat record has another JSON type
    Format,   // a text that should be a date-time, or a body that should be JSON, is not
};

// The chat's failure value. Only `Http` errors carry a status and a code.
struct ChatError {
    ChatErrorKind kind = ChatErrorKind::Network;
    QString message;
    int status = 0;
    std::optional<QString> code;

    [[nodiscard]] static ChatError network(QString message);
    [[nodiscard]] static ChatError http(int status, QString message, std::optional<QString> code);
    [[nodiscard]] static ChatError parse(QString message);
    [[nodiscard]] static ChatError state(QString message);
    [[nodiscard]] static ChatError file(QString message);
    [[nodiscard]] static ChatError type(QString message);
    [[nodiscard]] static ChatError format(QString message);

    // "NetworkException: msg", "HttpException(500) [CODE]: msg" ("null" for no code),
    // "ParseException: msg", and the like for the other kinds.
    [[nodiscard]] QString text() const;

    friend bool operator==(const ChatError&, const ChatError&) = default;
};

// A value or a ChatError.
template <typename T>
using ChatResult = core::Result<T, ChatError>;

}  // namespace kestro::support_chat
