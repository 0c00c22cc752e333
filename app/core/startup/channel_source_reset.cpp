/*
 * Decides from the remote configuration, the stored install time and the distribution source
 * whether the installation moves to another channel and source, then carries the step out. A step
 * that is not Nothing first waits for a router with a context widget. A silent step is then
 * applied directly, and another kind goes through a dialog and is applied only on a clear yes.
 */
#include "app/core/startup/channel_source_reset.h"

#include "app/core/base/async.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/channel_source_request.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/kit_environment.h"
#include "app/ui_kit/material_icons.h"

#include <QLabel>

#include <chrono>

namespace kestro::core {

namespace {

// Together with the pause below this bounds the wait: 60 pauses of 500 ms, so about 30 seconds,
// after which the reset is dropped for this run.
constexpr int kResetContextTries = 60;
constexpr std::chrono::milliseconds kResetContextPause{500};
constexpr uint kResetUpdateIcon = ui_kit::icons::kSystemUpdateAltRounded;
constexpr int kResetUpdateIconSize = 40;

}  // namespace

QCoro::Task<> resetChannelAndSource() {
    auto* preferences = services().find<PreferenceStore>();
    const auto step = decideChannelSourceReset(
        RemoteConfig::current().value("app_reset_channel_and_source"),
        preferences ? preferences->getPreferenceString(QStringLiteral("appInstallTime"))
                    : std::nullopt,
        QDateTime::currentDateTimeUtc(), ui_kit::kitEnvironment().distributionSource());
    if (step.kind == ChannelSourceStep::Nothing) co_return;
    // The router is looked up again on each pass, because it may appear or change during a pause.
    for (int tries = 0; !(AppRouter::current() && AppRouter::current()->contextWidget()); ++tries) {
        if (tries >= kResetContextTries) co_return;
        auto pause = sleepFor(kResetContextPause);
        co_await pause;
    }
    if (step.kind == ChannelSourceStep::ApplySilently) {
        auto applying = ui_kit::applyChannelAndSource(step.channel, step.source);
        co_await applying;
        co_return;
    }
    const auto& translator = Translator::instance();
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::MaterialIcons::label(kResetUpdateIcon, kResetUpdateIconSize,
                                                ui_kit::currentTheme().accentColor());
    options.title = translator.translate(QStringLiteral("reset_channel_source_title"));
    options.message = translator.translate(QStringLiteral("reset_channel_source_msg"));
    options.buttonLabel = translator.translate(QStringLiteral("update_button"));
    options.textAlign = Qt::AlignLeft;
    ui_kit::DialogPresentation presentation;
    // A forced step closes neither by a click outside nor by the back action; the button remains.
    presentation.barrierDismissible = !step.force;
    presentation.backCloses = !step.force;
    auto* router = AppRouter::current();
    if (!router) co_return;
    auto asking = ui_kit::showAppDialog(router->rootNavigator(), std::move(options), presentation);
    const std::optional<bool> agreed = co_await asking;
    // A dialog closed without an answer gives nullopt, which counts like false: nothing is
    // applied.
    if (agreed != std::optional<bool>(true)) co_return;
    auto applying = ui_kit::applyChannelAndSource(step.channel, step.source);
    co_await applying;
}

}  // namespace kestro::core
