/*
 * Puts the account question to the user and navigates on the answer. showAccountRequired() raises
 * a shared flag, presents the dialog on the root navigator and passes the result to
 * onAccountPromptResult(), which opens a route or closes the page that was to be replaced. The
 * flag stays up until that handling ends, so a second call in the meantime shows no dialog.
 * Widgets are held through QPointer because they can be destroyed while a coroutine is suspended.
 */
#include "app/account/pages/account_prompt.h"

#include "app/account/account_timings.h"
#include "app/account/pages/account_required_dialog.h"
#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/execution_context.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/core/routing/page_presence.h"
#include "app/ui_kit/dialog_overlay.h"

#include <QPointer>
#include <QWidget>

namespace kestro::account {

namespace {

const core::Logger accountPromptLog("AccountPrompt");
const core::ContextValue<bool> promptShowing{false};

// Clears the prompt flag however the prompt ends.
struct PromptFlagReset {
    ~PromptFlagReset() { promptShowing.set(false); }
};

// True gives "code", the strings "login" and "code" give themselves; false, no result or another
// value give an empty string, which the caller takes as dismissed.
QString chosenRoute(const std::optional<QVariant>& result) {
    if (!result) return {};
    if (result->typeId() == QMetaType::Bool) {
        return result->toBool() ? QStringLiteral("code") : QString();
    }
    if (result->typeId() == QMetaType::QString) {
        const QString name = result->toString();
        if (name == QLatin1String("login") || name == QLatin1String("code")) return name;
    }
    return {};
}

}  // namespace

bool accountPromptShowing() { return promptShowing.get(); }

QCoro::Task<> showAccountRequired(QWidget* context, bool replace) {
    if (promptShowing.get()) co_return;
    promptShowing.set(true);
    // Built after the check above, so that a call turned away there does not clear the flag of the
    // open prompt.
    PromptFlagReset reset;
    std::optional<QDeadlineTimer> closeNotBefore;
    // Set before the dialog opens, so the time spent on it counts: with a delay of 300 ms and a
    // dismissal after 200, about 100 ms are left to wait.
    if (replace) closeNotBefore = QDeadlineTimer(accountTimings().promptCloseDelay);
    QPointer<QWidget> origin(context);
    auto* router = core::AppRouter::current();
    if (!router) co_return;
    try {
        auto shown =
            ui_kit::DialogOverlay::present(router->rootNavigator(), new AccountRequiredDialog);
        const std::optional<QVariant> result = co_await shown;
        auto handled = onAccountPromptResult(result, origin.data(), replace, closeNotBefore);
        co_await handled;
    } catch (...) {
        accountPromptLog.warning(QStringLiteral("the account prompt's result was not handled"));
    }
}

QCoro::Task<> onAccountPromptResult(std::optional<QVariant> result, QWidget* context, bool replace,
                                    std::optional<QDeadlineTimer> closeNotBefore) {
    QPointer<QWidget> origin(context);
    auto* router = core::AppRouter::current();
    if (!origin) {
        if (!router) co_return;
        origin = router->contextWidget();
        // The asking page is gone; a pop now would hit the router's context widget instead.
        replace = false;
    }
    const QString route = chosenRoute(result);
    if (!route.isEmpty()) {
        auto opening = core::openRoute(route, origin.data(), {.pop = replace});
        co_await opening;
        co_return;
    }
    if (!replace) co_return;
    const QDeadlineTimer deadline =
        closeNotBefore.value_or(QDeadlineTimer(accountTimings().promptCloseDelay));
    const auto left = std::chrono::milliseconds(deadline.remainingTime());
    if (left.count() > 0) {
        auto waiting = core::sleepFor(left);
        co_await waiting;
    }
    // The page that asked goes, whatever opened over it meanwhile.
    if (origin) core::closeEnclosingPage(origin.data());
}

}  // namespace kestro::account
