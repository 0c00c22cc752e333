#pragma once

#include "app/support_chat/chat_strings.h"

#include <QList>
#include <QString>

#include <functional>

namespace kestro::support_chat {

// One button of the message menu.
struct MessageMenuItem {
    QString label;
    std::function<void()> action;
};

// Copy selection (when text is selected), copy all, reply: each only when it applies. Every
// action runs `close` first.
[[nodiscard]] QList<MessageMenuItem> messageMenuItems(const ChatStrings& strings,
                                                      const QString& selectedText,
                                                      std::function<void(QString)> copySelection,
                                                      std::function<void()> copyAll,
                                                      std::function<void()> reply,
                                                      std::function<void()> close);

}  // namespace kestro::support_chat
