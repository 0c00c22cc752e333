/*
 * Builds the chat's top panel and the strip shown while reconnecting. Both are made once from
 * their constructor arguments and have no setters, so a change of session state needs a new
 * widget. Two static functions turn the ended flag and the support author's type into text keys,
 * which the constructor passes through the scope to get the words. The same flags choose the dot's
 * colour and what stands at the right: an icon, a spinner or the end-session button.
 */
#include "app/support_chat/pages/chat_header.h"

#include "app/support_chat/pages/chat_scope.h"
#include "app/ui_kit/circular_spinner.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestro::support_chat {

// Ended wins over the author: an ended session with "agent" still gets the general title. An
// absent type compares unequal to "agent" and gets it too.
QString ChatHeader::titleKey(bool ended, const std::optional<QString>& authorType) {
    if (!ended && authorType == QLatin1String("agent"))
        return QStringLiteral("parlo_header_title_agent");
    return QStringLiteral("parlo_header_title");
}

// The tests run in order of weight, so an ended session never reads as connected. An absent or
// unknown type falls through to the online text.
QString ChatHeader::statusKey(bool ended, const std::optional<QString>& authorType) {
    if (ended) return QStringLiteral("parlo_session_ended");
    if (authorType == QLatin1String("agent")) return QStringLiteral("parlo_connected_to_agent");
    if (authorType == QLatin1String("ai")) return QStringLiteral("parlo_ai_controls_chat");
    return QStringLiteral("parlo_online_now");
}

ChatHeader::ChatHeader(std::function<void()> onEndSession, bool ended, bool ending,
                       const std::optional<QString>& supportAuthorType, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("chatHeader"));
    const ChatScope& scope = ChatScope::of(parent);
    const ChatTheme& theme = scope.theme();
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 4);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("chatHeaderPanel"));
    panel->setStyleSheet(QStringLiteral("#chatHeaderPanel { background: %1; border-radius: 14px; }")
                             .arg(chatColorAt(theme.background, 0.9).name(QColor::HexArgb)));
    outer->addWidget(panel);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    // With no avatar in the theme no label is added, so the row keeps no empty gap for it.
    if (!theme.avatar.isEmpty()) {
        auto* avatar = new QLabel(panel);
        avatar->setObjectName(QStringLiteral("chatAvatar"));
        // The picture is fitted inside 36 by 36 without distortion: one of 72 by 36 becomes 36 by
        // 18.
        avatar->setPixmap(
            QPixmap(theme.avatar).scaled(36, 36, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        row->addWidget(avatar);
    }
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* title = new QLabel(scope.text(titleKey(ended, supportAuthorType)), panel);
    title->setObjectName(QStringLiteral("chatHeaderTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(
        QStringLiteral("color: %1; font-size: 15px; font-weight: 600;").arg(theme.text.name()));
    column->addWidget(title);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    auto* dot = new QLabel(panel);
    dot->setObjectName(QStringLiteral("chatStatusDot"));
    dot->setFixedSize(8, 8);
    const QColor dotColour = ended ? QColor(0x9E9E9E) : QColor(0x00E676);
    // The colour is also kept as a property, so it can be read back without parsing the style
    // sheet.
    dot->setProperty("dotColour", dotColour.name());
    // A radius of half the 8 pixel side turns the square label into a round dot.
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(dotColour.name()));
    statusRow->addWidget(dot);
    auto* status = new QLabel(scope.text(statusKey(ended, supportAuthorType)), panel);
    status->setObjectName(QStringLiteral("chatHeaderStatus"));
    status->setTextFormat(Qt::PlainText);
    status->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;")
                              .arg(chatColorAt(theme.text, 0.7).name(QColor::HexArgb)));
    statusRow->addWidget(status);
    statusRow->addStretch();
    column->addLayout(statusRow);
    // The stretch gives the texts all the spare width, which pushes the control added below to the
    // right edge.
    row->addLayout(column, 1);
    const QColor red(0xFF5252);
    // An ended session, or one without a callback, shows the icon even when `ending` is set. The
    // later branches can therefore rely on a callback being there.
    if (ended || !onEndSession) {
        auto* icon = ui_kit::MaterialIcons::label(ui_kit::icons::kSupportAgent, 22,
                                                  chatColorAt(theme.text, 0.6), panel);
        icon->setObjectName(QStringLiteral("chatHeaderIcon"));
        row->addWidget(icon);
    } else if (ending) {
        // The spinner takes the button's place, so the session cannot be ended a second time from
        // here while the first request runs.
        auto* spinner = new ui_kit::CircularSpinner(16, 2, red, panel);
        spinner->setObjectName(QStringLiteral("chatEndingSpinner"));
        row->addWidget(spinner);
    } else {
        auto* end = new QPushButton(scope.text(QStringLiteral("parlo_end_session")), panel);
        end->setObjectName(QStringLiteral("chatEndSession"));
        end->setFlat(true);
        end->setCursor(Qt::PointingHandCursor);
        end->setStyleSheet(
            QStringLiteral("color: %1; border: none; font-size: 13px;").arg(red.name()));
        // No check for an empty function is needed: the first branch has already taken that case.
        connect(end, &QPushButton::clicked, this, [onEndSession] { onEndSession(); });
        row->addWidget(end);
    }
}

ReconnectingBanner::ReconnectingBanner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("reconnectingBanner"));
    const ChatScope& scope = ChatScope::of(parent);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    // This stretch and the one after the text keep the spinner and the text together in the
    // middle.
    row->addStretch();
    row->addWidget(new ui_kit::CircularSpinner(14, 2, scope.theme().progress, this));
    auto* text = new QLabel(scope.text(QStringLiteral("parlo_reconnecting")), this);
    text->setTextFormat(Qt::PlainText);
    text->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(scope.theme().text.name()));
    row->addWidget(text);
    row->addStretch();
    // The strip's colour comes from the palette's Window role, which a plain child widget paints
    // only with this flag on.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, chatColorAt(scope.theme().softSurface, 0.9));
    setPalette(palette);
}

}  // namespace kestro::support_chat
