#pragma once

#include <QCoroTask>

namespace kestro::core {

// Runs `task` to its end without an awaiting caller. An error escaping from it is reported
// with the event "error_app_async"; the program goes on.
void spawnGuarded(QCoro::Task<> task);

}  // namespace kestro::core
