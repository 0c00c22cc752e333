#pragma once

#include "app/core/base/execution_context.h"

#include <QMap>
#include <QString>

#include <optional>

namespace kestro::core {

// The last start-up step reached; shown by the error screen and the stuck message.
// Before the first step it is 0.0.
extern const ContextValue<double> startupStage;
// "en" or "zh_hans" when the command line fixed the language.
extern const ContextValue<std::optional<QString>> commandLineLanguage;
// Pairs read from the clipboard text at start-up.
extern const ContextValue<QMap<QString, QString>> launchParameters;

// The stage in its plain text form: 9.5, 31.0.
[[nodiscard]] QString startupStageText(double stage);

}  // namespace kestro::core
