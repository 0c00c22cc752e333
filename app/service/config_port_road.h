#pragma once

#include "app/core/config/config_ports.h"

namespace kestro::service {

// The configuration ports' hooks over the service road of the calling execution context:
// the host state, the API client's freshness marks and its requests. The forced sign-out is
// the account's and stays for the composition root to set.
[[nodiscard]] core::ConfigPortHooks configPortRoad();

}  // namespace kestro::service
