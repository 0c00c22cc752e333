#pragma once

#include "app/support_chat/chat_strings.h"
#include "app/support_chat/chat_theme.h"

#include <QWidget>

namespace kestro::support_chat {

// The holder above every chat view that gives them the chat's colours and texts. Views find
// the nearest one among their ancestors; a chat view outside one is a programming error.
class ChatScope : public QWidget {
    Q_OBJECT
public:
    ChatScope(ChatTheme theme, ChatStrings strings, QWidget* parent = nullptr);

    [[nodiscard]] const ChatTheme& theme() const { return theme_; }
    [[nodiscard]] const ChatStrings& strings() const { return strings_; }
    [[nodiscard]] QString text(const QString& key, const ChatTextValues& values = {}) const;

    // The nearest scope above `widget` (which must be placed in one).
    [[nodiscard]] static const ChatScope& of(const QWidget* widget);
    [[nodiscard]] static const ChatScope* find(const QWidget* widget);

private:
    ChatTheme theme_;
    ChatStrings strings_;
};

// A colour at an opacity (0..1).
[[nodiscard]] QColor chatColorAt(QColor color, double opacity);

}  // namespace kestro::support_chat
