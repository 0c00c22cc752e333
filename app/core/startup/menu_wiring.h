#pragma once

namespace kestro::core {

// Plugs the server-driven menu lists into the configuration and account loaders and the
// routing actions, and registers the menu screens.
void installMenuHooks();

}  // namespace kestro::core
