#pragma once

#include <QCoroTask>

namespace kestro::engagement {
class ParentalLockState;
}

namespace kestro::ui_kit {

// Reconciles the lock flag with its copy in the encrypted store: a missing copy is written,
// a stored "on" switches the lock on, a stored "off" under a set lock is rewritten. The lock
// is never switched off here; failures end it silently.
QCoro::Task<> syncParentalLockFromSecureStore(engagement::ParentalLockState* state);

}  // namespace kestro::ui_kit
