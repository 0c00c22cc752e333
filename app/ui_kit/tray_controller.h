#pragma once

#include <QCoroTask>

namespace kestro::ui_kit {

// Sets up the tray icon with its start menu and listener.
QCoro::Task<> setUpTray();

}  // namespace kestro::ui_kit
