#pragma once

#include <QString>

namespace kestro::support_chat {

// The chat the client is connected to; once the hub holds one, the client is connected.
struct ChatConnectedEvent {
    QString chatId;  // decimal text

    friend bool operator==(const ChatConnectedEvent&, const ChatConnectedEvent&) = default;
};

}  // namespace kestro::support_chat
