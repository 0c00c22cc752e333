/*
 * Ties a channel name and a side to the messenger, so handlers are registered for that side and
 * calls leave from it. Both call forms test the guarded messenger pointer first and, when it is
 * null, send a failure through a MethodReply, so the caller still gets its result by the usual
 * posted delivery. The coroutine form takes the same route with a callback that completes what it
 * awaits.
 */
#include "engine/method_channel.h"

#include "engine/async_completion.h"

namespace kestro::engine {

namespace {

// The answer of a call whose messenger is gone, delivered the way a real answer would be.
void answerGone(std::function<void(MethodResult)> onResult, QObject* receiver) {
    MethodReply(std::move(onResult), receiver)
        .answer(MethodResult::failed(QStringLiteral("messenger gone")));
}

}  // namespace

MethodChannel::MethodChannel(QString name, Messenger* messenger, Side side)
    : name_(std::move(name)), messenger_(messenger), side_(side) {}

void MethodChannel::setMethodCallHandler(MethodHandler handler) {
    if (!messenger_) return;  // nothing can reach a handler any more
    // An empty handler removes the registration, after which calls to this channel are answered
    // not-implemented.
    if (handler) {
        messenger_->setHandler(side_, name_, std::move(handler));
    } else {
        messenger_->clearHandler(side_, name_);
    }
}

void MethodChannel::invokeMethod(const QString& method, const QVariant& arguments,
                                 std::function<void(MethodResult)> onResult,
                                 QObject* receiver) const {
    if (!messenger_) {
        answerGone(std::move(onResult), receiver);
        return;
    }
    messenger_->send(side_, name_, MethodCall{method, arguments}, std::move(onResult), receiver);
}

QCoro::Task<MethodResult> MethodChannel::call(QString method, QVariant arguments) const {
    AsyncCompletion<MethodResult> completion;
    auto deliver = [completion](MethodResult result) { completion.complete(std::move(result)); };
    if (messenger_) {
        // The null receiver sends the result to the main thread, and no vanished object can
        // suppress it.
        messenger_->send(side_, name_, MethodCall{std::move(method), std::move(arguments)},
                         std::move(deliver), nullptr);
    } else {
        answerGone(std::move(deliver), nullptr);
    }
    auto result = co_await completion;
    co_return result;
}

}  // namespace kestro::engine
