#include "app/ui_kit/kit_environment.h"

#include "app/core/base/execution_context.h"

namespace kestro::ui_kit {

namespace {
const core::ContextValue<KitEnvironment> environment;
}  // namespace

KitEnvironment& kitEnvironment() { return environment.ref(); }

}  // namespace kestro::ui_kit
