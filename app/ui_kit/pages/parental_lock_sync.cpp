/*
 * Brings the parental lock flag in memory and its copy in the secure store into agreement, with
 * the locked state winning when they differ. syncParentalLockFromSecureStore wraps
 * reconcileParentalLock and logs a standard exception instead of passing it on to the caller.
 */
#include "app/ui_kit/pages/parental_lock_sync.h"

#include "app/core/base/app_log.h"
#include "app/core/base/secure_store.h"
#include "app/core/config/remote_config.h"
#include "app/engagement/parental_lock_state.h"

#include <QPointer>

namespace kestro::ui_kit {

namespace {

const core::Logger parentalLockSyncLog("ParentalLockSync");

QString parentalLockEntryText(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

QCoro::Task<> reconcileParentalLock(QPointer<engagement::ParentalLockState> state) {
    auto reading = core::secureStoreRead(engagement::kParentalLockKey);
    const std::optional<QString> stored = co_await reading;
    // The state can be destroyed while the read is pending, so it is checked after the wait; a
    // null argument ends here too.
    if (!state) co_return;
    // Nothing is stored yet, so the store takes over the current flag, whether on or off.
    if (!stored || stored->isEmpty()) {
        auto writing = core::secureStoreWrite(engagement::kParentalLockKey,
                                              parentalLockEntryText(state->enabled()));
        co_await writing;
        co_return;
    }
    const bool storedOn = core::isTruthyConfigValue(stored);
    if (storedOn == state->enabled()) co_return;
    if (storedOn) {
        state->restoreLockFromSecureStore();
        co_return;
    }
    // Only one case is left here: the store says off while the lock is on. The store is therefore
    // corrected to true and the lock stays on.
    auto rewriting =
        core::secureStoreWrite(engagement::kParentalLockKey, parentalLockEntryText(true));
    co_await rewriting;
}

}  // namespace

QCoro::Task<> syncParentalLockFromSecureStore(engagement::ParentalLockState* state) {
    try {
        auto reconciling = reconcileParentalLock(QPointer<engagement::ParentalLockState>(state));
        co_await reconciling;
    } catch (const std::exception& error) {
        parentalLockSyncLog.debug(
            QStringLiteral("lock flag not reconciled: %1").arg(QString::fromUtf8(error.what())));
    }
}

}  // namespace kestro::ui_kit
