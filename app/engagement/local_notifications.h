#pragma once

#include <QCoroTask>

namespace kestro::engagement {

// Prepares local notifications; completes when they can be scheduled.
QCoro::Task<> initNotifications();
// Handles the notification that launched the program, if one did.
QCoro::Task<> handleLaunchNotification();

}  // namespace kestro::engagement
