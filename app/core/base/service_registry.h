#pragma once

#include "app/core/base/async.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/result.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace kestro::core {

using ServiceKind = std::type_index;

template <typename... Ts>
std::vector<ServiceKind> dependsOn() {
    return {ServiceKind(typeid(Ts))...};
}

// The service locator of one execution context, keyed by the service's type. It owns one
// instance of each kind; a replaced entry's instance stays alive, since screens may still
// hold it. Everything runs on the context's event loop.
class ServiceRegistry {
public:
    template <typename T>
    using AsyncFactory = std::function<QCoro::Task<Result<std::unique_ptr<T>>>()>;
    template <typename T>
    using Factory = std::function<Result<std::unique_ptr<T>>()>;
    template <typename T>
    using ReadySignal = std::function<QCoro::Task<Result<void>>(T&)>;

    ServiceRegistry();
    ~ServiceRegistry();
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;

    // Off by default: registering a kind twice is then refused (and reported by false).
    void setAllowReassignment(bool allow) { allowReassignment_ = allow; }

    // Made by the caller; ready at once.
    template <typename T>
    bool registerInstance(std::unique_ptr<T> instance) {
        auto entry = makeEntry(kindOf<T>());
        entry->instance = erase(std::move(instance));
        markReady(*entry, Result<void>{});
        return install(std::move(entry));
    }

    // Made on the first lookup; readiness is not tracked.
    template <typename T>
    bool registerLazy(std::function<std::unique_ptr<T>()> make) {
        auto entry = makeEntry(kindOf<T>());
        entry->tracked = false;
        entry->lazy = [make = std::move(make)] { return erase(make()); };
        return install(std::move(entry));
    }

    // Made by an asynchronous factory once `dependencies` are ready; ready when the factory
    // has delivered, or, with `readySignal`, when the instance signals its own readiness.
    template <typename T>
    bool registerAsync(AsyncFactory<T> factory, std::vector<ServiceKind> dependencies = {},
                       ReadySignal<T> readySignal = {}) {
        auto entry = makeEntry(kindOf<T>());
        Entry* raw = entry.get();
        if (!install(std::move(entry))) return false;
        startAsync<T>(raw, std::move(factory), std::move(dependencies), std::move(readySignal));
        return true;
    }

    // Made by `factory` once `dependencies` are ready; ready when it has returned.
    template <typename T>
    bool registerWithDependencies(Factory<T> factory, std::vector<ServiceKind> dependencies) {
        return registerAsync<T>(
            [factory = std::move(factory)]() -> QCoro::Task<Result<std::unique_ptr<T>>> {
                co_return factory();
            },
            std::move(dependencies));
    }

    [[nodiscard]] bool isRegistered(ServiceKind kind) const { return entries_.count(kind) > 0; }
    template <typename T>
    [[nodiscard]] bool isRegistered() const {
        return isRegistered(kindOf<T>());
    }

    // The instance, made now when lazy; null when the kind is unknown or not made yet.
    template <typename T>
    [[nodiscard]] T* find() {
        return static_cast<T*>(findErased(kindOf<T>()));
    }

    // The same, shared: a coroutine that uses the service after a suspension holds it so,
    // and the service stays alive while it runs even when its context goes first.
    template <typename T>
    [[nodiscard]] std::shared_ptr<T> share() {
        return std::static_pointer_cast<T>(sharedErased(kindOf<T>()));
    }

    // Whether the kind is registered and ready now.
    template <typename T>
    [[nodiscard]] bool isReadyNow() const {
        const auto it = entries_.find(kindOf<T>());
        return it != entries_.end() && it->second->outcome && it->second->outcome->ok();
    }

    // Completes when the kind is ready, with its factory's error when it failed.
    [[nodiscard]] QCoro::Task<Result<void>> whenReady(ServiceKind kind);
    template <typename T>
    [[nodiscard]] QCoro::Task<Result<void>> whenReady() {
        return whenReady(kindOf<T>());
    }
    // Completes when every tracked kind registered so far is ready, or one has failed.
    [[nodiscard]] QCoro::Task<Result<void>> whenAllReady();

private:
    struct Entry {
        ServiceKind kind;
        bool tracked = true;
        std::shared_ptr<void> instance;
        std::function<std::shared_ptr<void>()> lazy;
        std::optional<Result<void>> outcome;
        std::vector<AsyncCompletion<Result<void>>> waiters;
        explicit Entry(ServiceKind k) : kind(k) {}
    };

    template <typename T>
    static ServiceKind kindOf() {
        return ServiceKind(typeid(T));
    }
    template <typename T>
    static std::shared_ptr<void> erase(std::unique_ptr<T> instance) {
        return std::shared_ptr<void>(std::shared_ptr<T>(std::move(instance)));
    }
    static std::unique_ptr<Entry> makeEntry(ServiceKind kind) {
        return std::make_unique<Entry>(kind);
    }

    bool install(std::unique_ptr<Entry> entry);
    [[nodiscard]] static Error thrownError(const char* what);
    void* findErased(ServiceKind kind);
    std::shared_ptr<void> sharedErased(ServiceKind kind);
    static void markReady(Entry& entry, Result<void> outcome);
    static QCoro::Task<Result<void>> waitFor(Entry* entry);
    QCoro::Task<Result<void>> waitForDependencies(std::vector<ServiceKind> dependencies);

    // A factory or readiness signal that throws fails its kind with the exception's text,
    // as a failed factory does; the kind is never left unready.
    template <typename T>
    QCoro::Task<> startAsync(Entry* entry, AsyncFactory<T> factory,
                             std::vector<ServiceKind> dependencies, ReadySignal<T> readySignal) {
        auto alive = alive_;
        std::optional<Error> thrown;
        try {
            auto making = makeAndSignal<T>(entry, alive, std::move(factory),
                                           std::move(dependencies), std::move(readySignal));
            co_await making;
        } catch (const std::exception& error) {
            thrown = thrownError(error.what());
        } catch (...) {
            thrown = thrownError("an exception that is no std::exception");
        }
        if (thrown && *alive && !entry->outcome) markReady(*entry, *thrown);
    }

    template <typename T>
    QCoro::Task<> makeAndSignal(Entry* entry, std::shared_ptr<bool> alive, AsyncFactory<T> factory,
                                std::vector<ServiceKind> dependencies, ReadySignal<T> readySignal) {
        const auto ready = co_await waitForDependencies(std::move(dependencies));
        if (!*alive) co_return;
        if (!ready) {
            markReady(*entry, ready.error());
            co_return;
        }
        auto made = co_await factory();
        if (!*alive) co_return;
        if (!made) {
            markReady(*entry, made.error());
            co_return;
        }
        T* raw = made->get();
        entry->instance = erase(std::move(made).value());
        if (readySignal) {
            const auto signalled = co_await readySignal(*raw);
            if (!*alive) co_return;
            markReady(*entry, signalled);
        } else {
            markReady(*entry, Result<void>{});
        }
    }

    bool allowReassignment_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unordered_map<ServiceKind, std::unique_ptr<Entry>> entries_;
    std::vector<std::unique_ptr<Entry>> replaced_;
};

// The registry of the calling thread's execution context.
inline ServiceRegistry& services() {
    return ExecutionContext::current().registry();
}

}  // namespace kestro::core
