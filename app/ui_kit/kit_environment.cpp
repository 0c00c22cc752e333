/*
 * Fills the kit's hooks with functions that read values from their owners, and holds the result
 * per execution context. Most hooks look the value up at each call, so the kit sees later changes
 * without being rebuilt. The two distribution setters also save a preference.
 */
#include "app/ui_kit/kit_environment.h"

#include "app/core/base/app_identity.h"
#include "app/core/base/device_facts.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/language_values.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/service/host_state.h"
#include "app/ui_kit/brand_assets.h"

#include <QFile>

namespace kestro::ui_kit {

namespace {

// Without a registered store the value is not saved, and nothing is reported. The save runs as a
// spawned task, so it may finish after this returns.
void storePreference(const QString& key, const QString& value) {
    if (auto* store = core::services().find<core::PreferenceStore>()) {
        // The values are parameters, not captures: the coroutine frame keeps its own copies, while
        // the lambda object is gone once this statement ends.
        core::spawnGuarded([](core::PreferenceStore* target, QString k, QString v) -> QCoro::Task<> {
            co_await target->setPreference(std::move(k), std::move(v));
        }(store, key, value));
    }
}

// The owners of these values exist below the kit, so it reads them directly; the hooks of
// subsystems above it (tray, reload, links, failed flags) are set by the composition root.
KitEnvironment makeEnvironment() {
    KitEnvironment environment;
    environment.brandKey = [] { return std::optional<QString>(core::brandKey()); };
    environment.distributionSource = [] { return core::distributionSource(); };
    environment.language = [] { return core::currentLanguage.get(); };
    environment.setDistributionChannel = [](const QString& channel) {
        // The value in memory changes first, so readers see it without waiting for the save.
        core::setDistributionChannel(channel);
        storePreference(QStringLiteral("resetChannel"), channel);
    };
    environment.setDistributionSource = [](const QString& source) {
        core::setDistributionSource(source);
        storePreference(QStringLiteral("resetSource"), source);
    };
    environment.remoteConfigValue = [](const QString& key) {
        return core::RemoteConfig::current().value(core::toStd(key));
    };
    environment.regionMasking = [] { return core::RemoteConfig::current().nodeRegionMasked; };
    environment.isLargeScreen = [] { return core::isLargeScreen.get(); };
    environment.validHost = [] { return service::validHost(); };
    environment.chosenHost = [] { return service::chosenHost(); };
    environment.chosenHostListed = [] { return service::chosenHostListed(); };
    environment.assetExists = &bundleHasAsset;
    return environment;
}

const core::ContextValue<KitEnvironment> environment{
    core::ContextValue<KitEnvironment>::Factory{makeEnvironment}};

}  // namespace

// Opening the file tests that it can be read, not just that its name is known.
bool bundleHasAsset(const QString& path) {
    QFile file(assetResourcePath(path));
    return file.open(QIODevice::ReadOnly);
}

// Hands out a reference, so a hook replaced through it stays replaced for later callers in the
// same context.
KitEnvironment& kitEnvironment() { return environment.ref(); }

}  // namespace kestro::ui_kit
