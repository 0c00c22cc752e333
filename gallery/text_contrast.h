#pragma once

#include "app/ui_kit/colour_contrast.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

class QWidget;

namespace kestro::gallery {

// The contrast measures themselves are the kit's.
using ui_kit::composited;
using ui_kit::contrastRatio;

// One text a person reads on the window: a label, a button's text or an item view's row.
struct TextContrast {
    QString path;  // object names from the window down
    QString text;
    QColor foreground;  // as painted, over the background
    QColor background;  // the colour behind the text on the rendered window
    double ratio = 21;
    bool large = false;  // 24 px and over, or bold from 19 px
    // The least ratio this text needs: 3 for large text, else 4.5.
    [[nodiscard]] double needed() const { return large ? 3.0 : 4.5; }
    [[nodiscard]] bool enough() const { return ratio + 1e-6 >= needed(); }
    // "path "text": #fg on #bg 1.23:1 (needs 4.5)".
    [[nodiscard]] QString describe() const;
};

// A pair of colours the product's own design puts together, kept although it reads below the
// rule: text of `foreground` on `background`.
struct ContrastException {
    QRgb foreground;
    QRgb background;
    const char* where;
};

// The pairs kept as the design gives them.
[[nodiscard]] const QList<ContrastException>& contrastExceptions();
[[nodiscard]] bool isContrastException(const TextContrast& text);

struct ContrastSurvey {
    int checked = 0;             // texts measured
    QList<TextContrast> failed;  // under their ratio, exceptions included
};

// Measures every text that shows on `window` as rendered in `grab` (the window's own grab, at
// its device pixel ratio): texts hidden, covered by something above them (a dialog's barrier),
// empty or icon glyphs are left out. The background is the commonest colour of the text's
// area; the foreground is the widget's own text colour when the picture shows it, else the
// painted colour that stands out most from the background.
[[nodiscard]] ContrastSurvey surveyTextContrast(QWidget* window, const QImage& grab);

}  // namespace kestro::gallery
