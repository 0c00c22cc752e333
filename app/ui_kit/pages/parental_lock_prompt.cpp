/*
 * Runs the dialogs that switch the parental lock on and off, as coroutines that wait for the
 * user's answer and then log it. showParentalLockPrompt sets the lock itself after its dialog
 * closes, while unlockParentalLock leaves the change to ParentalLockDisableDialog and reads only
 * the result. Both dialogs need the current router's root navigator; without a router they are
 * neither shown nor logged.
 */
#include "app/ui_kit/pages/parental_lock_prompt.h"

#include "app/account/account_hooks.h"
#include "app/account/pages/account_prompt.h"
#include "app/account/user_model.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/routing/app_router.h"
#include "app/engagement/parental_lock_offer_dialog.h"
#include "app/engagement/parental_lock_state.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/dialog_overlay.h"
#include "app/ui_kit/pages/parental_lock_disable_dialog.h"

#include <memory>

namespace kestro::ui_kit {

namespace {

void logParentalLockEvent(const QString& name, core::Json parameters) {
    // The event is dropped when no analytics service is registered.
    if (auto* analytics = core::services().find<core::AnalyticsService>())
        analytics->logAnalyticsEvent(name, std::move(parameters));
}

}  // namespace

QCoro::Task<bool> showParentalLockPrompt(QWidget* context, bool fromCategory) {
    Q_UNUSED(context);
    // Shared between this coroutine and the dialog's callback, so the value stays valid whichever
    // of them goes first.
    auto dontShowAgain = std::make_shared<bool>(false);
    auto* router = core::AppRouter::current();
    if (!router) co_return false;
    auto* dialog = new engagement::ParentalLockOfferDialog(
        fromCategory, [dontShowAgain](bool on) { *dontShowAgain = on; });
    DialogPresentation presentation;
    presentation.barrierDismissible = false;
    auto showing = DialogOverlay::present(router->rootNavigator(), dialog, presentation);
    const std::optional<QVariant> answer = co_await showing;
    // Only a boolean true counts as consent. Closing without a result gives false, and the type
    // check stops a non-empty string, which toBool could also turn into true, from switching the
    // lock on.
    const bool lock = answer && answer->typeId() == QMetaType::Bool && answer->toBool();

    auto* state = engagement::ParentalLockState::current();
    if (state) {
        // Ticking the box moves the count straight to the display limit. With a limit of 3 and a
        // count of 1, ticking gives 3, while a plain showing from a category gives 2. An unticked
        // showing from elsewhere leaves the count alone.
        if (*dontShowAgain) {
            state->setParentalLockPopupCount(core::RemoteConfig::current().popupDisplayLimit);
        } else if (fromCategory) {
            state->setParentalLockPopupCount(state->readParentalLockPopupCount() + 1);
        }
        if (lock) state->setParentalLock(true);
    }
    logParentalLockEvent(
        QStringLiteral("parental_lock_popup"),
        {{"source", fromCategory ? "category" : "toggle"}, {"result", lock ? "lock" : "dismiss"}});
    co_return lock;
}

QCoro::Task<> unlockParentalLock(QWidget* context) {
    auto* user = account::accountHooks().viewUserModel();
    if (!user || !user->isLoggedInAndValid()) {
        auto prompting = account::showAccountRequired(context);
        co_await prompting;
        co_return;
    }
    auto* router = core::AppRouter::current();
    if (!router) co_return;
    auto* dialog = new ParentalLockDisableDialog(user, engagement::ParentalLockState::current());
    auto showing = DialogOverlay::present(router->rootNavigator(), dialogFrame(dialog));
    const std::optional<QVariant> answer = co_await showing;
    // Anything but a confirmed password is logged as "cancel", including closing the dialog after
    // wrong attempts.
    const bool unlocked = answer && answer->typeId() == QMetaType::Bool && answer->toBool();
    logParentalLockEvent(QStringLiteral("parental_lock_unlock"),
                         {{"result", unlocked ? "success" : "cancel"}});
}

}  // namespace kestro::ui_kit
