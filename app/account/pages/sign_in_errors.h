#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace kestro::service {
class ApiException;
}
namespace kestro::ui_kit {
struct AppDialogOptions;
}

namespace kestro::account {

// The text of a failed sign-in: its message, or the text of "login_failed" when it has none.
[[nodiscard]] QString signInErrorText(const std::optional<QString>& message);
[[nodiscard]] QString signInErrorText(const service::ApiException& error);

// The login error dialog: "login_failed" in red over `message`, with the look's error image.
[[nodiscard]] ui_kit::AppDialogOptions loginErrorDialog(const QString& message);

// A red snack bar for 2 s on the window of `page` while the page is shown, in place of the
// one showing: the error text, or the text of "login_failed" when it is empty.
void showSignInErrorSnack(QWidget* page, const QString& error);
void showSignInErrorSnack(QWidget* page, const service::ApiException& error);

}  // namespace kestro::account
