#pragma once

namespace kestro::core {

class ExecutionContext;

// While it lives, `context` is the interface's context, and the context of every thread that
// has no scope of its own: for tests that start the interface as a new process would, each
// in a fresh context that they tear down at the end, as the process's end would.
class InterfaceContextOverride {
public:
    explicit InterfaceContextOverride(ExecutionContext& context);
    ~InterfaceContextOverride();
    InterfaceContextOverride(const InterfaceContextOverride&) = delete;
    InterfaceContextOverride& operator=(const InterfaceContextOverride&) = delete;

private:
    ExecutionContext* previous_;
};

}  // namespace kestro::core
