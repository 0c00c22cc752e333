/*
 * Builds a centred rounded pill and, from it, the row that marks the end of a session. The row
 * composes its sentence from the session marker in a static method, puts it in a chip with a red
 * dot and adds a labelled divider when a new session follows. Colours and texts come from the chat
 * scope found through the parent, so these widgets need a parent within such a scope.
 */
#include "app/support_chat/pages/chat_chip.h"

#include "app/support_chat/chat_formatters.h"
#include "app/support_chat/pages/chat_scope.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kestro::support_chat {

namespace {

QWidget* chatChipLine(const QColor& colour, QWidget* parent) {
    auto* line = new QWidget(parent);
    // Only the height is fixed; the length comes from the stretch the layout gives the line.
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, colour);
    line->setPalette(palette);
    return line;
}

}  // namespace

ChatChip::ChatChip(QString text, std::optional<QColor> dot, QWidget* parent)
    : QWidget(parent), text_(std::move(text)) {
    const ChatScope& scope = ChatScope::of(parent);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 4, 0, 4);
    auto* pill = new QFrame(this);
    pill->setObjectName(QStringLiteral("chatChip"));
    // The id selector limits the style to the pill; without it the labels inside would get the
    // same background and corners.
    pill->setStyleSheet(
        QStringLiteral("#chatChip { background: %1; border-radius: 11px; }")
            .arg(chatColorAt(scope.theme().softSurface, 0.9).name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(pill);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(6);
    if (dot) {
        auto* mark = new QLabel(pill);
        mark->setFixedSize(8, 8);
        // A radius of half the 8 pixel side turns the square into a round dot.
        mark->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(dot->name()));
        row->addWidget(mark, 0, Qt::AlignVCenter);
    }
    auto* label = new QLabel(text_, pill);
    label->setObjectName(QStringLiteral("chatChipText"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;")
                             .arg(chatColorAt(scope.theme().text, 0.8).name(QColor::HexArgb)));
    row->addWidget(label);
    // Equal stretches before and after keep the pill centred at its own width.
    outer->addStretch();
    outer->addWidget(pill);
    outer->addStretch();
}

QString ChatChip::text() const { return text_; }

QString SessionEndRow::closedByText(const SessionMarker& marker,
                                    const std::optional<QString>& dayLabel,
                                    const QWidget* inScope) {
    const ChatScope& scope = ChatScope::of(inScope);
    // The type becomes part of a text key, so "agent" looks up "parlo_agent"; a marker without a
    // type uses "parlo_unknown".
    QString who = marker.endedByType ? scope.text(QStringLiteral("parlo_") + *marker.endedByType)
                                     : scope.text(QStringLiteral("parlo_unknown"));
    // Leaves a capital only at the start: "SUPPORT TEAM" becomes "Support team".
    if (!who.isEmpty()) who = who.left(1).toUpper() + who.mid(1).toLower();
    QString text =
        scope.text(QStringLiteral("parlo_session_closed_by"), {{QStringLiteral("by"), who}});
    // With the day label "Monday" and a time shown as 14:05 this adds " · Monday 14:05", and
    // without a label " · 14:05". With no end time nothing is added and the day label goes unused.
    if (marker.endedAt) {
        const QString time = formatChatTime(*marker.endedAt, scope.strings());
        text += QStringLiteral(" · ") + (dayLabel ? *dayLabel + QLatin1Char(' ') + time : time);
    }
    return text;
}

SessionEndRow::SessionEndRow(const SessionMarker& marker, bool showNewSession,
                             const std::optional<QString>& dayLabel, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("sessionEndRow"));
    const ChatScope& scope = ChatScope::of(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new ChatChip(closedByText(marker, dayLabel, parent), QColor(0xFF5252), this));
    if (!showNewSession) return;
    auto* divider = new QHBoxLayout;
    const QColor accent = scope.theme().accent;
    // Both lines have stretch 1 and share the spare width equally, which holds the label in the
    // middle.
    divider->addWidget(chatChipLine(accent, this), 1);
    auto* label = new QLabel(scope.text(QStringLiteral("parlo_new_session")).toUpper(), this);
    label->setObjectName(QStringLiteral("newSessionLabel"));
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 10px; font-weight: bold; "
                                        "letter-spacing: 1px;")
                             .arg(accent.name()));
    divider->addWidget(label);
    divider->addWidget(chatChipLine(accent, this), 1);
    column->addLayout(divider);
}

}  // namespace kestro::support_chat
