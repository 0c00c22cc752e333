/*
 * Keeps the AccountHooks of each execution context and hands out a changeable reference.
 */
#include "app/account/account_hooks.h"

#include "app/core/base/execution_context.h"

namespace kestro::account {

namespace {
const core::ContextValue<AccountHooks> hooks;
}

AccountHooks& accountHooks() { return hooks.ref(); }

}  // namespace kestro::account
