#include "app/core/startup/startup_values.h"

namespace kestro::core {

const ContextValue<double> startupStage{0.0};
const ContextValue<std::optional<QString>> commandLineLanguage{std::nullopt};
const ContextValue<QMap<QString, QString>> launchParameters{};

QString startupStageText(double stage) {
    QString text = QString::number(stage, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

}  // namespace kestro::core
