/*
 * Keeps registrars by name, beside a list of the names in order of first registration.
 */
#include "engine/plugin_registry.h"

namespace kestro::engine {

void PluginRegistry::add(PluginRegistrar registrar) {
    // Adding a known name again replaces its registrar but keeps its place.
    if (!registrars_.contains(registrar.name)) order_.append(registrar.name);
    registrars_.insert(registrar.name, std::move(registrar));
}

const PluginRegistrar* PluginRegistry::find(const QString& name) const {
    const auto it = registrars_.constFind(name);
    return it == registrars_.constEnd() ? nullptr : &it.value();
}

}  // namespace kestro::engine
