#pragma once

#include "engine/method_result.h"

#include <QPointer>

#include <functional>
#include <memory>

class QObject;

namespace kestro::engine {

// The answer side of one call. Copies share one state: the first answer, from any thread,
// is delivered to the caller on the caller's thread; every later answer is dropped.
class MethodReply {
public:
    using Delivery = std::function<void(MethodResult)>;

    // `receiver` is the caller's context: the result is delivered on its thread and not at
    // all once it is gone. Without a receiver the result goes to the main thread.
    MethodReply(Delivery delivery, QObject* receiver);

    // Each returns true when this was the first answer.
    bool success(const QVariant& value = {}) const;
    bool error(const QString& code, const QString& message = {},
               const QVariant& details = {}) const;
    bool notImplemented() const;
    bool answer(MethodResult result) const;

    [[nodiscard]] bool replied() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace kestro::engine
