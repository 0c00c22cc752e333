#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestro::core {

// A hook is a std::function member of a hook structure: how a lower subsystem calls a higher
// one. Until its owner sets it, it holds an UnsetHook, which notes the call and answers with
// the least behaviour its callers can live with.

// Writes "<name> called before its owner set it" to the log file and the console, once per
// name and execution context.
void noteUnsetHookCall(const char* name);
// The hooks noted so far in this execution context, in the order of their first calls.
[[nodiscard]] QStringList unsetHookCalls();

template <typename Signature>
class UnsetHook;

template <typename R, typename... Args>
class UnsetHook<R(Args...)> {
public:
    UnsetHook(const char* name, std::function<R(Args...)> fallback)
        : name_(name), fallback_(std::move(fallback)) {}

    R operator()(Args... args) const {
        noteUnsetHookCall(name_);
        return fallback_(std::forward<Args>(args)...);
    }

private:
    const char* name_;
    std::function<R(Args...)> fallback_;
};

// The initial value of a hook: `unsetHook("RouteHooks.logout", fallback)` converts to the
// member's std::function type.
template <typename Fallback>
struct UnsetHookValue {
    const char* name;
    Fallback fallback;

    template <typename R, typename... Args>
    operator std::function<R(Args...)>() const {  // NOLINT: converts implicitly on purpose
        return UnsetHook<R(Args...)>(name, std::function<R(Args...)>(fallback));
    }
};

template <typename Fallback>
[[nodiscard]] UnsetHookValue<Fallback> unsetHook(const char* name, Fallback fallback) {
    return {name, std::move(fallback)};
}

// Set: neither empty nor still the stand-in.
template <typename R, typename... Args>
[[nodiscard]] bool isHookSet(const std::function<R(Args...)>& hook) {
    return hook && hook.template target<UnsetHook<R(Args...)>>() == nullptr;
}

// One hook of a structure as the wiring check sees it.
struct HookState {
    QString name;  // "RouteHooks.logout"
    bool set = false;
};

namespace hook_detail {

// Stands for any member of class type in an aggregate initialisation.
struct AnyMember {
    template <typename T>
    requires std::is_class_v<T>
    operator T() const;  // NOLINT: declared only, for counting
};

template <typename T, typename... Seen>
consteval std::size_t memberCount() {
    if constexpr (requires { T{Seen{}..., AnyMember{}}; }) {
        return memberCount<T, Seen..., AnyMember>();
    } else {
        return sizeof...(Seen);
    }
}

template <typename Hooks>
consteval std::size_t listedCount() {
    std::size_t count = 0;
    Hooks::forEachHook([&count](const char*, auto) { ++count; });
    return count;
}

}  // namespace hook_detail

// True when `Hooks::forEachHook` names every member of the structure, so that a hook added
// later cannot escape the wiring check. Each hook structure asserts it under its definition.
template <typename Hooks>
consteval bool listsEveryHook() {
    return hook_detail::listedCount<Hooks>() == hook_detail::memberCount<Hooks>();
}

// The state of every hook of `hooks`, named "<structure>.<member>".
template <typename Hooks>
[[nodiscard]] std::vector<HookState> hookStates(const Hooks& hooks, const QString& structure) {
    static_assert(listsEveryHook<Hooks>(), "forEachHook must name every member");
    std::vector<HookState> states;
    Hooks::forEachHook([&](const char* name, auto member) {
        states.push_back(HookState{structure + QLatin1Char('.') + QString::fromLatin1(name),
                                   isHookSet(hooks.*member)});
    });
    return states;
}

}  // namespace kestro::core
