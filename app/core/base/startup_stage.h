#pragma once

#include "app/core/base/execution_context.h"

#include <QString>

namespace kestro::core {

// The last start-up step reached; shown by the error screen and the stuck message.
// Before the first step it is 0.0. The start-up sets most stages; the VPN and translator
// steps below it set theirs.
extern const ContextValue<double> startupStage;

// The stage in its plain text form: 9.5, 31.0.
[[nodiscard]] QString startupStageText(double stage);

}  // namespace kestro::core
