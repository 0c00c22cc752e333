/*
 * Holds the remote configuration steps per execution context, so registrations in one context
 * don't reach another.
 */
#include "app/core/config/remote_config_steps.h"

#include "app/core/base/execution_context.h"

namespace kestro::core {

namespace {
const ContextValue<RemoteConfigSteps> registeredSteps{};
}  // namespace

RemoteConfigSteps& remoteConfigSteps() {
    return registeredSteps.ref();
}

}  // namespace kestro::core
