/*
 * Carries one answer from whichever thread gives it to the caller's thread. Copies of a reply
 * point at one State, whose atomic flag lets a single answer through; that answer is posted to the
 * caller's context, and the short forms all end in answer().
 */
#include "engine/method_reply.h"

#include "engine/async_completion.h"

#include <atomic>

namespace kestro::engine {

struct MethodReply::State {
    std::atomic<bool> replied{false};
    Delivery delivery;
    QPointer<QObject> receiver;
    // A QPointer whose object died looks like one never set. This flag tells the two apart: the
    // first gets nothing, the second is still delivered.
    bool hadReceiver = false;
    QObject* callerThread = nullptr;  // lives as long as the caller's thread
};

MethodReply::MethodReply(Delivery delivery, QObject* receiver) : state_(std::make_shared<State>()) {
    state_->delivery = std::move(delivery);
    state_->receiver = receiver;
    state_->hadReceiver = receiver != nullptr;
    state_->callerThread = receiver ? detail::capturedThreadContext() : nullptr;
}

bool MethodReply::answer(MethodResult result) const {
    // When several threads answer at once, exchange() returns false to just one of them.
    if (state_->replied.exchange(true, std::memory_order_acq_rel)) return false;
    // The posted call holds the state itself, so it stays valid after the last reply is destroyed.
    auto state = state_;
    // The receiver is only looked at on its own thread; a caller that is gone by then
    // simply gets nothing.
    detail::postTo(state->callerThread, [state, result = std::move(result)]() mutable {
        if (state->hadReceiver && !state->receiver) return;
        if (state->delivery) state->delivery(std::move(result));
    });
    return true;
}

bool MethodReply::success(const QVariant& value) const {
    return answer(MethodResult::success(value));
}

bool MethodReply::error(const QString& code, const QString& message,
                        const QVariant& details) const {
    return answer(MethodResult::error({code, message, details}));
}

bool MethodReply::notImplemented() const {
    return answer(MethodResult::notImplemented());
}

bool MethodReply::replied() const {
    return state_->replied.load(std::memory_order_acquire);
}

}  // namespace kestro::engine
