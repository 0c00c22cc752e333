#pragma once

#include "tunnel/helper/helper_config.h"

#include <QString>

namespace kestro::tunnel {

// Installs the daemon at `target` and starts it there: the program, the tunnel core and the
// signing key named in `config` are copied into the target's folder (which must be trusted
// already), so the installed daemon never runs or believes a file its callers can change,
// and its configuration is written beside it. Returns the process exit code: 0 once the
// copy serves its socket.
int installHelperCopy(const QString& target, const HelperConfig& config);

}  // namespace kestro::tunnel
