#pragma once

#include "app/ui_kit/app_dialog.h"

#include <QCoroTask>

namespace kestro::core {
class Navigator;
}

namespace kestro::connection {

// The icon, title and message that tell how a network repair went.
[[nodiscard]] ui_kit::AppDialogOptions repairResultDialogOptions(bool repaired);

// The outcome of a network repair as an `AppDialog` on `navigator`; completes when it closes.
QCoro::Task<> repairResultDialog(core::Navigator& navigator, bool repaired);

}  // namespace kestro::connection
