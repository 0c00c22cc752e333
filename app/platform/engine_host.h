#pragma once

namespace kestro::engine {
struct EngineContext;
class EngineView;
class Messenger;
}  // namespace kestro::engine

namespace kestro::platform {

// What the engine handed the application's entry. Set once by the entry; tests set their
// own. Null until then.
void setEngineContext(engine::EngineContext* context);
[[nodiscard]] engine::EngineContext* engineContext();
[[nodiscard]] engine::EngineView* engineView();
[[nodiscard]] engine::Messenger* engineMessenger();

}  // namespace kestro::platform
