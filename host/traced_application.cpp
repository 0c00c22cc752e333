/*
 * Passes Qt's event deliveries through a stall trace when an environment variable asks for one,
 * and otherwise hands them straight to QApplication. The constructor decides this once, so a later
 * change of the variable has no effect.
 */
#include "host/traced_application.h"

#include <QThread>

#include <cstdio>

namespace kestro::host {

namespace {

constexpr char kTraceVariable[] = "KESTRO_UI_TRACE";

}  // namespace

TracedApplication::TracedApplication(int& argc, char** argv) : QApplication(argc, argv) {
    const auto limit = UiStallTrace::limitFrom(qgetenv(kTraceVariable));
    // Unset, "0" or "off" leaves trace_ null; "25" and "25ms" both give a limit of 25 ms.
    if (!limit) return;
    trace_ = std::make_unique<UiStallTrace>(
        *limit, [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
    trace_->watchSignals();
    std::fprintf(stderr, "ui-trace: naming UI-thread events over %lld ms\n",
                 static_cast<long long>(limit->count()));
}

TracedApplication::~TracedApplication() = default;

bool TracedApplication::notify(QObject* receiver, QEvent* event) {
    // Only the UI thread's deliveries: those are what hold the window up.
    if (!trace_ || QThread::currentThread() != thread()) {
        return QApplication::notify(receiver, event);
    }
    return trace_->deliver(receiver, event, [&] { return QApplication::notify(receiver, event); });
}

}  // namespace kestro::host
