/*
 * Defines the user record with an empty JSON object, not null, as its starting value.
 */
#include "app/core/base/signed_in_user.h"

namespace kestro::core {

const ContextValue<Json> signedInUser{Json::object()};

}  // namespace kestro::core
