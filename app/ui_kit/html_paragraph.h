#pragma once

#include <QColor>
#include <QWidget>

namespace kestro::ui_kit {

// Server HTML in a dialog paragraph: 16 px text, line height 1.38, no margins, in `color`,
// drawn by the app's HTML view (the kit environment's `htmlView`).
class HtmlParagraph : public QWidget {
    Q_OBJECT
public:
    HtmlParagraph(const QString& html, const QColor& color, QWidget* parent = nullptr);

    // The view that draws the paragraph.
    [[nodiscard]] QWidget* view() const { return view_; }

private:
    QWidget* view_;
};

// Whether a paragraph is shown as HTML: it holds a closing tag, by the server's
// "html_check_regex" or the built-in pattern.
[[nodiscard]] bool looksLikeHtml(const QString& text);

}  // namespace kestro::ui_kit
