#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QEvent;
class QObject;

namespace kestro::host {

// Names every event delivery on the UI thread that takes longer than a limit (a frame, by
// default): how long it took, which event, and the object that received it with the names of
// its parents. The program switches it on with KESTRO_UI_TRACE, so a walk through the screens
// shows what holds the window up.
class UiStallTrace {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sink = std::function<void(const QString& line)>;

    static constexpr std::chrono::milliseconds kDefaultLimit{16};

    // The limit the variable's value asks for: none when it is unset or "0", its number of
    // milliseconds when it is one, else the default.
    [[nodiscard]] static std::optional<std::chrono::milliseconds> limitFrom(
        const QByteArray& value);

    UiStallTrace(std::chrono::milliseconds limit, Sink sink,
                 Clock clock = &std::chrono::steady_clock::now);

    // Runs `deliver` (the delivery of `event` to `receiver`) and reports it when it took
    // longer than the limit. Deliveries nested in it are timed and reported on their own.
    bool deliver(QObject* receiver, QEvent* event, const std::function<bool()>& deliver);

private:
    std::chrono::milliseconds limit_;
    Sink sink_;
    Clock clock_;
    int depth_ = 0;
};

}  // namespace kestro::host
