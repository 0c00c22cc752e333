#pragma once

#include "testservice/test_service.h"

#include <nlohmann/json.hpp>

namespace kestro::testing {

// A deployment profile that points every outside address of the client at `service`, so
// that nothing leaves 127.0.0.1 (the service's own, which the run command's uses too).
inline nlohmann::ordered_json loopbackProfile(const testservice::TestService& service) {
    return service.loopbackProfile();
}

}  // namespace kestro::testing
