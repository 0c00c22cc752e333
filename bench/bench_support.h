#pragma once
// What every benchmark program here shares: its main, run inside a Qt application, and a
// bounded wait on the event loop.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>

#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <type_traits>

namespace kestro::bench {

// Turns the event loop until `done` holds; false when `limit` passed first. Waiting for more
// events instead of spinning leaves the core to the work being measured.
inline bool spinUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30),
                      QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents) {
    const QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(flags, 5);
    }
    return true;
}

// The benchmarks named on the command line, run inside an `Application`; a program with
// widgets draws offscreen unless QT_QPA_PLATFORM chooses a platform.
template <typename Application>
int runBenchmarks(int argc, char** argv) {
    if constexpr (std::is_base_of_v<QGuiApplication, Application>) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    Application application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace kestro::bench
