#include "engine/messenger.h"

#include "engine/async_completion.h"

#include <QCoreApplication>

#include <exception>
#include <memory>

namespace kestro::engine {

namespace {

// A call on its way to the other side's handler. When the messenger goes before it is
// handed over, the queued delivery is dropped with it: the call is answered as failed then,
// so that its caller does not wait for ever.
struct QueuedCall {
    MethodReply reply;
    bool handedOver = false;

    explicit QueuedCall(MethodReply answer) : reply(std::move(answer)) {}
    QueuedCall(const QueuedCall&) = delete;
    QueuedCall& operator=(const QueuedCall&) = delete;
    ~QueuedCall() {
        // While the program ends, the callers' loops go too: nobody is left to answer.
        if (handedOver || QCoreApplication::closingDown()) return;
        reply.answer(MethodResult::failed(QStringLiteral("messenger gone")));
    }
};

}  // namespace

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
    auto queued = std::make_shared<QueuedCall>(MethodReply(std::move(onResult), receiver));
    const Side to = from == Side::Host ? Side::App : Side::Host;
    // Handlers always run on the main thread, never inside the caller's stack.
    detail::postTo(this, [this, to, channel, call, queued] {
        queued->handedOver = true;
        deliver(to, channel, call, queued->reply);
    });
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
