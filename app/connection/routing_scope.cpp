/*
 * Decides between global and split routing and publishes the user's choice. Split routing needs
 * both the split flag and a non-global controller value; this effective result, not the requested
 * one, goes to the preference store, the analytics defaults and the log attributes.
 */
#include "app/connection/vpn_call_values.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/async.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/preference_store.h"

namespace kestro::connection {

using namespace vpn_detail;

namespace {

const core::ContextValue<SplitFlags> splitFlagValues{};

}  // namespace

SplitFlags& splitFlags() { return splitFlagValues.ref(); }

bool hasRoutingChoice(VpnController& controller) {
    auto* store = controller.preferences();
    return store && store->hasPreference(kGlobalModeKey);
}

bool isGlobalMode(VpnController& controller) {
    return !(splitFlags().splitModeAvailable && !controller.globalMode());
}

QCoro::Task<> setGlobalMode(VpnController& controller, bool global) {
    QPointer<VpnController> self(&controller);
    auto* analytics = controller.analytics();
    const bool published = analytics && analytics->defaultParameters().contains("global_mode") &&
                           core::logAttributes().contains("global_mode");
    // An unchanged value returns early only when analytics and the log attributes both carry it
    // already, so the first call still publishes. Without analytics, `published` is false and the
    // call always continues.
    if (global == controller.globalMode() && published) co_return;
    controller.setGlobalModeValue(global);
    const bool effective = isGlobalMode(controller);
    std::optional<QCoro::Task<bool>> write;
    if (auto* store = controller.preferences())
        write.emplace(store->setPreferenceBool(kGlobalModeKey, effective));
    if (analytics) analytics->setDefaultEventParameters(core::Json{{"global_mode", effective}});
    core::mergeLogAttributes(core::Json{{"global_mode", effective}});
    controller.notifyListeners();
    if (write) {
        // The controller is not used after this suspension, as it could be destroyed meanwhile.
        const bool stored = co_await *write;
        if (!stored) vpnControllerLog.warning(QStringLiteral("globalMode was not stored"));
    }
}

}  // namespace kestro::connection
