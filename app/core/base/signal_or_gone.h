#pragma once

#include "engine/async_completion.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <optional>
#include <tuple>
#include <variant>

namespace kestro::core {

namespace detail {

template <typename... Args>
struct SignalValue {
    using type = std::tuple<std::decay_t<Args>...>;
};
template <typename Arg>
struct SignalValue<Arg> {
    using type = std::decay_t<Arg>;
};
template <>
struct SignalValue<> {
    using type = std::monostate;
};

template <typename List>
struct SignalValueOfList;
template <typename... Args>
struct SignalValueOfList<QtPrivate::List<Args...>> {
    using type = typename SignalValue<Args...>::type;
};

template <typename Value, typename List>
struct CompleteWithSignal;
template <typename Value, typename... Args>
struct CompleteWithSignal<Value, QtPrivate::List<Args...>> {
    engine::AsyncCompletion<std::optional<Value>> completion;
    void operator()(Args... args) const { completion.complete(Value{args...}); }
};

}  // namespace detail

// What a signal carries: nothing (std::monostate), its one argument, or a tuple of them.
template <typename Signal>
using SignalValueOf = typename detail::SignalValueOfList<
    typename QtPrivate::FunctionPointer<Signal>::Arguments>::type;

// Waits for the next `signal` of `sender` and gives what it carried; empty when the sender is
// destroyed first (a plain QCoro signal wait never resumes then), when it is already gone, or
// when `limit` (if given) passes first. The caller checks its own objects after it resumes.
template <typename Sender, typename Signal>
QCoro::Task<std::optional<SignalValueOf<Signal>>> signalOrGone(
    Sender* sender, Signal signal, std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    using Value = SignalValueOf<Signal>;
    QPointer<QObject> watched(sender);
    if (!watched) co_return std::nullopt;
    engine::AsyncCompletion<std::optional<Value>> completion;
    using Arguments = typename QtPrivate::FunctionPointer<Signal>::Arguments;
    const auto fired = QObject::connect(sender, signal, watched.data(),
                                        detail::CompleteWithSignal<Value, Arguments>{completion});
    const auto gone = QObject::connect(watched.data(), &QObject::destroyed, watched.data(),
                                       [completion] { completion.complete(std::nullopt); });
    QPointer<QTimer> timer;
    if (limit) {
        timer = new QTimer(engine::detail::capturedThreadContext());
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer,
                         [completion] { completion.complete(std::nullopt); });
        timer->start(*limit);
    }
    std::optional<Value> outcome = co_await completion;
    if (watched) {
        QObject::disconnect(fired);
        QObject::disconnect(gone);
    }
    if (timer) timer->deleteLater();
    co_return outcome;
}

}  // namespace kestro::core
