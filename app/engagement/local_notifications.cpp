#include "app/engagement/local_notifications.h"

namespace kestro::engagement {

QCoro::Task<> initNotifications() {
    // Nothing to prepare until notifications are scheduled from the remote configuration.
    co_return;
}

QCoro::Task<> handleLaunchNotification() {
    // This platform never launches the program from a notification.
    co_return;
}

}  // namespace kestro::engagement
