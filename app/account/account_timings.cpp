/*
 * Hands out the timings by reference, so changes reach later readers in that context.
 */
#include "app/account/account_timings.h"

#include "app/core/base/execution_context.h"

namespace kestro::account {

namespace {
const core::ContextValue<AccountTimings> accountTimingSlot;
}

AccountTimings& accountTimings() { return accountTimingSlot.ref(); }

}  // namespace kestro::account
