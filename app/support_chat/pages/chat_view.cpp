#include "app/support_chat/pages/chat_view.h"

#include <QPainter>

namespace kestro::support_chat {

ChatView::ChatView(ChatSetup setup, QWidget* parent) : QWidget(parent), setup_(std::move(setup)) {
    setObjectName(QStringLiteral("chatView"));
}

void ChatView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), setup_.theme.background);
}

}  // namespace kestro::support_chat
