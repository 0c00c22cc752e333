/*
 * Builds the texts of the verification code dialogs and shows them, together with the success
 * dialogs of registration and password reset. Texts are looked up through lists of key patterns
 * that run from specific to general, filled with the flow type and the method. The dialogs pass
 * through showCodeDialog, which opens them on the current router's root navigator and waits until
 * they close. Callers first ask codeSentTexts for the texts and then hand them to
 * showCodeSentDialog.
 */
#include "app/account/pages/code_dialogs.h"

#include "app/account/constants.h"
#include "app/account/pages/account_key_patterns.h"
#include "app/account/verification_code.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/theme_images.h"

namespace kestro::account {

namespace {

constexpr uint kCodeSuccessIcon = ui_kit::icons::kCheckCircle;
constexpr int kCodeSuccessIconSize = 60;

// The order decides which text wins, so the specific patterns come first. With the suffix "_msg"
// the list goes from "{method}_{type}_code_send_success_msg" down to "code_send_success_msg"; an
// empty suffix gives the title keys.
QStringList codeSentPatterns(const QString& suffix, bool registerPage) {
    QStringList patterns;
    if (registerPage) patterns << QStringLiteral("code_{method}_{type}_code_send_success") + suffix;
    patterns << QStringLiteral("{method}_{type}_code_send_success") + suffix
             << QStringLiteral("{type}_code_send_success") + suffix
             << QStringLiteral("{method}_code_send_success") + suffix
             << QStringLiteral("code_send_success") + suffix;
    return patterns;
}

// Without a current router it completes at once and shows nothing, so callers can't tell this from
// a closed dialog. The options are taken by value because they must live in the coroutine, not
// with the caller.
QCoro::Task<> showCodeDialog(ui_kit::AppDialogOptions options) {
    auto* router = core::AppRouter::current();
    if (!router) co_return;
    auto shown = ui_kit::showAppDialog(router->rootNavigator(), std::move(options));
    const std::optional<bool> closed = co_await shown;
    Q_UNUSED(closed);
}

ui_kit::AppDialogOptions codeSuccessDialog(QString title, QString message, QString button) {
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::MaterialIcons::label(kCodeSuccessIcon, kCodeSuccessIconSize,
                                                ui_kit::currentTheme().accentColor());
    options.title = std::move(title);
    options.message = std::move(message);
    options.buttonLabel = std::move(button);
    return options;
}

}  // namespace

CodeSentTexts codeSentTexts(const core::Json& data, const QString& type, const QString& method,
                            bool registerPage) {
    const CodeContact contact = codeContactOf(data, method);
    const KeyPatternParts parts{type, method, QString()};
    const QString message =
        firstTextOfPatterns(codeSentPatterns(QStringLiteral("_msg"), registerPage), parts);
    CodeSentTexts texts;
    // Both texts stay empty here, even if a title exists, since the message alone decides whether
    // there is something to show.
    if (message.isEmpty()) return texts;
    // These values fill the message only; a placeholder in a title would stay unfilled.
    const core::Json values{{"contact", core::toStd(contact.contact)},
                            {"contact_type", core::toStd(codeContactLabel(contact.type))}};
    texts.message = core::Translator::instance().fillPlaceholders(message, values);
    texts.title = firstTextOfPatterns(codeSentPatterns(QString(), registerPage), parts);
    return texts;
}

// Opens the dialog whatever the texts hold, so the caller has to check for an empty message before
// the call.
QCoro::Task<> showCodeSentDialog(CodeSentTexts texts) {
    ui_kit::AppDialogOptions options;
    options.title = std::move(texts.title);
    options.message = std::move(texts.message);
    auto shown = showCodeDialog(std::move(options));
    co_await shown;
}

QCoro::Task<> showCodeSendFailedDialog(QString type, QString method, QString message) {
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::themedErrorImage();
    options.titleColor = QColor::fromRgba(kAccountErrorRed);
    // Here the type comes before the method, the reverse of the sent-code keys, so the two lists
    // can't share one builder as they stand.
    options.title = firstTextOfPatterns(
        {QStringLiteral("{type}_{method}_code_send_failed"),
         QStringLiteral("{type}_code_send_failed"), QStringLiteral("{method}_code_send_failed"),
         QStringLiteral("code_send_failed")},
        {type, method, QString()});
    options.message = std::move(message);
    auto shown = showCodeDialog(std::move(options));
    co_await shown;
}

QCoro::Task<> showRegisterSuccessDialog() {
    const auto& translator = core::Translator::instance();
    // The remote text wins; the translation of the same key steps in only when the remote one is
    // empty.
    QString message = core::RemoteConfig::current().text("register_success_msg");
    if (message.isEmpty()) message = translator.translate(QStringLiteral("register_success_msg"));
    auto shown = showCodeDialog(
        codeSuccessDialog(translator.translate(QStringLiteral("register_success_title")), message,
                          translator.translate(QStringLiteral("register_success_button"))));
    co_await shown;
}

// Takes its three texts from the translator alone; no remote text is asked for, unlike the
// registration dialog.
QCoro::Task<> showPasswordResetSuccessDialog() {
    const auto& translator = core::Translator::instance();
    auto shown = showCodeDialog(
        codeSuccessDialog(translator.translate(QStringLiteral("pass_set_succuss_title")),
                          translator.translate(QStringLiteral("pass_set_succuss_msg")),
                          translator.translate(QStringLiteral("pass_set_succuss_button"))));
    co_await shown;
}

}  // namespace kestro::account
