/*
 * Lays out one chat message as a row: an author line for support, a bubble with quote, attachments
 * and text, and a status line. A typing indicator uses the same bubble drawing. The user's actions
 * arrive as callbacks, which are tested before use because they may be empty. Widths come from the
 * window, not from the row; fitText applies them to the quote and the text when the row is built
 * and again on each resize. Right presses on the bubble or the text go through the event filter
 * and leave as a menu request.
 */
#include "app/support_chat/pages/message_row.h"

#include "app/platform/clipboard.h"
#include "app/support_chat/chat_formatters.h"
#include "app/support_chat/pages/attachment_view.h"
#include "app/support_chat/pages/chat_requests.h"
#include "app/support_chat/pages/chat_scope.h"
#include "app/support_chat/pages/quote_block.h"
#include "app/ui_kit/circular_spinner.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <array>

namespace kestro::support_chat {

namespace {

constexpr double kRowBubbleShare = 0.72;
constexpr double kRowHighlightOpacity = 0.22;
constexpr double kRowSelectionOpacity = 0.35;
constexpr int kRowTextPadding = 12;
constexpr int kRowQuoteBoxPadding = 8;
constexpr std::array<double, 3> kTypingPhases{0.0, 0.15, 0.3};

// The widest a bubble may be: 72 % of the window, so 720 in a window 1000 wide. A window without a
// width yet counts as 400, which gives 288.
int rowBubbleWidth(const QWidget* widget) {
    const QWidget* window = widget->window();
    const int width = window && window->width() > 0 ? window->width() : 400;
    return int(width * kRowBubbleShare);
}

// extra is added after the last semicolon, so it must hold complete declarations. It is filled in
// last, so a percent sign in it is not taken for a place marker.
QString rowTextStyle(const QColor& colour, int pixelSize, const QString& extra = {}) {
    return QStringLiteral("color: %1; font-size: %2px;%3")
        .arg(colour.name(QColor::HexArgb))
        .arg(pixelSize)
        .arg(extra);
}

// Draws the three dots from the animation value.
class TypingDots : public QWidget {
public:
    TypingDots(QColor colour, const QVariantAnimation* animation, QWidget* parent)
        : QWidget(parent), colour_(colour), animation_(animation) {
        // Three dots of 7 with two gaps of 4 and 12 at each side make 53 in width. The height of
        // 31 leaves 4 for the lift and 10 above and below.
        setFixedSize(3 * 7 + 2 * 4 + 24, 7 + 4 + 20);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double t = animation_->currentValue().toDouble();
        for (int i = 0; i < 3; ++i) {
            const double lift = typingDotLift(t, kTypingPhases[std::size_t(i)]);
            QColor colour = colour_;
            // A lift of 0 gives a dot at 40 % opacity, a lift of 1 an opaque one drawn 4 pixels
            // higher.
            colour.setAlphaF(float(0.4 + 0.6 * lift));
            painter.setBrush(colour);
            painter.setPen(Qt::NoPen);
            // Each dot starts 11 further on, its own 7 and the gap of 4: at 12, 23 and 34.
            painter.drawEllipse(QRectF(12 + i * 11, 14 - 4 * lift, 7, 7));
        }
    }

private:
    QColor colour_;
    // Borrowed; the indicator that makes the dots owns the animation.
    const QVariantAnimation* animation_;
};

}  // namespace

// Rounds three corners by 14 and the lower one on the sender's side by 3: right for own messages,
// left for others. The path runs clockwise, each curve bending towards the true corner. For an own
// bubble of 100 by 40 it starts at (14, 0), goes to (86, 0), curves to (100, 14), drops to (100,
// 37) and curves to (97, 40). A width below 28 would make the upper curves overlap.
QPainterPath chatBubbleShape(const QRectF& rect, bool own) {
    const double big = 14;
    const double small = 3;
    const double bottomLeft = own ? big : small;
    const double bottomRight = own ? small : big;
    QPainterPath path;
    path.moveTo(rect.left() + big, rect.top());
    path.lineTo(rect.right() - big, rect.top());
    path.quadTo(rect.topRight(), QPointF(rect.right(), rect.top() + big));
    path.lineTo(rect.right(), rect.bottom() - bottomRight);
    path.quadTo(rect.bottomRight(), QPointF(rect.right() - bottomRight, rect.bottom()));
    path.lineTo(rect.left() + bottomLeft, rect.bottom());
    path.quadTo(rect.bottomLeft(), QPointF(rect.left(), rect.bottom() - bottomLeft));
    path.lineTo(rect.left(), rect.top() + big);
    path.quadTo(rect.topLeft(), QPointF(rect.left() + big, rect.top()));
    path.closeSubpath();
    return path;
}

MessageBubble::MessageBubble(bool own, QColor colour, bool drawGround, QWidget* parent)
    : QWidget(parent), own_(own), colour_(colour), drawGround_(drawGround) {
    setObjectName(QStringLiteral("messageBubble"));
}

void MessageBubble::paintEvent(QPaintEvent*) {
    // The outer bubble of a message with attachments paints nothing; the text and quote boxes
    // inside it bring their own ground.
    if (!drawGround_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(chatBubbleShape(QRectF(rect()), own_), colour_);
}

// Builds the whole row once from the message. A row made highlighted starts at full level without
// fading in; only later changes through setHighlighted are animated.
MessageRow::MessageRow(MessageView message, Actions actions, bool highlighted, QWidget* parent)
    : QWidget(parent),
      message_(std::move(message)),
      actions_(std::move(actions)),
      highlighted_(highlighted),
      highlightLevel_(highlighted ? 1.0 : 0.0),
      highlightAnimation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("messageRow"));
    setProperty("messageId", message_.id);
    const ChatScope& scope = ChatScope::of(parent);
    const ChatTheme& theme = scope.theme();
    highlightAnimation_->setDuration(300);
    connect(highlightAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        highlightLevel_ = v.toDouble();
        update();
    });

    const bool own = isOwn();
    const Qt::Alignment side = own ? Qt::AlignRight : Qt::AlignLeft;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(4);
    if (message_.isSupport) {
        auto* author = new QLabel(message_.authorLabel, this);
        author->setObjectName(QStringLiteral("messageAuthor"));
        author->setTextFormat(Qt::PlainText);
        author->setStyleSheet(rowTextStyle(chatColorAt(theme.text, 0.7), 12));
        column->addWidget(author, 0, side);
    }
    // Deleted is tested first, so a deleted message of one's own loses the accent colour as well.
    QColor colour = message_.deleted ? chatColorAt(theme.background, 0.5)
                    : own            ? theme.accent
                                     : chatColorAt(theme.background, 0.9);
    const bool hasAttachments = !message_.attachments.isEmpty();
    bubble_ = new MessageBubble(own, colour, !hasAttachments, this);
    bubble_->setMaximumWidth(rowBubbleWidth(this));
    // The filter sees presses on the bubble before the bubble does, which is how the row learns of
    // right clicks there.
    bubble_->installEventFilter(this);
    auto* content = new QVBoxLayout(bubble_);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(4);
    if (!hasAttachments) {
        content->addWidget(buildTextBox(bubble_));
    } else {
        // With attachments and no text the quote gets a box of its own; with text, buildTextBox
        // puts it above the text. Thus a row has at most one quote block.
        if (message_.quote && message_.text.isEmpty()) {
            auto* quoteBox = new MessageBubble(own, colour, true, bubble_);
            auto* quoteLayout = new QVBoxLayout(quoteBox);
            quoteLayout->setContentsMargins(kRowQuoteBoxPadding, kRowQuoteBoxPadding,
                                            kRowQuoteBoxPadding, kRowQuoteBoxPadding);
            // A copy that the tap handler keeps, so the handler has its own quote to pass on.
            const QuoteView quote = *message_.quote;
            quote_ = new QuoteBlock(
                quote, false, own && !message_.deleted,
                [this, quote] {
                    if (actions_.onQuoteTap) actions_.onQuoteTap(quote);
                },
                {}, quoteBox);
            // Both sides of the padding, 16 here and 24 in the text box; fitText takes it off the
            // bubble's width.
            quoteInset_ = 2 * kRowQuoteBoxPadding;
            quoteLayout->addWidget(quote_);
            content->addWidget(quoteBox);
        }
        const bool uploading = message_.status == MessageStatus::Sending;
        // An id such as "-17" allows local attachments, "17" does not.
        const bool localAllowed = message_.id.startsWith(QLatin1Char('-'));
        for (const auto& attachment : message_.attachments) {
            content->addWidget(new AttachmentView(attachment, uploading, localAllowed,
                                                  rowBubbleWidth(this), bubble_),
                               0, side);
        }
        if (!message_.text.isEmpty()) content->addWidget(buildTextBox(bubble_));
    }
    column->addWidget(bubble_, 0, side);
    column->addWidget(buildStatusLine(), 0, side);
    // Needed for a quote that stands without a text box, because buildTextBox has fitted the other
    // rows already.
    fitText();
}

