#pragma once

#include "app/core/base/execution_context.h"
#include "app/core/base/language_values.h"
#include "app/core/base/startup_stage.h"

#include <QMap>
#include <QString>

#include <optional>

namespace kestro::core {

// Pairs read from the clipboard text at start-up.
extern const ContextValue<QMap<QString, QString>> launchParameters;

}  // namespace kestro::core
