#pragma once

#include <QObject>

#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kestro::engine {

namespace detail {
// Runs `work` on the event loop of the thread that called `capturedThreadContext()`.
// The returned object lives in that thread; it is created once per thread.
QObject* capturedThreadContext();
void postTo(QObject* context, std::function<void()> work);
}  // namespace detail

// A value that arrives later, possibly from another thread, awaited by one coroutine.
// The first `complete` wins; later ones are dropped and return false. The awaiting
// coroutine always resumes on the event loop of the thread it awaited on, never inside
// the completer's call.
template <typename T>
class AsyncCompletion {
public:
    AsyncCompletion() : state_(std::make_shared<State>()) {}

    bool complete(T value) const {
        std::coroutine_handle<> waiter;
        QObject* context = nullptr;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->done) return false;
            state_->done = true;
            state_->value.emplace(std::move(value));
            waiter = std::exchange(state_->waiter, nullptr);
            context = state_->context;
        }
        if (waiter) detail::postTo(context, [waiter] { waiter.resume(); });
        return true;
    }

    [[nodiscard]] bool isDone() const {
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }

    auto operator co_await() const noexcept {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const {
                std::lock_guard lock(state->mutex);
                return state->done;
            }
            bool await_suspend(std::coroutine_handle<> handle) {
                std::lock_guard lock(state->mutex);
                if (state->done) return false;  // completed between ready and suspend
                state->waiter = handle;
                state->context = detail::capturedThreadContext();
                return true;
            }
            T await_resume() {
                std::lock_guard lock(state->mutex);
                return std::move(*state->value);
            }
        };
        return Awaiter{state_};
    }

private:
    struct State {
        std::mutex mutex;
        bool done = false;
        std::optional<T> value;
        std::coroutine_handle<> waiter;
        QObject* context = nullptr;
    };
    std::shared_ptr<State> state_;
};

}  // namespace kestro::engine
