#pragma once

#include "app/ui_kit/app_dialog.h"

#include <optional>

namespace kestro::connection {

// A failed connection: the texts of the error code when it has its own ("N/A" when none).
[[nodiscard]] ui_kit::AppDialogOptions connectionFailedDialog(const std::optional<QString>& code);
// VPN access refused by the system, with the access result.
[[nodiscard]] ui_kit::AppDialogOptions vpnAccessErrorDialog(const std::optional<QString>& code);
// No node selected; true leads to the nodes page.
[[nodiscard]] ui_kit::AppDialogOptions noLocationDialog();

}  // namespace kestro::connection
