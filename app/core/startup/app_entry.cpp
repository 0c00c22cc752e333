/*
 * Takes the engine's start call through to the running application. The exported entry installs
 * accessibility support, records the engine context and loads the deployment profile; a profile
 * that does not load ends the start with an error screen. Otherwise it gathers the clipboard,
 * window service, messenger and view callback into one environment and hands that to appMain. The
 * command line is acted on there first, so a chosen language is already set when startApp is
 * called.
 */
#include "app/core/startup/app_entry.h"

#include "app/core/base/app_log.h"
#include "app/core/base/deployment_profile.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/startup/start_app.h"
#include "app/core/startup/startup_error_screen.h"
#include "app/core/startup/startup_values.h"
#include "app/platform/clipboard.h"
#include "app/platform/engine_host.h"
#include "app/platform/window_service.h"
#include "app/ui_kit/scroll_area_accessibility.h"
#include "engine/engine_context.h"
#include "engine/engine_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <cstdlib>
#include <memory>
#include <vector>

namespace kestro::core {

namespace {

const QString kUninstallSwitch = QStringLiteral("--uninstallDriver");
const QString kLanguageSwitch = QStringLiteral("--lang=");
const QStringList kCommandLineLanguages = {QStringLiteral("en"), QStringLiteral("zh_hans")};

}  // namespace

// The switch has 7 characters, so "--lang=en" leaves "en". The match is exact: "--lang=EN" gives
// none, and so does "--lang=fr" followed by "--lang=en".
std::optional<QString> languageFromArguments(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        if (!argument.startsWith(kLanguageSwitch)) continue;
        const QString language = argument.mid(kLanguageSwitch.size());
        if (kCommandLineLanguages.contains(language)) return language;
        return std::nullopt;  // only the first "--lang=" counts
    }
    return std::nullopt;
}

void uninstallDriver() {
    using DriverRemoval = int (*)();
    QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("app-op.dll")));
    if (library.load()) {
        // resolve() yields an untyped address, so the compiler cannot check that DriverRemoval
        // matches the exported function; the two signatures have to be kept alike by hand.
        if (auto removal = reinterpret_cast<DriverRemoval>(library.resolve("op_uninstall_driver"))) {
            removal();
        }
        library.unload();
    }
    std::exit(0);
}

void appMain(const QStringList& arguments, StartAppEnvironment environment) {
    if (!arguments.isEmpty()) {
        // Tested before the language because uninstallDriver does not return: neither the language
        // nor the start-up body is reached after it.
        if (arguments.contains(kUninstallSwitch)) uninstallDriver();
        if (auto language = languageFromArguments(arguments)) commandLineLanguage.set(*language);
    }
    spawnGuarded(startApp(std::move(environment)));
}

}  // namespace kestro::core

namespace {

// Live for the whole process: the start-up body and later screens use them.
kestro::platform::QtClipboard* processClipboard() {
    static auto* clipboard = new kestro::platform::QtClipboard;
    return clipboard;
}

// One per start, each over the view it was started in, and kept for the process: start-up
// work that outlives its start may still call it.
kestro::platform::QtWindowService* windowServiceFor(QWidget* view) {
    static std::vector<std::unique_ptr<kestro::platform::QtWindowService>> services;
    // Held through unique_ptr: when the vector grows it moves the pointers, not the services, so
    // addresses handed out earlier stay valid.
    services.push_back(std::make_unique<kestro::platform::QtWindowService>(view));
    return services.back().get();
}

}  // namespace

extern "C" Q_DECL_EXPORT void kestro_app_main(kestro::engine::EngineContext* context) {
    using namespace kestro;
    ui_kit::installScrollAreaAccessibility();
    platform::setEngineContext(context);
    // A null context is accepted here: the view is then null and the argument list passed on is
    // empty.
    auto* view = context ? context->view : nullptr;
    auto showView = [view](QWidget* widget) {
        if (view) view->setRootView(widget);
    };

    if (const auto loaded = core::loadDeploymentProfile(); !loaded) {
        showView(new core::StartupErrorScreen(loaded.error().message));
        return;
    }

    core::StartAppEnvironment environment;
    environment.clipboard = processClipboard();
    environment.window = windowServiceFor(view);
    environment.messenger = platform::engineMessenger();
    environment.showView = showView;
    core::appMain(context ? context->arguments : QStringList{}, std::move(environment));
}
