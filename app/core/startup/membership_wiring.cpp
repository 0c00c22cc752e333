#include "app/core/startup/membership_wiring.h"

#include "app/account/account_hooks.h"
#include "app/account/user_model.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/route_table.h"
#include "app/core/startup/shared_models.h"
#include "app/membership/access_model.h"
#include "app/membership/check_in.h"
#include "app/membership/pages/my_plans_page.h"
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
    hooks.viewUserModel = []() -> account::UserModel* {
        return hasViewTree() ? sharedModels().user : nullptr;
    };
    registerRouteScreen(QStringLiteral("myPlans"), [](const QVariantMap&) -> QWidget* {
        const auto& models = sharedModels();
        return new membership::MyPlansPage({models.user, models.access, {}});
    });
}

}  // namespace kestro::core
