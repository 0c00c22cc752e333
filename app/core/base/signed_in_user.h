#pragma once

#include "app/core/base/execution_context.h"
#include "app/core/base/json.h"

namespace kestro::core {

// The signed-in user's {"token", "name", "uid"} (texts, empty when absent), published by the
// account state whenever its current record changes; an empty object while nobody is.
extern const ContextValue<Json> signedInUser;

}  // namespace kestro::core
