/*
 * Holds the engine context in one atomic pointer for the whole process and reads the view and
 * messenger through it.
 */
#include "app/platform/engine_host.h"

#include "engine/engine_context.h"

#include <atomic>

namespace kestro::platform {

namespace {
std::atomic<engine::EngineContext*> current{nullptr};
}  // namespace

void setEngineContext(engine::EngineContext* context) {
    current.store(context);
}

engine::EngineContext* engineContext() {
    return current.load();
}

// Loads the pointer once, so the null test and the read use the same context.
engine::EngineView* engineView() {
    auto* context = engineContext();
    return context ? context->view : nullptr;
}

engine::Messenger* engineMessenger() {
    auto* context = engineContext();
    return context ? context->messenger : nullptr;
}

}  // namespace kestro::platform
