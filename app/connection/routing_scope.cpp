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

QVariantMap toVariantMap(const TextMap& map) {
    QVariantMap result;
    for (auto it = map.begin(); it != map.end(); ++it) result.insert(it.key(), it.value());
    return result;
}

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
        const bool stored = co_await *write;
        if (!stored) vpnControllerLog.warning(QStringLiteral("globalMode was not stored"));
    }
}

QCoro::Task<> applyRoutingMode(VpnController& controller) {
    QPointer<VpnController> self(&controller);
    try {
        auto lockingSettings = settingsLock().lock();
        auto settings = co_await lockingSettings;
        if (!self) co_return;
        const QString state = isGlobalMode(*self) ? QStringLiteral("on") : QStringLiteral("off");
        if (self->forceRoutingArgs.value(QStringLiteral("state")) != state) {
            auto lockingConnection = connectionLock().lock();
            auto connection = co_await lockingConnection;
            if (!self) co_return;
            self->forceRoutingArgs.insert(QStringLiteral("state"), state);
            auto send = invokeVpnMethod(QStringLiteral("set_force_routing"),
                                        toVariantMap(self->forceRoutingArgs), self.data());
            co_await send;
        }
    } catch (const std::exception& error) {
        vpnControllerLog.warning(QStringLiteral("routing mode not applied: ") +
                                 QString::fromUtf8(error.what()));
    }
}

}  // namespace kestro::connection
