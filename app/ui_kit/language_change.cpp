/*
 * Switches the language in two stages: whatever is already at hand changes at once and in a fixed
 * order, then loads are started that bring in the rest. Screens learn of it through the
 * translator's listeners, told once after the cached configuration is applied and again when the
 * configuration fetch returns. The snack bar functions stand apart and reach their window through
 * the current router.
 */
#include "app/ui_kit/language_change.h"

#include "app/core/base/guarded_spawn.h"
#include "app/core/base/language_values.h"
#include "app/core/config/config_ports.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/remote_config_steps.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/ui_kit/snack_bar.h"
#include "app/ui_kit/tray_controller.h"

#include <QPointer>

namespace kestro::ui_kit {

namespace {

const QString kLanguagePreferenceKey = QStringLiteral("langCode");
constexpr std::chrono::seconds kConfigMaxAge(60);

// The fetch may outlast the translator, so it is held weakly and tested after the wait.
QCoro::Task<> refreshConfigurationThenRebuild(QPointer<core::Translator> translator) {
    core::FetchConfigOptions options;
    options.maxAge = kConfigMaxAge;
    options.reapplyCached = true;
    auto fetch = core::fetchRemoteConfig(std::move(options));
    co_await fetch;
    if (translator) translator->notifyListeners();
}

void makeCachedConfigurationCurrent(const QString& code) {
    const auto& cache = core::RemoteConfig::current().remoteConfigCache;
    const auto cached = cache.find(core::toStd(code));
    // A language with no cache entry, or a null one, keeps the values in force until the fetch
    // brings its own.
    if (cached != cache.end() && !cached->is_null()) core::extractConfigValues(*cached, code);
}

}  // namespace

QCoro::Task<> applyLanguage(core::Translator& translator, QString code,
                            std::function<void()> done) {
    // Nothing below suspends, so the switch is complete when the call returns; only the spawned
    // loads are still running.
    if (code == translator.language() || !core::supportedLanguageCodes().contains(code)) co_return;
    translator.setLanguage(code);
    core::configPorts().setPreferenceString(kLanguagePreferenceKey, code);
    if (auto* tray = trayController()) {
        core::spawnGuarded(tray->setWindowTitle(translator));
        core::spawnGuarded(tray->buildTrayMenu());
    }
    if (done) done();
    makeCachedConfigurationCurrent(code);
    translator.notifyListeners();

    core::spawnGuarded(translator.loadTranslationsAndPosterBackgrounds(code));
    core::spawnGuarded(refreshConfigurationThenRebuild(QPointer<core::Translator>(&translator)));
    core::remoteConfigSteps().refreshRegionNames(code, std::nullopt);
}

void showLanguageSnackBar(const QString& text) {
    auto* router = core::AppRouter::current();
    QWidget* context = router ? router->contextWidget() : nullptr;
    // Without a router or a context widget the text is dropped.
    if (!context) return;
    SnackBar::show(context->window(), text);
}

void languageSetSnack(const QString& code) {
    const auto& translator = core::Translator::instance();
    core::TranslateOptions options;
    // The language code doubles as the translation key of the language's name.
    options.values["lang"] = core::toStd(translator.translate(code));
    showLanguageSnackBar(translator.translate(QStringLiteral("language_set"), options));
}

}  // namespace kestro::ui_kit
