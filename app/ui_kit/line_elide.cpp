#include "app/ui_kit/line_elide.h"

#include <QFontMetrics>
#include <QTextLayout>

namespace kestro::ui_kit {

QString elideToLines(const QString& text, const QFont& font, int width, int maxLines) {
    if (width < 1 || maxLines < 1) return text;
    // Line breaks of the text count as the label counts them.
    QString laidOut = text;
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    int lastStart = 0;
    bool overflows = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (++lines == maxLines) {
            lastStart = line.textStart();
            overflows = layout.createLine().isValid();
            break;
        }
    }
    layout.endLayout();
    if (!overflows) return text;
    // The last line shown runs to the next line break, if any.
    QString rest = text.mid(lastStart);
    const qsizetype lineBreak = rest.indexOf(QLatin1Char('\n'));
    if (lineBreak >= 0) rest.truncate(lineBreak);
    const QFontMetrics metrics(font);
    const QString elided = metrics.elidedText(rest, Qt::ElideRight, width);
    if (elided != rest) return text.left(lastStart) + elided;
    // That line fits whole, yet more follows it: the ellipsis goes after it in the room left.
    const QString ellipsis(QChar(0x2026));
    while (!rest.isEmpty() && metrics.horizontalAdvance(rest + ellipsis) > width) {
        rest.chop(rest.size() > 1 && rest.back().isLowSurrogate() ? 2 : 1);
    }
    return text.left(lastStart) + rest + ellipsis;
}

}  // namespace kestro::ui_kit
