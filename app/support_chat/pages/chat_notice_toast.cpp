/*
 * Builds the small box that shows one chat notice over the message list: a rounded panel with a
 * shadow, an icon chosen by the error flag, and wrapped text. The colours come from the nearest
 * ChatScope, so the parent handed in must already sit inside one. The box only displays: it has no
 * timer and takes no clicks, so whoever creates it places, shows and removes it. Each time it is
 * shown it raises an accessibility alert.
 */
#include "app/support_chat/pages/chat_notice_toast.h"

#include "app/support_chat/pages/chat_scope.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"

#include <QAccessible>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>

namespace kestro::support_chat {

ChatNoticeToast::ChatNoticeToast(ChatNotice notice, QWidget* parent)
    : QWidget(parent), notice_(std::move(notice)) {
    setObjectName(QStringLiteral("chatNoticeToast"));
    // Clicks and wheel turns go through to the list underneath, which the box partly covers.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(notice_.noticeText);
    setAccessibleDescription(notice_.isError ? QStringLiteral("alert") : QStringLiteral("status"));
    const ChatScope& scope = ChatScope::of(parent);
    const ChatTheme& theme = scope.theme();
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("chatNoticeBox"));
    box->setStyleSheet(QStringLiteral("#chatNoticeBox { background: %1; border-radius: 12px; }")
                           .arg(theme.background.name()));
    // The shadow belongs to the inner box because a widget holds one graphics effect at a time;
    // the toast's own slot stays free for the fade ChatView puts on it.
    auto* shadow = new QGraphicsDropShadowEffect(box);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 90));
    box->setGraphicsEffect(shadow);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 14, 10);
    row->setSpacing(8);
    auto* icon = ui_kit::MaterialIcons::label(
        notice_.isError ? ui_kit::icons::kErrorOutline : ui_kit::icons::kCheckCircle, 18,
        notice_.isError ? QColor(0xFF5252) : theme.accent, box);
    icon->setObjectName(notice_.isError ? QStringLiteral("noticeErrorIcon")
                                        : QStringLiteral("noticeInfoIcon"));
    row->addWidget(icon);
    auto* text = new QLabel(notice_.noticeText, box);
    text->setObjectName(QStringLiteral("chatNoticeText"));
    // Plain text keeps any markup in a notice from being rendered.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(theme.text.name()));
    row->addWidget(text, 1);
    outer->addWidget(box);
}

void ChatNoticeToast::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

}  // namespace kestro::support_chat
