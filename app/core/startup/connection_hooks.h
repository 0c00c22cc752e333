#pragma once

namespace kestro::core {

// What the connection subsystem fills in for the layers below it: its configuration steps,
// the account's credential push and the flags the interface kit shows.
void installConnectionHooks();

}  // namespace kestro::core
