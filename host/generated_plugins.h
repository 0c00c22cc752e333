#pragma once

#include <QStringList>

namespace kestro::engine {
class EngineView;
class Messenger;
class PluginRegistry;
}  // namespace kestro::engine

namespace kestro::host {

// The toolkit plug-ins the application library uses, in registration order.
[[nodiscard]] QStringList generatedPluginNames();

// Hands out a registrar under each plug-in's own name.
void registerGeneratedPlugins(engine::PluginRegistry& registry, engine::Messenger* messenger,
                              engine::EngineView* view);

}  // namespace kestro::host
