/*
 * Builds the view of a failed connect in one pass, with colours and texts taken from the ChatScope
 * found through the parent. A header goes on top and a card is centred in the space that is left.
 * The failure's tier picks the card's way out: a retry, or a link to support when one was given,
 * or no button. The helper that makes either button is exported for other chat views too.
 */
#include "app/support_chat/pages/chat_error_view.h"

#include "app/engagement/link_opener.h"
#include "app/support_chat/pages/chat_header.h"
#include "app/support_chat/pages/chat_scope.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestro::support_chat {

QPushButton* makeChatActionButton(const QString& label, const QColor& colour,
                                  std::function<void()> action, QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setObjectName(QStringLiteral("chatActionButton"));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("color: %1; border: none; font-size: 14px; font-weight: 600;")
            .arg(colour.name()));
    // The button is its own context object, so the connection and the copied action go when it
    // does. With an empty action a click does nothing.
    QObject::connect(button, &QPushButton::clicked, button, [action] {
        if (action) action();
    });
    return button;
}

ChatErrorView::ChatErrorView(ConnectFailure failure, std::optional<QString> supportLink,
                             std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("chatErrorView"));
    const ChatScope& scope = ChatScope::of(parent);
    const ChatTheme& theme = scope.theme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // No callback and ended set: the header shows its support icon in place of the end-session
    // control, and the general title because no author type is given.
    column->addWidget(new ChatHeader({}, true, false, std::nullopt, this));
    column->addStretch();
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("chatErrorCard"));
    // The id selector keeps the background off the labels inside the card. HexArgb is needed
    // because the plain name() would drop the 0.9 alpha.
    card->setStyleSheet(QStringLiteral("#chatErrorCard { background: %1; border-radius: 16px; }")
                            .arg(chatColorAt(theme.background, 0.9).name(QColor::HexArgb)));
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(24, 20, 24, 16);
    inside->setSpacing(12);
    inside->addWidget(
        ui_kit::MaterialIcons::label(ui_kit::icons::kErrorOutline, 40, theme.danger.main, card), 0,
        Qt::AlignHCenter);
    auto* text = new QLabel(scope.text(failure.textKey), card);
    text->setObjectName(QStringLiteral("chatErrorText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(theme.text.name()));
    inside->addWidget(text);
    // The tier is tested first, so a retryable failure offers the retry even when a support link
    // exists. An absent or empty link leaves button_ null.
    if (failure.tier == ConnectFailureTier::Retryable) {
        button_ = makeChatActionButton(scope.text(QStringLiteral("parlo_retry_btn")), theme.accent,
                                       std::move(onRetry), card);
    } else if (supportLink && !supportLink->isEmpty()) {
        // The click comes long after the constructor's parameter is gone, so the lambda holds its
        // own copy.
        const QString link = *supportLink;
        button_ = makeChatActionButton(
            scope.text(QStringLiteral("parlo_support_btn")), theme.accent,
            [link] { engagement::launchExternalUrl(QUrl(link)); }, card);
    }
    if (button_) inside->addWidget(button_, 0, Qt::AlignHCenter);
    auto* centre = new QHBoxLayout;
    centre->addStretch();
    centre->addWidget(card);
    centre->addStretch();
    column->addLayout(centre);
    column->addStretch();
}

}  // namespace kestro::support_chat
