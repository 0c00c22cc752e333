#include "engine/messenger.h"

#include "engine/async_completion.h"

#include <exception>

namespace kestro::engine {

Messenger::Messenger(QObject* parent) : QObject(parent) {}

void Messenger::setHandler(Side side, const QString& channel, MethodHandler handler) {
    std::lock_guard lock(mutex_);
    (side == Side::Host ? hostHandlers_ : appHandlers_).insert(channel, std::move(handler));
}

void Messenger::clearHandler(Side side, const QString& channel) {
    std::lock_guard lock(mutex_);
    (side == Side::Host ? hostHandlers_ : appHandlers_).remove(channel);
}

void Messenger::send(Side from, const QString& channel, const MethodCall& call,
                     std::function<void(MethodResult)> onResult, QObject* receiver) {
    MethodReply reply(std::move(onResult), receiver);
    const Side to = from == Side::Host ? Side::App : Side::Host;
    // Handlers always run on the main thread, never inside the caller's stack.
    detail::postTo(this, [this, to, channel, call, reply] { deliver(to, channel, call, reply); });
}

void Messenger::deliver(Side to, const QString& channel, const MethodCall& call,
                        const MethodReply& reply) {
    MethodHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = (to == Side::Host ? hostHandlers_ : appHandlers_).value(channel);
    }
    emit delivered(to, channel, call);
    if (!handler) {
        reply.notImplemented();
        return;
    }
    try {
        handler(call, reply);
    } catch (const std::exception& e) {
        reply.answer(MethodResult::failed(QString::fromUtf8(e.what())));
    } catch (...) {
        reply.answer(MethodResult::failed(QStringLiteral("handler failed")));
    }
}

}  // namespace kestro::engine
