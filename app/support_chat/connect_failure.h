#pragma once

#include "app/support_chat/chat_enums.h"
#include "app/support_chat/chat_error.h"

#include <QString>

namespace kestro::support_chat {

// Why a connect failed: how the screen offers a way out, and the text key it shows.
struct ConnectFailure {
    ConnectFailureTier tier = ConnectFailureTier::Unknown;
    QString textKey;

    friend bool operator==(const ConnectFailure&, const ConnectFailure&) = default;
};

// Network failures and server faults can be retried; a blocked or inactive customer cannot;
// anything else is unexpected.
[[nodiscard]] ConnectFailure classifyChatError(const ChatError& error);

}  // namespace kestro::support_chat
