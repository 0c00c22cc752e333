#pragma once

#include "app/ui_kit/app_dialog.h"

#include <QCoroTask>

namespace kestro::connection {

// The icon, title and message that tell how a network repair went.
[[nodiscard]] ui_kit::AppDialogOptions repairResultDialogOptions(bool repaired);

// Shows the repair's outcome on the root navigator and waits until it is closed; nothing
// when no router is up.
QCoro::Task<> repairResultDialog(bool repaired);

}  // namespace kestro::connection
