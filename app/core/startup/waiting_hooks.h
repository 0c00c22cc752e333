#pragma once

#include <array>

namespace kestro::core {

// A hook whose owner is not built yet, and the subsystem it waits for.
struct WaitingHook {
    const char* hook;       // "<structure>.<member>", as the wiring check names it
    const char* subsystem;  // the subsystem that will set it
};

// The one list of hooks that the composition root leaves at their defaults because the
// subsystem that owns them is not built yet. Every other hook is set when the application
// has started, and the wiring test holds the two against each other: a hook set by its
// subsystem leaves this list in the same change.
inline constexpr std::array<WaitingHook, 0> kWaitingHooks{};

}  // namespace kestro::core
