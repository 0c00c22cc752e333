#include "app/core/base/execution_context.h"

#include "app/core/base/interface_context_override.h"
#include "app/core/base/service_registry.h"

#include <atomic>

namespace kestro::core {

namespace {
thread_local ExecutionContext* threadContext = nullptr;
std::atomic<ExecutionContext*> interfaceStandIn{nullptr};
}  // namespace

ExecutionContext::ExecutionContext(QString name)
    : name_(std::move(name)), registry_(std::make_unique<ServiceRegistry>()) {}

// The services go first, while the context's values still exist; an empty registry stands
// in for anyone who looks during their tear-down.
ExecutionContext::~ExecutionContext() {
    registry_ = std::make_unique<ServiceRegistry>();
}

ExecutionContext& ExecutionContext::current() {
    return threadContext ? *threadContext : interfaceContext();
}

ExecutionContext& ExecutionContext::interfaceContext() {
    if (auto* standIn = interfaceStandIn.load()) return *standIn;
    // Never freed: its services live until the process ends, after the event loop is gone.
    static auto* context = new ExecutionContext(QStringLiteral("interface"));
    return *context;
}

InterfaceContextOverride::InterfaceContextOverride(ExecutionContext& context)
    : previous_(interfaceStandIn.exchange(&context)) {}

InterfaceContextOverride::~InterfaceContextOverride() { interfaceStandIn.store(previous_); }

ExecutionContext::Scope::Scope(ExecutionContext& context) : previous_(threadContext) {
    threadContext = &context;
}

ExecutionContext::Scope::~Scope() {
    threadContext = previous_;
}

}  // namespace kestro::core
