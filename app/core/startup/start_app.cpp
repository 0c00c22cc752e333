/*
 * Runs the start-up as one chain of awaited steps and turns a failure that escapes it into a
 * report and an error screen. startApp is the outer guard; runStartSteps does the work and moves
 * startupStage upward, so the value left behind tells how far a failed start got. The font reading
 * and the built-in texts are begun early and awaited later, beside the other steps. Launch
 * parameters, tray and window have guards of their own, so a failure there does not end the start.
 */
#include "app/core/startup/start_app.h"

#include "app/core/base/app_error.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/error_report.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/secure_store.h"
#include "app/core/config/translator.h"
#include "app/core/startup/app_root.h"
#include "app/core/startup/launch_parameters.h"
#include "app/core/startup/register_services.h"
#include "app/core/startup/stack_trace_tag.h"
#include "app/core/startup/startup_error_screen.h"
#include "app/core/startup/startup_hooks.h"
#include "app/core/startup/startup_values.h"
#include "app/engagement/local_notifications.h"
#include "app/platform/window_service.h"
#include "app/ui_kit/bundled_font.h"
#include "app/ui_kit/tray_controller.h"

#include <QSize>

namespace kestro::core {

namespace {

constexpr QSize kWindowSize(420, 720);
const QString kInitErrorEvent = QStringLiteral("error_app_init");

QCoro::Task<> marker(const char* text) {
    co_await logToFile(QString::fromLatin1(text));
}

// The launch notification is handled after the set-up has finished; a set-up that throws skips it.
QCoro::Task<> prepareNotifications() {
    co_await engagement::initNotifications();
    co_await engagement::handleLaunchNotification();
}

// Step 9: tray and window in their own guard; a failure is reported and start-up goes on.
QCoro::Task<> setUpTrayAndWindow(platform::WindowService* window) {
    // co_await is not allowed inside a catch handler, so the exception is kept here and reported
    // after the handler has ended.
    std::exception_ptr failure;
    try {
        co_await ui_kit::setUpTray(window, trayConnectionFacts());
        if (window) {
            co_await window->setBounds(kWindowSize);
            // One size as both lower and upper limit fixes the window at 420 by 720. These two
            // calls are not awaited, so this step ends without waiting for them.
            spawnGuarded(window->setMinimumSize(kWindowSize));
            spawnGuarded(window->setMaximumSize(kWindowSize));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) co_await reportError(failure);
}

QCoro::Task<> readLaunchParametersWithin(StartAppEnvironment& environment) {
    std::exception_ptr failure;
    // Stays empty when the time limit runs out, when the reading throws, or when there is no
    // clipboard. Only a present and ok outcome reaches stage 15; the other endings are reported
    // and set stage 16, and the start goes on either way.
    std::optional<Result<void>> outcome;
    try {
        if (environment.clipboard) {
            auto reading = withTimeout(readLaunchParameters(*environment.clipboard),
                                       environment.limits.launchParameters);
            outcome = co_await reading;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (outcome && outcome->ok()) {
        co_await marker("GCdic");
        startupStage.set(15.0);
        co_return;
    }
    if (failure) {
        co_await reportError(failure);
    } else if (outcome) {
        co_await reportError(QStringLiteral("launch parameters: ") + outcome->error().message, {});
    } else {
        co_await reportError(QStringLiteral("launch parameters: no answer from the clipboard in time"), {});
    }
    startupStage.set(16.0);
}

QCoro::Task<> runStartSteps(StartAppEnvironment& environment) {
    startupStage.set(1.0);
    // Before anything reads an encrypted entry: under a bad key each would be deleted.
    if (const QString problem = storeKeyProblem(); !problem.isEmpty()) throw AppError(problem);

    // Read while the services and the window are set up: the look needs them.
    auto systemFonts = withTimeout(ui_kit::readSystemFonts(), environment.limits.systemFonts);

    co_await registerServices();

    co_await marker("Ssc");
    if (environment.window) co_await environment.window->ensureInitialized();
    startupStage.set(9.5);

    co_await marker("WI");
    // Kept here and awaited after the tray and window step, so a slow load of the texts does not
    // hold up the steps between.
    auto textsLoaded = Translator::instance().builtInTextsLoaded();
    startupStage.set(10.0);

    co_await readLaunchParametersWithin(environment);

    co_await marker("Brc");
    startupStage.set(23.0);

    logDebug(QStringLiteral("Service set up"));
    const auto parameters = launchParameters.get();
    if (parameters.contains(QStringLiteral("source"))) {
        setDistributionSource(parameters.value(QStringLiteral("source")));
    }

    // Not awaited, so the first view does not depend on notifications being ready.
    spawnGuarded(prepareNotifications());

    co_await setUpTrayAndWindow(environment.window);

    logDebug(QStringLiteral("Window set up"));
    co_await textsLoaded;

    co_await marker("Str()");
    startupStage.set(31.0);

    const bool fontsRead = co_await systemFonts;
    if (!fontsRead) logDebug(QStringLiteral("system fonts: still being read"));
    // Must run before the two steps below: it sets the theme chooser called next and registers the
    // route screens.
    installStartupHooks();
    // The stored brand's look on the whole application before its first screen; every brand
    // change afterwards goes through the same chooser.
    themeChooser()();
    if (environment.showView) {
        environment.showView(
            new AppRoot(std::make_unique<platform::ChannelAppLinks>(environment.messenger)));
    }
    startupStage.set(32.0);

    co_await marker("r()e");
}

}  // namespace

// With one own frame the result reads "ip:120:7: message"; with none it begins with ": ". A
// failure while making the tags costs only the tags, and the message is still shown.
QString startupFailureDetails(const QString& message, const QString& stackTrace) {
    QString tags;
    try {
        tags = stackTraceSourceTags(stackTrace);
    } catch (...) {
        tags.clear();
    }
    return tags + QStringLiteral(": ") + message;
}

// The environment is taken by value so that it lives in this coroutine's frame: the inner steps
// keep references to it across their awaits.
QCoro::Task<> startApp(StartAppEnvironment environment) {
    std::exception_ptr failure;
    try {
        co_await runStartSteps(environment);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;

    const auto caught = describeException(failure);
    co_await reportError(caught.message, caught.stackTrace, kInitErrorEvent);
    if (environment.showView) {
        environment.showView(
            new StartupErrorScreen(startupFailureDetails(caught.message, caught.stackTrace)));
    }
}

}  // namespace kestro::core
