/*
 * Draws a quoted message as a rounded ground with a coloured bar on its left, a title, a few lines
 * of text and, if the caller passes a close callback, a close button. The constructor picks texts
 * and colours, builds the layout and ends in fit, which cuts both texts to whole lines and fixes
 * the label heights. At first resizeEvent refits to whatever width the layout gives. Once
 * fitWithin has been called, the caller's limit rules instead and resizes no longer refit.
 */
#include "app/support_chat/pages/quote_block.h"

#include "app/support_chat/chat_list_items.h"
#include "app/support_chat/pages/chat_scope.h"
#include "app/ui_kit/colour_contrast.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/line_elide.h"
#include "app/ui_kit/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestro::support_chat {

namespace {

// textWidthFor subtracts the same side margins that the constructor gives the layout, so both must
// keep using these constants or the texts are cut for a wrong width.
constexpr int kQuoteLeftMargin = 10;
constexpr int kQuoteRightMargin = 6;
constexpr int kQuoteTitleLines = 2;
constexpr int kQuoteRowLines = 4;
constexpr int kQuoteComposerLines = 2;
// What a small text needs against what is behind it.
constexpr double kQuoteTitleContrast = 4.5;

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
    // The date joins the title only when the quote is from another session and its time is known;
    // the optional is dereferenced below.
    if (quote_.fromAnotherSession && quote_.createdAt) {
        title +=
            QStringLiteral(" · ") +
            scope.text(QStringLiteral("parlo_quote_from"),
                       {{QStringLiteral("date"), formatChatDate(*quote_.createdAt, scope.strings(),
                                                                QDateTime::currentDateTime())}});
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kQuoteLeftMargin, 6, kQuoteRightMargin, 6);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    // fit starts from the uncut title each time. Reading it back from the label would lose words
    // for good once a narrow width had cut them.
    fullTitle_ = title;
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("quoteTitle"));
    // Plain text shows markup characters in a label or message as typed instead of rendering them.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    // The title takes the bar's colour as far as it reads on the bubble under the quote's veil.
    const QColor titleColour =
        onAccent ? barColour_
                 : chatReadableOn(barColour_, theme.text, ui_kit::composited(ground_, theme.background),
                                  kQuoteTitleContrast);
    // HexArgb writes the alpha into the style sheet; the default name format would drop it and
    // make a translucent colour opaque.
    title_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 600;")
                              .arg(titleColour.name(QColor::HexArgb)));
    column->addWidget(title_);
    bodyLines_ = inComposer ? kQuoteComposerLines : kQuoteRowLines;
    body_ = new QLabel(quote_.text, this);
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
        close_ = close;
    }
    // With a minimum of 1 and an ignored width hint, a long word cannot push the block wider than
    // its layout allows.
    for (QLabel* label : {title_, body_}) {
        label->setMinimumWidth(1);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    // No layout has given a width yet, so fit assumes 400 pixels, which without a close button
    // leaves 400 - 10 - 6 = 384 for the texts. This must follow the setup of the layout and
    // close_, since textWidthFor reads both.
    fit(0);
    if (quote_.canJump && onTap_) setCursor(Qt::PointingHandCursor);
}

QString QuoteBlock::titleText() const { return title_->text(); }

QString QuoteBlock::bodyText() const {
    // isVisibleTo asks whether the label itself is hidden, so the answer also holds before the
    // block is on screen.
    return body_->isVisibleTo(this) ? body_->text() : QString();
}

void QuoteBlock::fitWithin(int width) {
    // At least 1, because fit and resizeEvent take 0 to mean that no limit was set.
    fittedWithin_ = std::max(1, width);
    fit(fittedWithin_);
}

int QuoteBlock::textWidthFor(int blockWidth) const {
    int taken = kQuoteLeftMargin + kQuoteRightMargin;
    if (close_) taken += close_->sizeHint().width() + layout()->spacing();
    return std::max(1, blockWidth - taken);
}

void QuoteBlock::fit(int blockWidth) {
    // Each label shows whole lines at the width the block has, the last line it may take cut
    // with an ellipsis when more would follow.
    const int room = textWidthFor(blockWidth > 0 ? blockWidth : 400);
    const auto fitLabel = [&](QLabel* label, const QString& full, int lines) {
        // The style sheet's font size reaches font() only after polishing, and all the measuring
        // below depends on it.
        label->ensurePolished();
        const QFont font = label->font();
        const QString shown = ui_kit::elideToLines(full, font, room, lines);
        if (label->text() != shown) label->setText(shown);
        int width = room;
        if (fittedWithin_ > 0) {
            // Inside a bubble that takes only the width its content wants.
            const QFontMetrics metrics(font);
            const QRect natural =
                metrics.boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap,
                                     shown.isEmpty() ? QStringLiteral(" ") : shown);
            // The extra pixel leaves a margin against wrapping the last word, and room stays the
            // upper limit. With a room of 384, a text measured at 120 gets 121, and one measured
            // at 384 stays at 384.
            width = std::clamp(natural.width() + 1, 1, room);
            label->setFixedWidth(width);
        }
        // Must come after setText, as the height depends on the shown text and its final width.
        label->setFixedHeight(label->heightForWidth(width));
    };
    fitLabel(title_, fullTitle_, kQuoteTitleLines);
    fitLabel(body_, quote_.text, bodyLines_);
}

void QuoteBlock::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (fittedWithin_ <= 0) fit(width());
}

void QuoteBlock::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && quote_.canJump && onTap_) {
        onTap_();
        return;
    }
    // The base class ignores the event, so a release that is no tap can still reach the parent
    // widget.
    QWidget::mouseReleaseEvent(event);
}

void QuoteBlock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect(), 8, 8);
    painter.fillPath(shape, ground_);
    // Clipping to the ground's shape lets the square bar follow the rounded corners.
    painter.setClipPath(shape);
    painter.fillRect(QRect(0, 0, 3, height()), barColour_);
}

}  // namespace kestro::support_chat
