#include "engine/async_completion.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kestro::engine::detail {

QObject* capturedThreadContext() {
    // One context object per thread, so a resumption lands on the loop of the thread
    // that awaited. It lives until its thread ends.
    thread_local const auto context = std::make_unique<QObject>();
    return context.get();
}

void postTo(QObject* context, std::function<void()> work) {
    QMetaObject::invokeMethod(context ? context : QCoreApplication::instance(), std::move(work),
                              Qt::QueuedConnection);
}

}  // namespace kestro::engine::detail