// Makes the box with the text and, if there is one, the quote above it, and sets quote_,
// quoteInset_ and text_ for fitText. Without attachments it is also called for an empty text, so
// text_ then exists and is measured as a space.
QWidget* MessageRow::buildTextBox(QWidget* parent) {
    const ChatScope& scope = ChatScope::of(parent);
    const ChatTheme& theme = scope.theme();
    const bool own = isOwn();
    QColor colour = message_.deleted ? chatColorAt(theme.background, 0.5)
                    : own            ? theme.accent
                                     : chatColorAt(theme.background, 0.9);
    auto* box = new MessageBubble(own, colour, true, parent);
    box->setObjectName(QStringLiteral("messageTextBox"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(kRowTextPadding, 8, kRowTextPadding, 8);
    layout->setSpacing(6);
    if (message_.quote) {
        const QuoteView quote = *message_.quote;
        quote_ = new QuoteBlock(
            quote, false, own && !message_.deleted,
            [this, quote] {
                if (actions_.onQuoteTap) actions_.onQuoteTap(quote);
            },
            {}, box);
        quoteInset_ = 2 * kRowTextPadding;
        layout->addWidget(quote_);
    }
    text_ = new QLabel(message_.text, box);
    text_->setObjectName(QStringLiteral("messageText"));
    // Markup in a message is shown as it was typed, not interpreted.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Keeps the label's own copy menu away; the right press still arrives and eventFilter turns it
    // into the row's menu request.
    text_->setContextMenuPolicy(Qt::PreventContextMenu);
    text_->setCursor(Qt::IBeamCursor);
    // A selection marks the text's ground only; the text keeps its colour.
    const QColor textColour = message_.deleted ? chatColorAt(theme.text, 0.6) : theme.text;
    QString extra = QStringLiteral(" selection-background-color: %1; selection-color: %2;")
                        .arg(chatColorAt(theme.text, kRowSelectionOpacity).name(QColor::HexArgb),
                             textColour.name(QColor::HexArgb));
    if (message_.deleted) extra += QStringLiteral(" font-style: italic;");
    text_->setStyleSheet(rowTextStyle(textColour, 14, extra));
    // Watched as well as the bubble, since a label with selectable text handles presses itself and
    // they need not reach the bubble.
    text_->installEventFilter(this);
    layout->addWidget(text_);
    fitText();
    return box;
}

// Puts the parts in a fixed order: the sending spinner or the retry button, the mark for an edited
// message, then the time, which is there in each state. A message has one status, so the spinner
// and the button do not appear together.
QWidget* MessageRow::buildStatusLine() {
    const ChatScope& scope = ChatScope::of(this);
    const ChatTheme& theme = scope.theme();
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("messageStatusLine"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const bool failed = message_.status == MessageStatus::Failed;
    if (message_.status == MessageStatus::Sending) {
        auto* spinner = new ui_kit::CircularSpinner(10, 1.5, theme.progress, line);
        spinner->setObjectName(QStringLiteral("messageSending"));
        row->addWidget(spinner);
    }
    if (failed) {
        auto* retry = new QPushButton(line);
        retry->setObjectName(QStringLiteral("messageRetry"));
        retry->setFlat(true);
        retry->setMinimumHeight(32);
        retry->setCursor(Qt::PointingHandCursor);
        retry->setText(
            ui_kit::MaterialIcons::glyph(ui_kit::icons::kErrorOutline).value_or(QString()) +
            QLatin1Char(' ') + scope.text(QStringLiteral("parlo_send_message_retry")));
        // The icon font comes first for the glyph; characters it lacks fall back to the sans-serif
        // font.
        retry->setStyleSheet(
            QStringLiteral("color: %1; font-size: 11px; font-weight: 500; "
                           "border: none; font-family: '%2', sans-serif;")
                .arg(theme.danger.main.name(), ui_kit::MaterialIcons::font(11).family()));
        connect(retry, &QPushButton::clicked, this, [this] {
            if (actions_.onRetry) actions_.onRetry();
        });
        row->addWidget(retry);
    }
    // A deleted message does not show that it was edited before.
    if (message_.edited && !message_.deleted) {
        auto* edited =
            new QLabel(scope.text(QStringLiteral("parlo_edited")) + QStringLiteral(" · "), line);
        edited->setObjectName(QStringLiteral("messageEdited"));
        edited->setTextFormat(Qt::PlainText);
        edited->setStyleSheet(
            rowTextStyle(chatColorAt(theme.text, 0.6), 11, QStringLiteral(" font-style: italic;")));
        row->addWidget(edited);
    }
    auto* time = new QLabel(formatChatTime(message_.createdAt, scope.strings()), line);
    time->setObjectName(QStringLiteral("messageTime"));
    time->setTextFormat(Qt::PlainText);
    time->setStyleSheet(rowTextStyle(
        failed ? chatColorAt(theme.danger.main, 0.7) : chatColorAt(theme.text, 0.6), 11));
    row->addWidget(time);
    return line;
}

// Fades from the level reached so far, not from an end value. If a fade in is stopped at 0.4, the
// way out runs from 0.4 to 0, again in 300 ms, with no jump. Asking for the state already set does
// nothing, so a running fade is not started again.
void MessageRow::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    highlightAnimation_->stop();
    highlightAnimation_->setStartValue(highlightLevel_);
    highlightAnimation_->setEndValue(highlighted ? 1.0 : 0.0);
    highlightAnimation_->start();
}

void MessageRow::paintEvent(QPaintEvent*) {
    if (highlightLevel_ <= 0) return;
    const ChatScope& scope = ChatScope::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    // The level scales the opacity: half way through a fade it is 0.22 times 0.5, or 0.11. The
    // child widgets are painted after the row and lie above this ground.
    painter.fillPath(path, chatColorAt(scope.theme().highlightOrAccent(),
                                       kRowHighlightOpacity * highlightLevel_));
}

void MessageRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    bubble_->setMaximumWidth(rowBubbleWidth(this));
    fitText();
}

// Fits the quote and then the text to the present bubble width. Each part remembers the width it
// was last given and does nothing when that is unchanged, so calls that change nothing stay cheap.
void MessageRow::fitText() {
    if (quote_) {
        const int room = std::max(1, rowBubbleWidth(this) - quoteInset_);
        if (room != fittedQuoteWidth_) {
            // Noted before the quote is resized, so a resize event caused by that finds the width
            // unchanged.
            fittedQuoteWidth_ = room;
            quote_->fitWithin(room);
        }
    }
    if (!text_) return;
    // The bubble sits on its side at its own width, so the layout never asks the label for its
    // height at the width it gets: give the label the width its text wants, within the bubble,
    // and the height its wrapped lines need at that width.
    text_->ensurePolished();
    // In a window 500 wide the bubble may take 360, which leaves 336 for the text. The lower bound
    // of 1 also keeps the range given to clamp below in order.
    const int available = std::max(1, rowBubbleWidth(this) - 2 * kRowTextPadding);
    // The font is that of the style sheet, which is why the label has to be polished first.
    const QFontMetrics metrics(text_->font());
    // An empty text is measured as one space, so the label keeps the height of a line.
    const QString shown = message_.text.isEmpty() ? QStringLiteral(" ") : message_.text;
    const QRect natural =
        metrics.boundingRect(QRect(0, 0, available, 1 << 20), Qt::TextWordWrap, shown);
    // One pixel more than measured, but within the room: with 336 available, 120 becomes 121,
    // while 336 stays 336.
    const int width = std::clamp(natural.width() + 1, 1, available);
    // The label's text is set once, so the same width means the same height.
    if (width == fittedWidth_) return;
    fittedWidth_ = width;
    const int height = text_->heightForWidth(width);
    // Its size is settled here: the list's layout need not lay out the text again for every
    // row whenever a row comes or goes.
    QSizePolicy policy = text_->sizePolicy();
    // The height found above is fixed from here on, so the label no longer reports one that
    // depends on its width.
    policy.setHeightForWidth(false);
    text_->setSizePolicy(policy);
    text_->setFixedSize(width, height);
}

bool MessageRow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && (watched == bubble_ || watched == text_)) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->buttons() & Qt::RightButton)
            requestMenu(press->timestamp(), press->globalPosition().toPoint());
    }
    // The press is not taken away, so selecting text in the label goes on working.
    return QWidget::eventFilter(watched, event);
}

