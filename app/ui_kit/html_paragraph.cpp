#include "app/ui_kit/html_paragraph.h"

#include "app/core/base/app_log.h"
#include "app/ui_kit/kit_environment.h"

#include <QRegularExpression>
#include <QTextDocument>

namespace kestro::ui_kit {

namespace {
const core::Logger htmlParagraphLog("HtmlParagraph");
const QString kDefaultPattern = QStringLiteral(R"(</("[^"]*"|'[^']*'|[^'">])*>)");
}  // namespace

HtmlParagraph::HtmlParagraph(const QString& html, const QColor& color, QWidget* parent)
    : QTextBrowser(parent) {
    setObjectName(QStringLiteral("htmlParagraph"));
    setFrameShape(QFrame::NoFrame);
    setOpenLinks(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    document()->setDocumentMargin(0);
    document()->setDefaultStyleSheet(
        QStringLiteral("body { font-size: 16px; line-height: 138%; color: %1; margin: 0; }")
            .arg(color.name()));
    setHtml(html);
    connect(this, &QTextBrowser::anchorClicked, this,
            [](const QUrl& url) { kitEnvironment().openLink(url.toString(), QString()); });
}

QVariant HtmlParagraph::loadResource(int type, const QUrl& name) {
    return {};  // a paragraph never names a local file or fetches anything
}

int HtmlParagraph::heightForWidth(int width) const {
    QTextDocument* doc = document()->clone();
    doc->setTextWidth(width);
    const int height = qCeil(doc->size().height());
    delete doc;
    return height;
}

QSize HtmlParagraph::sizeHint() const {
    const int width = std::max(100, this->width());
    return {width, heightForWidth(width)};
}

void HtmlParagraph::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    const int height = heightForWidth(width());
    if (height != this->height()) setFixedHeight(height);
}

bool looksLikeHtml(const QString& text) {
    QString patternText = kitEnvironment()
                              .remoteConfigValue(QStringLiteral("html_check_regex"))
                              .value_or(kDefaultPattern);
    if (text.isEmpty() || patternText.isEmpty()) return false;
    QRegularExpression pattern(patternText);
    if (!pattern.isValid()) {
        htmlParagraphLog.warning(
            QStringLiteral("html_check_regex does not compile; built-in pattern used"));
        pattern = QRegularExpression(kDefaultPattern);
    }
    return pattern.match(text).hasMatch();
}

}  // namespace kestro::ui_kit
