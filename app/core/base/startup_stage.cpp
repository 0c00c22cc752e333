/*
 * Holds the start-up stage and formats it for display.
 */
#include "app/core/base/startup_stage.h"

namespace kestro::core {

const ContextValue<double> startupStage{0.0};

QString startupStageText(double stage) {
    QString text = QString::number(stage, 'g', 15);
    // The 'g' format drops trailing zeros: 31.0 comes out as "31" and gets ".0" back, while 9.5 is
    // left alone.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

}  // namespace kestro::core
