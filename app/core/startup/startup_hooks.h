#pragma once

namespace kestro::core {

// Plugs the start-up flow into the layers below it: the "/init" and home screens, the
// consent's continuation, the kit's reload buttons and the router's account questions.
void installStartupHooks();

}  // namespace kestro::core
