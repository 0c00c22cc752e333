#pragma once

namespace kestro::core {

// Plugs the plans, the plan catalogue and the check-in into the account state, and registers
// the my-plans screen.
void installMembershipHooks();

}  // namespace kestro::core
