/*
 * Gives the launch parameter pairs their one definition, default initialised.
 */
#include "app/core/startup/startup_values.h"

namespace kestro::core {

const ContextValue<QMap<QString, QString>> launchParameters{};

}  // namespace kestro::core
