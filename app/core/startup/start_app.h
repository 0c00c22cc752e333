#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>

class QWidget;

namespace kestro::engine {
class Messenger;
}

namespace kestro::platform {
class Clipboard;
class WindowService;
}  // namespace kestro::platform

namespace kestro::core {

struct StartAppLimits {  // tests pass shorter ones
    std::chrono::milliseconds launchParameters = std::chrono::seconds(2);
    // Past it the look is applied anyway; the first font look-up then waits for the reading.
    std::chrono::milliseconds systemFonts = std::chrono::seconds(2);
};

// What the start-up body works with; the entry fills it from the engine, tests with fakes.
struct StartAppEnvironment {
    platform::Clipboard* clipboard = nullptr;
    platform::WindowService* window = nullptr;
    // The app-links plug-in's channel runs over it; null: no links.
    engine::Messenger* messenger = nullptr;
    // Makes `view` the only view of the window (it takes ownership).
    std::function<void(QWidget* view)> showView;
    StartAppLimits limits;
};

// The start-up body: services, window, launch parameters, tray, built-in texts and the
// root view, each step with its marker and stage. A failure shows the start-up error
// screen and is reported as "error_app_init".
QCoro::Task<> startApp(StartAppEnvironment environment);

// The details the error screen shows: the own-package frame tags, ": " and the message.
[[nodiscard]] QString startupFailureDetails(const QString& message, const QString& stackTrace);

}  // namespace kestro::core
