/*
 * Describes the outcome of a network repair as dialog options and shows them. Building the options
 * is separate from showing them, so the content can be obtained without a navigator. Success takes
 * its icon and title colour from the theme's accent, while failure uses the alert icon and a fixed
 * title colour.
 */
#include "app/connection/repair_result_dialog.h"

#include "app/core/config/translator.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/theme_images.h"

#include <QLabel>

namespace kestro::connection {

namespace {

constexpr uint kRepairedIcon = ui_kit::icons::kCheckCircle;
constexpr int kRepairedIconSize = 60;
constexpr QRgb kNotRepairedTitleColor = 0xFFFBC02D;

}  // namespace

ui_kit::AppDialogOptions repairResultDialogOptions(bool repaired) {
    const auto& texts = core::Translator::instance();
    // The theme is read when the options are built, so they carry the colours in force at that
    // moment.
    const auto& theme = ui_kit::currentTheme();
    ui_kit::AppDialogOptions options;
    if (repaired) {
        options.icon = ui_kit::MaterialIcons::label(kRepairedIcon, kRepairedIconSize,
                                                    ui_kit::themeAccentColor(theme));
        options.icon->setObjectName(QStringLiteral("repairedIcon"));
        options.titleColor = ui_kit::themeAccentColor(theme);
        options.title = texts.translate(QStringLiteral("repair_network_success_title"));
        options.message = texts.translateOrEmpty(QStringLiteral("repair_network_succes_desc"));
    } else {
        options.icon = ui_kit::alertIcon();
        // fromRgba() takes the top byte as alpha, here 0xFF and so opaque; a constant without that
        // byte would be fully transparent.
        options.titleColor = QColor::fromRgba(kNotRepairedTitleColor);
        options.title = texts.translate(QStringLiteral("repair_network_fail_title"));
        options.message = texts.translateOrEmpty(QStringLiteral("repair_network_fail_msg"));
    }
    return options;
}

QCoro::Task<> repairResultDialog(core::Navigator& navigator, bool repaired) {
    auto shown = ui_kit::showAppDialog(navigator, repairResultDialogOptions(repaired));
    // The await keeps the coroutine suspended until the dialog closes; the answer is discarded
    // because both outcomes merely inform.
    const std::optional<bool> closed = co_await shown;
    Q_UNUSED(closed);
}

}  // namespace kestro::connection