// Collects what this message allows and sends it up from the row. A deleted message offers neither
// copying nor a reply; one without text can still offer a reply. The request is sent even if both
// are left empty.
void MessageRow::requestMenu(quint64 eventStamp, const QPoint& globalPosition) {
    MessageMenuRequest request;
    request.eventStamp = eventStamp;
    request.position = globalPosition;
    if (!message_.deleted && !message_.text.isEmpty()) {
        // The list builds its rows again on every change, also while the menu is open.
        QPointer<MessageRow> self(this);
        // Carries its own copy of the text. If the row was replaced before the choice is made, the
        // text is still copied, only without the notice, which needs a living row.
        request.copyAll = [self, text = message_.text] {
            if (self) {
                self->copyAll();
            } else {
                platform::QtClipboard().writeText(text);
            }
        };
    }
    if (!message_.deleted && actions_.onReply) request.reply = actions_.onReply;
    dispatchMessageMenuRequest(this, std::move(request));
}

void MessageRow::copyAll() {
    QPointer<MessageRow> self(this);
    platform::QtClipboard().writeText(message_.text);
    // self is tested first, since a row that is gone cannot be asked whether it is visible. A
    // hidden row copies without a notice.
    if (!self || !isVisible()) return;
    dispatchChatNoticeRequest(
        this, ChatScope::of(this).text(QStringLiteral("parlo_message_copied")), false);
}

