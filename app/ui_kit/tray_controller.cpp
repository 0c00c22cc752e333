#include "app/ui_kit/tray_controller.h"

namespace kestro::ui_kit {

QCoro::Task<> setUpTray() {
    // The tray menu comes with the tray controller; start-up only needs the step to exist.
    co_return;
}

}  // namespace kestro::ui_kit
