/*
 * Makes labels and strings that show a text literally, either by fixing the label's format or by
 * escaping the text where rich text is read.
 */
#include "app/ui_kit/plain_text.h"

#include <QLabel>
#include <QTextDocument>

namespace kestro::ui_kit {

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QLabel* plainLabel(QWidget* parent) { return plainLabel(QString(), parent); }

void keepPlain(QLabel* label) { label->setTextFormat(Qt::PlainText); }

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString escapedText(const QString& text) {
    QString out = text.toHtmlEscaped();
    // Comes after the escaping, which would turn the added break tags into visible text.
    out.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return out;
}

}  // namespace kestro::ui_kit
