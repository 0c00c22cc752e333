/*
 * Holds the colours and texts shared by the chat widgets, which look them up by climbing their
 * parent chain. The constructor also installs an empty, marginless vertical layout that the owner
 * fills.
 */
#include "app/support_chat/pages/chat_scope.h"

#include <QVBoxLayout>

namespace kestro::support_chat {

ChatScope::ChatScope(ChatTheme theme, ChatStrings strings, QWidget* parent)
    : QWidget(parent), theme_(std::move(theme)), strings_(std::move(strings)) {
    setObjectName(QStringLiteral("chatScope"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

QString ChatScope::text(const QString& key, const ChatTextValues& values) const {
    return chatText(strings_, key, values);
}

const ChatScope* ChatScope::find(const QWidget* widget) {
    for (const QWidget* at = widget; at; at = at->parentWidget()) {
        if (const auto* scope = qobject_cast<const ChatScope*>(at)) return scope;
    }
    return nullptr;
}

const ChatScope& ChatScope::of(const QWidget* widget) {
    const ChatScope* scope = find(widget);
    // Ends the program, so callers may use the returned reference unchecked; find() returns null
    // instead.
    if (!scope) qFatal("a chat view was built outside a ChatScope");
    return *scope;
}

QColor chatColorAt(QColor color, double opacity) {
    // Opacity multiplies the colour's own alpha: 0.5 on a half-transparent colour asks for 0.25.
    color.setAlpha(alphaForOpacity(opacity * color.alphaF()));
    return color;
}

}  // namespace kestro::support_chat
