/*
 * Fills in the options of three home screen dialogs; showing them is left to the caller. The two
 * error dialogs build their text keys from an error code, so a code with its own translation gets
 * its own text and the others fall back to a general one. The third has fixed keys and also sets a
 * button label. Red titles the failed connection, yellow the two dialogs with the alert icon.
 */
#include "app/connection/pages/home_dialogs.h"

#include "app/core/config/translator.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/theme_images.h"

namespace kestro::connection {

namespace {

constexpr QRgb kHomeDialogRed = 0xFFF44336;
constexpr QRgb kHomeDialogYellow = 0xFFFBC02D;

// A missing code and an empty one both become "N/A", so the keys never end in a bare prefix and
// the message has something to print.
QString homeDialogCode(const std::optional<QString>& code) {
    return code && !code->isEmpty() ? *code : QStringLiteral("N/A");
}

}  // namespace

ui_kit::AppDialogOptions connectionFailedDialog(const std::optional<QString>& code) {
    const auto& translator = core::Translator::instance();
    const QString shown = homeDialogCode(code);
    const QString prefix = QStringLiteral("connection_error_") + shown;
    ui_kit::AppDialogOptions options;
    // For the code "12" the keys are "connection_error_12_title", then "connection_failed_title".
    options.title = translator.translateFirstOf(
        {prefix + QStringLiteral("_title"), QStringLiteral("connection_failed_title")});
    core::TranslateOptions values;
    // Given as a value too, so the general message can still name the code.
    values.values = core::Json{{"error_code", core::toStd(shown)}};
    options.message = translator.translateFirstOf(
        {prefix + QStringLiteral("_msg"), QStringLiteral("connection_failed_msg")}, values);
    options.titleColor = QColor::fromRgba(kHomeDialogRed);
    options.icon = ui_kit::currentTheme().errorImage(nullptr);
    return options;
}

ui_kit::AppDialogOptions vpnAccessErrorDialog(const std::optional<QString>& code) {
    const auto& translator = core::Translator::instance();
    const QString shown = homeDialogCode(code);
    const QString prefix = QStringLiteral("vpn_access_error_") + shown;
    ui_kit::AppDialogOptions options;
    options.title = translator.translateFirstOf(
        {prefix + QStringLiteral("_title"), QStringLiteral("vpn_access_error_title")});
    core::TranslateOptions values;
    values.values = core::Json{{"error_code", core::toStd(shown)}};
    // Goes into paragraphs, not into message as in the other two dialogs.
    options.paragraphs = {translator.translateFirstOf(
        {prefix + QStringLiteral("_msg"), QStringLiteral("vpn_access_error_msg")}, values)};
    options.icon = ui_kit::alertIcon();
    options.titleColor = QColor::fromRgba(kHomeDialogYellow);
    return options;
}

ui_kit::AppDialogOptions noLocationDialog() {
    const auto& translator = core::Translator::instance();
    ui_kit::AppDialogOptions options;
    options.title = translator.translate(QStringLiteral("no_location_title"));
    options.message = translator.translate(QStringLiteral("no_location_msg"));
    options.buttonLabel = translator.translate(QStringLiteral("no_location_msg_button"));
    options.icon = ui_kit::alertIcon();
    options.titleColor = QColor::fromRgba(kHomeDialogYellow);
    return options;
}

}  // namespace kestro::connection
