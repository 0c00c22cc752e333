#pragma once

#include "engine/method_call.h"
#include "engine/method_reply.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <mutex>

namespace kestro::engine {

using MethodHandler = std::function<void(const MethodCall&, const MethodReply&)>;

// The two ends of the in-process messenger: the host program and the application library.
enum class Side { Host, App };

// Routes calls by channel name from one side to the handler the other side registered.
// Handlers run on the main thread; a call to a channel without a handler on the other side
// answers not-implemented.
class Messenger : public QObject {
    Q_OBJECT
public:
    explicit Messenger(QObject* parent = nullptr);

    void setHandler(Side side, const QString& channel, MethodHandler handler);
    void clearHandler(Side side, const QString& channel);

    // Sends `call` from side `from` to the other side's handler of `channel`. `onResult`
    // runs exactly once on the thread of `receiver`, unless `receiver` is gone by then.
    void send(Side from, const QString& channel, const MethodCall& call,
              std::function<void(MethodResult)> onResult, QObject* receiver);

signals:
    // Each call as it is handed to the other side's handler (on the main thread), for
    // observers of the traffic between the two sides.
    void delivered(kestro::engine::Side to, const QString& channel,
                   const kestro::engine::MethodCall& call);

private:
    void deliver(Side to, const QString& channel, const MethodCall& call,
                 const MethodReply& reply);

    mutable std::mutex mutex_;
    QHash<QString, MethodHandler> hostHandlers_;
    QHash<QString, MethodHandler> appHandlers_;
};

}  // namespace kestro::engine
