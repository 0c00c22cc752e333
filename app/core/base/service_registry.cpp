/*
 * Keeps one entry per service kind, hands out its instance, and lets coroutines wait until a
 * service has started. markReady records the outcome of a start and wakes the waiters, while
 * whenReady, waitForDependencies and whenAllReady all wait through waitFor.
 */
#include "app/core/base/service_registry.h"

namespace kestro::core {

ServiceRegistry::ServiceRegistry() = default;

ServiceRegistry::~ServiceRegistry() {
    *alive_ = false;
}

bool ServiceRegistry::install(std::unique_ptr<Entry> entry) {
    auto it = entries_.find(entry->kind);
    if (it != entries_.end()) {
        // A refusal leaves the existing entry untouched and destroys the new one.
        if (!allowReassignment_) return false;
        // The old entry is kept, not freed, because suspended waiters still hold raw pointers to
        // it.
        replaced_.push_back(std::move(it->second));
        it->second = std::move(entry);
        return true;
    }
    entries_.emplace(entry->kind, std::move(entry));
    return true;
}

Error ServiceRegistry::thrownError(const char* what) {
    return Error{QStringLiteral("service_threw"),
                 QStringLiteral("service start threw: %1").arg(QString::fromUtf8(what))};
}

// The pointer outlives the temporary handle because the entry keeps its own share of the instance.
void* ServiceRegistry::findErased(ServiceKind kind) { return sharedErased(kind).get(); }

std::shared_ptr<void> ServiceRegistry::sharedErased(ServiceKind kind) {
    const auto it = entries_.find(kind);
    if (it == entries_.end()) return nullptr;
    Entry& entry = *it->second;
    // A lazy service is made at its first lookup, and later lookups return the same instance.
    if (!entry.instance && entry.lazy) entry.instance = entry.lazy();
    return entry.instance;
}

void ServiceRegistry::markReady(Entry& entry, Result<void> outcome) {
    entry.outcome = outcome;
    // The outcome is stored first and the list emptied before anyone is woken, so a resumed waiter
    // that asks again gets its answer at once and cannot disturb this loop.
    for (auto& waiter : std::exchange(entry.waiters, {})) waiter.complete(outcome);
}

QCoro::Task<Result<void>> ServiceRegistry::waitFor(Entry* entry) {
    // as_const: QCoro 0.8 moves from a non-const lvalue given to co_return.
    if (entry->outcome) co_return std::as_const(*entry->outcome);
    AsyncCompletion<Result<void>> done;
    entry->waiters.push_back(done);
    co_return co_await done;
}

QCoro::Task<Result<void>> ServiceRegistry::whenReady(ServiceKind kind) {
    const auto it = entries_.find(kind);
    if (it == entries_.end()) {
        co_return Error{QStringLiteral("service_missing"),
                        QStringLiteral("no service of kind %1 is registered")
                            .arg(QString::fromLatin1(kind.name()))};
    }
    // An untracked service has no start to wait for and counts as ready.
    if (!it->second->tracked) co_return Result<void>{};
    co_return co_await waitFor(it->second.get());
}

QCoro::Task<Result<void>> ServiceRegistry::waitForDependencies(
    std::vector<ServiceKind> dependencies) {
    for (const auto& kind : dependencies) {
        const auto ready = co_await whenReady(kind);
        // The first failure in list order ends the wait; later dependencies are not looked at.
        if (!ready) co_return ready;
    }
    co_return Result<void>{};
}

QCoro::Task<Result<void>> ServiceRegistry::whenAllReady() {
    // The pointers are collected first because the map may change while this coroutine is
    // suspended; services added later are not waited for.
    std::vector<Entry*> tracked;
    for (auto& [kind, entry] : entries_) {
        if (entry->tracked) tracked.push_back(entry.get());
    }
    // Entries are never freed (replaced ones are kept), so the pointers stay valid.
    for (Entry* entry : tracked) {
        const auto ready = co_await waitFor(entry);
        if (!ready) co_return ready;
    }
    co_return Result<void>{};
}

}  // namespace kestro::core
