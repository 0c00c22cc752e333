#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QEvent;
class QObject;

namespace kestro::host {

// Names every event delivery on the UI thread that takes longer than a limit (a frame, by
// default): how long it took, which event, the object that received it with the names of its
// parents, and the slowest signal the delivery emitted (a timer's timeout, a reply's finished:
// what ran the slow slots). The program switches it on with KESTRO_UI_TRACE, so a walk through
// the screens shows what holds the window up.
class UiStallTrace {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sink = std::function<void(const QString& line)>;

    static constexpr std::chrono::milliseconds kDefaultLimit{16};

    // The limit the variable's value asks for: none when it is unset, "0", "off", "no" or
    // "false"; its number of milliseconds when it is a positive number (with or without "ms");
    // else the default.
    [[nodiscard]] static std::optional<std::chrono::milliseconds> limitFrom(
        const QByteArray& value);

    UiStallTrace(std::chrono::milliseconds limit, Sink sink,
                 Clock clock = &std::chrono::steady_clock::now);

    // Runs `deliver` (the delivery of `event` to `receiver`) and reports it when it took
    // longer than the limit. Deliveries nested in it are timed and reported on their own.
    bool deliver(QObject* receiver, QEvent* event, const std::function<bool()>& deliver);

    // Learns of every signal emitted on this thread while a delivery runs (Qt's signal-spy
    // hook, one per process), until the trace ends. Signals of other threads are not seen.
    void watchSignals();
    ~UiStallTrace();

    UiStallTrace(const UiStallTrace&) = delete;
    UiStallTrace& operator=(const UiStallTrace&) = delete;

    // What the hook calls: a signal of `sender` (its index among the signals of its class and
    // bases) began or ended.
    void signalBegan(const QObject* sender, int signalIndex);
    void signalEnded();

private:
    // A delivery running, with the slowest signal emitted directly under it so far.
    struct Delivery {
        int signalDepth = 0;
        std::chrono::steady_clock::time_point signalStarted;
        QString signalLabel;
        std::chrono::milliseconds slowestSignal{-1};
        QString slowestSignalLabel;
    };

    std::chrono::milliseconds limit_;
    Sink sink_;
    Clock clock_;
    std::vector<Delivery> deliveries_;
    bool watching_ = false;
};

}  // namespace kestro::host
