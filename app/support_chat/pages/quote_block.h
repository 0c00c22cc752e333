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
    // Inside a bubble sized by its content: the block takes at most `width` pixels and its
    // texts only the width their lines want. Without it the block fills the width it is given.
    void fitWithin(int width);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit(int blockWidth);
    [[nodiscard]] int textWidthFor(int blockWidth) const;

    QuoteView quote_;
    std::function<void()> onTap_;
    QColor barColour_;
    QColor ground_;
    QLabel* title_;
    QLabel* body_;
    QWidget* close_ = nullptr;
    QString fullTitle_;
    int bodyLines_ = 4;
    int fittedWithin_ = 0;
};

}  // namespace kestro::support_chat
