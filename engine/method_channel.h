#pragma once

#include "engine/messenger.h"

#include <QCoroTask>
#include <QPointer>

namespace kestro::engine {

// A named channel as one side sees it: it receives the other side's calls through its
// handler and calls the other side's methods. It may outlive its messenger: a call after the
// messenger is gone fails ("messenger gone") instead of reaching freed memory.
class MethodChannel {
public:
    MethodChannel(QString name, Messenger* messenger, Side side);

    [[nodiscard]] const QString& name() const { return name_; }

    void setMethodCallHandler(MethodHandler handler);

    // Callback form; `onResult` runs once on the thread of `receiver` (see Messenger::send).
    void invokeMethod(const QString& method, const QVariant& arguments,
                      std::function<void(MethodResult)> onResult, QObject* receiver) const;

    // Coroutine form; resumes on the awaiting thread. It has no time limit of its own:
    // callers bound it with withTimeout.
    [[nodiscard]] QCoro::Task<MethodResult> call(QString method, QVariant arguments = {}) const;

private:
    QString name_;
    QPointer<Messenger> messenger_;
    Side side_;
};

}  // namespace kestro::engine
