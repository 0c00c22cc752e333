#include "engine/method_channel.h"

#include "engine/async_completion.h"

namespace kestro::engine {

MethodChannel::MethodChannel(QString name, Messenger* messenger, Side side)
    : name_(std::move(name)), messenger_(messenger), side_(side) {}

void MethodChannel::setMethodCallHandler(MethodHandler handler) {
    if (handler) {
        messenger_->setHandler(side_, name_, std::move(handler));
    } else {
        messenger_->clearHandler(side_, name_);
    }
}

void MethodChannel::invokeMethod(const QString& method, const QVariant& arguments,
                                 std::function<void(MethodResult)> onResult,
                                 QObject* receiver) const {
    messenger_->send(side_, name_, MethodCall{method, arguments}, std::move(onResult), receiver);
}

QCoro::Task<MethodResult> MethodChannel::call(QString method, QVariant arguments) const {
    AsyncCompletion<MethodResult> completion;
    messenger_->send(
        side_, name_, MethodCall{std::move(method), std::move(arguments)},
        [completion](MethodResult result) { completion.complete(std::move(result)); }, nullptr);
    co_return co_await completion;
}

}  // namespace kestro::engine
