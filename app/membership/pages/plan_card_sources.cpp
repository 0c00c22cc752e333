/*
 * Binds the plan cards' callbacks to the user model, the host state and the VPN controller. The
 * lambdas look things up when called, so a card gets current values.
 */
#include "app/membership/pages/plan_card_sources.h"

#include "app/account/user_model.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/guarded_spawn.h"
#include "app/service/host_state.h"

#include <QPointer>

namespace kestro::membership {

PlanCardSources planCardSources(account::UserModel& user) {
    // The lambdas may outlive the model; the QPointer turns null when it is destroyed, and the
    // time then reads as zero.
    QPointer<account::UserModel> model(&user);
    PlanCardSources sources;
    sources.remainingPlanTime = [model] {
        return model ? model->remainingPlanTime() : std::chrono::milliseconds(0);
    };
    sources.remainingTraffic = [model] { return connection::remainingTrafficText(model.data()); };
    sources.user = [model]() -> const account::UserAccount* {
        // A borrowed pointer: use it at once and do not store it.
        return model && model->user() ? &*model->user() : nullptr;
    };
    sources.apiHostReady = [] { return service::validHost(); };
    sources.disconnectVpn = [] {
        if (auto* controller = connection::vpnController()) {
            core::spawnGuarded(connection::disconnectVpn(*controller));
        }
    };
    return sources;
}

}  // namespace kestro::membership
