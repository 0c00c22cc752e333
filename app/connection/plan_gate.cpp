/*
 * Compares a region's node type with the user's plan and, when the plan falls short, explains the
 * refusal in a dialog. passesPlanGate() answers at once; the dialog runs as a spawned coroutine,
 * so a caller cannot learn its outcome from the return value. The dialog itself comes from a hook,
 * and its answer goes on to openPlanOrShareRoute().
 */
#include "app/connection/plan_gate.h"

#include "app/connection/plan_or_share_route.h"
#include "app/account/user_model.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/translator.h"
#include "app/core/routing/open_route.h"
#include "app/ui_kit/theme_images.h"

#include <QPointer>

namespace kestro::connection {

namespace {

const core::ContextValue<PlanGateHooks> planGateHookValues{};

QCoro::Task<> showPlanGateDialog(QPointer<QWidget> context, QString titleKey, QString messageKey,
                                 QString planType) {
    const auto& show = planGateHooks().showShareAndEarnDialog;
    const auto& translator = core::translatorOf(context.data());
    const QString title = translator.translate(titleKey);
    core::TranslateOptions options;
    options.values = core::Json{
        {"user_type", core::toStd(translator.translate(planType + QStringLiteral("_user")))}};
    const QString message = translator.translate(messageKey, options);
    auto showing = show(context.data(), ui_kit::alertIcon(), QColor::fromRgba(kPlanGateTitleColor),
                        title, message);
    auto result = co_await showing;
    // The widget may be destroyed while the dialog is open; the answer is then dropped, as there
    // is nothing left to navigate from.
    if (!context) co_return;
    auto opening = openPlanOrShareRoute(std::move(result), context.data());
    co_await opening;
}

}  // namespace

PlanGateHooks& planGateHooks() { return planGateHookValues.ref(); }

bool passesPlanGate(NodeController&, const QString& nodeType, QWidget* context, bool silent,
                    account::UserModel* user) {
    if (nodeType == QLatin1String("free") || nodeType == QLatin1String("free_signup")) return true;
    const bool signedIn = user && user->user();
    if (signedIn && user->userHasRole(QStringLiteral("admin"))) return true;
    // A signed-out user counts as "free" here, which also supplies the user type named in the
    // dialog.
    const QString planType = signedIn ? user->user()->type : QStringLiteral("free");
    QString titleKey;
    // Signed-out users are refused every type not let through above. A signed-in "free" plan fails
    // at "regular" with the first text, and a "regular" plan fails at "vip" with the second. For a
    // signed-in user, node types other than these two pass.
    if (!signedIn || (nodeType == QLatin1String("regular") && planType == QLatin1String("free"))) {
        titleKey = QStringLiteral("vip_location_not_allowed");
    } else if (nodeType == QLatin1String("vip") && planType != QLatin1String("vip")) {
        titleKey = QStringLiteral("svip_location_not_allowed");
    } else {
        return true;
    }
    if (!silent) {
        core::spawnGuarded(showPlanGateDialog(QPointer<QWidget>(context),
                                              titleKey + QStringLiteral("_title"),
                                              titleKey + QStringLiteral("_msg"), planType));
    }
    return false;
}

}  // namespace kestro::connection
