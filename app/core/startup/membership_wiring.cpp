#include "app/core/startup/membership_wiring.h"

#include "app/account/account_hooks.h"
#include "app/account/user_model.h"
#include "app/connection/plan_gate.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/route_table.h"
#include "app/core/startup/shared_models.h"
#include "app/membership/access_model.h"
#include "app/membership/check_in.h"
#include "app/membership/on_back_argument.h"
#include "app/membership/pages/agent_page.h"
#include "app/membership/pages/my_plans_page.h"
#include "app/membership/pages/points_history_page.h"
#include "app/membership/pages/refer_app_page.h"
#include "app/membership/pages/rewards_page.h"
#include "app/membership/pages/share_and_earn_dialog.h"
#include "app/membership/pages/share_poster_page.h"
#include "app/membership/plan_access.h"
#include "app/membership/store_model.h"

namespace kestro::core {

namespace {

// The view tree exists once the root has made its router.
bool hasViewTree() { return AppRouter::current() != nullptr; }

}  // namespace

void installMembershipHooks() {
    auto& hooks = account::accountHooks();
    hooks.findPlanAccess =
        [](const QString& oid) -> std::optional<std::shared_ptr<const membership::PlanAccess>> {
        if (!hasViewTree()) return std::nullopt;
        return sharedModels().access->findAccess(oid);
    };
    hooks.resetPlans = [] {
        if (!hasViewTree()) return;
        membership::resetAccessModel(*sharedModels().access);
        membership::resetStoreModel(*sharedModels().store);
    };
    hooks.refreshCheckInStatus = [](account::UserModel& user) {
        spawnGuarded(membership::refreshCheckInStatus(user));
    };
    connection::planGateHooks().showShareAndEarnDialog =
        [](QWidget*, QWidget* icon, QColor titleColor, QString title,
           QString message) -> QCoro::Task<std::optional<QVariant>> {
        auto* router = AppRouter::current();
        if (!router) {
            delete icon;
            co_return std::nullopt;
        }
        auto shown = membership::showShareAndEarnDialog(router->rootNavigator(), icon, titleColor,
                                                        std::move(title), std::move(message));
        co_return co_await shown;
    };
    registerRouteScreen(QStringLiteral("myPlans"), [](const QVariantMap&) -> QWidget* {
        const auto& models = sharedModels();
        return new membership::MyPlansPage({models.user, models.access, {}});
    });
    registerRouteScreen(QStringLiteral("share"), [](const QVariantMap& arguments) -> QWidget* {
        const auto& models = sharedModels();
        membership::RewardsPageContext context;
        context.user = models.user;
        context.store = models.store;
        context.scrollTo = arguments.value(QStringLiteral("scrollTo")).toString();
        return new membership::RewardsPage(std::move(context));
    });
    registerRouteScreen(QStringLiteral("shareHistory"), [](const QVariantMap&) -> QWidget* {
        return new membership::PointsHistoryPage(sharedModels().user);
    });
    registerRouteScreen(QStringLiteral("sharePoster"),
                        [](const QVariantMap& arguments) -> QWidget* {
                            return new membership::SharePosterPage(
                                membership::sharePosterContextFrom(arguments, sharedModels().user));
                        });
    registerRouteScreen(QStringLiteral("agentPage"), [](const QVariantMap& arguments) -> QWidget* {
        membership::AgentPageContext context;
        context.user = sharedModels().user;
        context.onBack = membership::onBackArgument(arguments);
        return new membership::AgentPage(std::move(context));
    });
    registerRouteScreen(QStringLiteral("refer"), [](const QVariantMap&) -> QWidget* {
        return new membership::ReferAppPage;
    });
}

}  // namespace kestro::core
