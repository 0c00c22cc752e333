#pragma once

class QWidget;

namespace kestro::ui_kit {
struct AppDialogOptions;
}

namespace kestro::account {

class UserModel;

// The sign-out after the server refused this device's sign-in ("invalid token", "invalid
// user"). False when the current user is not valid: the caller reports the error as usual.
// Otherwise true: after the current event a dialog tells the user that the device was
// signed out, then the user is signed out (the server already ended the sign-in) and the
// screens go back home. A burst of calls shows one dialog; nothing is shown once `context`
// is gone.
bool forceLogout(UserModel& model, QWidget* context);

// The dialog of a forced sign-out.
[[nodiscard]] ui_kit::AppDialogOptions signedOutDialog();

}  // namespace kestro::account
