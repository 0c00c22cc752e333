/*
 * Turns a failed sign-in into what the user sees: a line of text, the options of an error dialog
 * or a red snack bar. The overloads that take an ApiException pass its message on to the text
 * versions, so they share the same fallback for an empty message. The dialog options are only
 * built here; showing them is up to the caller.
 */
#include "app/account/pages/sign_in_errors.h"

#include "app/account/account_timings.h"
#include "app/account/constants.h"
#include "app/core/routing/page_presence.h"
#include "app/core/config/translator.h"
#include "app/service/api_result.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/snack_bar.h"
#include "app/ui_kit/theme_images.h"

#include <QWidget>

namespace kestro::account {

namespace {
QString loginFailedText() {
    return core::Translator::instance().translate(QStringLiteral("login_failed"));
}
}  // namespace

QString signInErrorText(const std::optional<QString>& message) {
    if (!message || message->isEmpty()) return loginFailedText();
    return *message;
}

QString signInErrorText(const service::ApiException& error) {
    return signInErrorText(std::optional<QString>(error.message()));
}

ui_kit::AppDialogOptions loginErrorDialog(const QString& message) {
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::themedErrorImage();
    options.title = loginFailedText();
    options.titleColor = QColor::fromRgba(kAccountErrorRed);
    options.message = message;
    return options;
}

void showSignInErrorSnack(QWidget* page, const QString& error) {
    if (!core::pageShown(page)) return;
    QWidget* window = page->window();
    // A page that is not shown has already returned above, so its late error does not hide a bar
    // that belongs to another page on the same window.
    ui_kit::SnackBar::hideCurrent(window);
    ui_kit::SnackBar::show(window, error.isEmpty() ? loginFailedText() : error,
                           accountTimings().signInErrorSnack,
                           {.background = QColor::fromRgba(kAccountErrorRed), .hardEdge = true});
}

void showSignInErrorSnack(QWidget* page, const service::ApiException& error) {
    showSignInErrorSnack(page, error.message());
}

}  // namespace kestro::account
