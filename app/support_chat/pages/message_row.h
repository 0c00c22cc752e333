#pragma once

#include "app/support_chat/message_view.h"

#include <QWidget>

#include <functional>

class QLabel;
class QVariantAnimation;

namespace kestro::support_chat {

class MessageBubble;
class QuoteBlock;

// One message of the list: the support author's name, the bubble with its quote, attachments
// and text, and the status line.
class MessageRow : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onRetry;  // only for failed messages
        std::function<void()> onReply;  // only while the session is open, not for deleted ones
        std::function<void(const QuoteView&)> onQuoteTap;
    };

    MessageRow(MessageView message, Actions actions, bool highlighted, QWidget* parent);

    [[nodiscard]] const MessageView& message() const { return message_; }
    [[nodiscard]] bool isOwn() const { return !message_.isSupport; }
    [[nodiscard]] bool highlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    [[nodiscard]] double highlightLevel() const { return highlightLevel_; }
    [[nodiscard]] MessageBubble* bubble() const { return bubble_; }
    // The text box's label; null when the message has no text box.
    [[nodiscard]] QLabel* textLabel() const { return text_; }
    [[nodiscard]] const Actions& actions() const { return actions_; }

    // The secondary click's request for the pointer-down with this stamp and position.
    void requestMenu(quint64 eventStamp, const QPoint& globalPosition);
    // Copies the whole text, then tells the screen while the row is still shown.
    void copyAll();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildStatusLine();
    QWidget* buildTextBox(QWidget* parent);
    // Sizes the text label and the quote to their wrapped texts within the bubble's width.
    void fitText();

    MessageView message_;
    Actions actions_;
    bool highlighted_;
    double highlightLevel_;
    QVariantAnimation* highlightAnimation_;
    MessageBubble* bubble_ = nullptr;
    QLabel* text_ = nullptr;
    int fittedWidth_ = -1;
    QuoteBlock* quote_ = nullptr;
    int quoteInset_ = 0;
    int fittedQuoteWidth_ = -1;
};

// A bubble: radius 14 but for the lower corner on its own side (3).
class MessageBubble : public QWidget {
    Q_OBJECT
public:
    MessageBubble(bool own, QColor colour, bool drawGround, QWidget* parent);

    [[nodiscard]] QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool own_;
    QColor colour_;
    bool drawGround_;
};

// The three rising dots while support is typing.
class TypingIndicator : public QWidget {
    Q_OBJECT
public:
    TypingIndicator(std::optional<QString> label, QWidget* parent);

    [[nodiscard]] double animationValue() const;
    [[nodiscard]] bool running() const;
    [[nodiscard]] const std::optional<QString>& label() const { return label_; }

private:
    std::optional<QString> label_;
    QVariantAnimation* animation_;
    QWidget* dots_;
};

// The bubble shape of the row's side.
[[nodiscard]] QPainterPath chatBubbleShape(const QRectF& rect, bool own);

}  // namespace kestro::support_chat
