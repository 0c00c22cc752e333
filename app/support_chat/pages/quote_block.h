#pragma once

#include "app/support_chat/quote_view.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace kestro::support_chat {

// The quoted message above a row's text or above the composer's input.
class QuoteBlock : public QWidget {
    Q_OBJECT
public:
    QuoteBlock(QuoteView quote, bool inComposer, bool onAccent, std::function<void()> onTap,
               std::function<void()> onClose, QWidget* parent);

    [[nodiscard]] const QuoteView& quote() const { return quote_; }
    [[nodiscard]] QString titleText() const;
    [[nodiscard]] QString bodyText() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QuoteView quote_;
    std::function<void()> onTap_;
    QColor barColour_;
    QColor ground_;
    QLabel* title_;
    QLabel* body_;
};

}  // namespace kestro::support_chat
