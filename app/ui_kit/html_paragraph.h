#pragma once

#include <QColor>
#include <QTextBrowser>

namespace kestro::ui_kit {

// Server HTML in a dialog paragraph. It loads nothing from outside: no file, no network,
// no script; links go to the link opener.
class HtmlParagraph : public QTextBrowser {
    Q_OBJECT
public:
    HtmlParagraph(const QString& html, const QColor& color, QWidget* parent = nullptr);

    [[nodiscard]] QVariant loadResource(int type, const QUrl& name) override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// Whether a paragraph is shown as HTML: it holds a closing tag, by the server's
// "html_check_regex" or the built-in pattern.
[[nodiscard]] bool looksLikeHtml(const QString& text);

}  // namespace kestro::ui_kit