// Shows dots in a bubble on the left, under a label if one is given, and starts moving as soon as
// it is made. One animation drives the three dots: it runs from 0 to 1 in 1200 ms, and TypingDots
// works out each dot's lift from that value when it paints.
TypingIndicator::TypingIndicator(std::optional<QString> label, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), animation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("typingIndicator"));
    const ChatScope& scope = ChatScope::of(parent);
    const ChatTheme& theme = scope.theme();
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(1200);
    // A loop count of -1 repeats until the animation is stopped.
    animation_->setLoopCount(-1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(4);
    if (label_) {
        auto* text = new QLabel(*label_, this);
        text->setObjectName(QStringLiteral("typingLabel"));
        text->setTextFormat(Qt::PlainText);
        text->setStyleSheet(rowTextStyle(chatColorAt(theme.text, 0.7), 12));
        column->addWidget(text, 0, Qt::AlignLeft);
    }
    // Drawn as a message from the other side, with the small corner at the lower left.
    auto* bubble = new MessageBubble(false, chatColorAt(theme.background, 0.9), true, this);
    auto* inside = new QHBoxLayout(bubble);
    inside->setContentsMargins(0, 0, 0, 0);
    dots_ = new TypingDots(theme.text, animation_, bubble);
    inside->addWidget(dots_);
    column->addWidget(bubble, 0, Qt::AlignLeft);
    // The dots are the context object, so the connection ends with them and the handler cannot
    // reach a destroyed widget.
    connect(animation_, &QVariantAnimation::valueChanged, dots_, [this] { dots_->update(); });
    animation_->start();
}

double TypingIndicator::animationValue() const { return animation_->currentValue().toDouble(); }

bool TypingIndicator::running() const { return animation_->state() == QAbstractAnimation::Running; }

}  // namespace kestro::support_chat
