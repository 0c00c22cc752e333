#include "app/support_chat/pages/quote_block.h"

#include "app/support_chat/chat_list_items.h"
#include "app/support_chat/pages/chat_scope.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro::support_chat {

namespace {

// At most `lines` lines of the label's width, the last one cut with an ellipsis.
QString quoteBlockElided(const QString& text, int lines) {
    const int limit = lines * 48;
    if (text.size() <= limit) return text;
    return text.left(limit - 1) + QChar(0x2026);
}

}  // namespace

QuoteBlock::QuoteBlock(QuoteView quote, bool inComposer, bool onAccent, std::function<void()> onTap,
                       std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), quote_(std::move(quote)), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("quoteBlock"));
    const ChatScope& scope = ChatScope::of(parent);
    const ChatTheme& theme = scope.theme();
    barColour_ = onAccent ? theme.whiteStrongOrText() : theme.highlightOrAccent();
    ground_ = onAccent ? theme.blackVeil : theme.whiteVeil;
    const QColor textColour = chatColorAt(theme.text, onAccent ? 0.85 : 0.7);

    QString title = inComposer ? scope.text(QStringLiteral("parlo_replying_to"),
                                            {{QStringLiteral("name"), quote_.authorLabel}})
                               : quote_.authorLabel;
    if (quote_.fromAnotherSession && quote_.createdAt) {
        title +=
            QStringLiteral(" · ") +
            scope.text(QStringLiteral("parlo_quote_from"),
                       {{QStringLiteral("date"), formatChatDate(*quote_.createdAt, scope.strings(),
                                                                QDateTime::currentDateTime())}});
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 6, 6);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    title_ = new QLabel(quoteBlockElided(title, 2), this);
    title_->setObjectName(QStringLiteral("quoteTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 600;")
                              .arg(barColour_.name(QColor::HexArgb)));
    column->addWidget(title_);
    body_ = new QLabel(quoteBlockElided(quote_.text, inComposer ? 2 : 4), this);
    body_->setObjectName(QStringLiteral("quoteText"));
    body_->setTextFormat(Qt::PlainText);
    body_->setWordWrap(true);
    body_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;%2")
            .arg(textColour.name(QColor::HexArgb),
                 quote_.deleted ? QStringLiteral(" font-style: italic;") : QString()));
    body_->setVisible(!quote_.text.isEmpty());
    column->addWidget(body_);
    row->addLayout(column, 1);
    if (onClose) {
        auto* close = new QToolButton(this);
        close->setObjectName(QStringLiteral("quoteClose"));
        close->setFont(ui_kit::MaterialIcons::font(16));
        close->setText(
            ui_kit::MaterialIcons::glyph(ui_kit::icons::kClose).value_or(QStringLiteral("x")));
        close->setAutoRaise(true);
        connect(close, &QToolButton::clicked, this, [onClose] { onClose(); });
        row->addWidget(close, 0, Qt::AlignTop);
    }
    if (quote_.canJump && onTap_) setCursor(Qt::PointingHandCursor);
}

QString QuoteBlock::titleText() const { return title_->text(); }

QString QuoteBlock::bodyText() const {
    return body_->isVisibleTo(this) ? body_->text() : QString();
}

void QuoteBlock::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && quote_.canJump && onTap_) {
        onTap_();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void QuoteBlock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect(), 8, 8);
    painter.fillPath(shape, ground_);
    painter.setClipPath(shape);
    painter.fillRect(QRect(0, 0, 3, height()), barColour_);
}

}  // namespace kestro::support_chat
