#pragma once

namespace kestro::core {

// Plugs engagement into the layers below it: link opening for the router and the kit, the
// kit's HTML view, the ad steps of the configuration and the account, image pre-caching.
void installEngagementHooks();

}  // namespace kestro::core
