#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace kestro::core {

class ServiceRegistry;

// One world of services and process-wide values. The interface has one; a background run
// builds its own on its own thread and shares only the stored files with the interface.
// The context a thread works in is set with a Scope; a thread without one works in the
// interface's context.
class ExecutionContext {
public:
    explicit ExecutionContext(QString name);
    ~ExecutionContext();
    ExecutionContext(const ExecutionContext&) = delete;
    ExecutionContext& operator=(const ExecutionContext&) = delete;

    [[nodiscard]] const QString& name() const { return name_; }
    [[nodiscard]] ServiceRegistry& registry() { return *registry_; }

    // The context of the calling thread.
    static ExecutionContext& current();
    // The interface's context; it lives until the process ends.
    static ExecutionContext& interfaceContext();

    // Makes `context` the calling thread's context until the scope ends.
    class Scope {
    public:
        explicit Scope(ExecutionContext& context);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ExecutionContext* previous_;
    };

    // Storage behind ContextValue: one slot per key, made on first use.
    template <typename T>
    T& slot(const void* key, const std::function<T()>& make) {
        std::lock_guard lock(slotsMutex_);
        auto it = slots_.find(key);
        if (it == slots_.end()) {
            it = slots_.emplace(key, std::shared_ptr<void>(std::make_shared<T>(make()))).first;
        }
        return *static_cast<T*>(it->second.get());
    }

private:
    QString name_;
    std::unique_ptr<ServiceRegistry> registry_;
    std::mutex slotsMutex_;
    std::unordered_map<const void*, std::shared_ptr<void>> slots_;
};

// A process-wide value the system names (such as the start-up stage): one per execution
// context, declared by the file that owns it. Each context starts from a copy of the
// initial value, or from a fresh result of the factory.
template <typename T>
class ContextValue {
public:
    struct Factory {
        std::function<T()> make;
    };

    explicit ContextValue(T initial = T{})
        : make_([initial = std::move(initial)] { return initial; }) {}
    explicit ContextValue(Factory factory) : make_(std::move(factory.make)) {}
    ContextValue(const ContextValue&) = delete;
    ContextValue& operator=(const ContextValue&) = delete;

    [[nodiscard]] T& ref() const { return ExecutionContext::current().slot<T>(this, make_); }
    [[nodiscard]] T get() const { return ref(); }
    void set(T value) const { ref() = std::move(value); }

private:
    std::function<T()> make_;
};

}  // namespace kestro::core
