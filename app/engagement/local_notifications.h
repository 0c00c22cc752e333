#pragma once

#include "app/core/base/execution_context.h"
#include "app/core/base/json.h"
#include "app/engagement/notification_list.h"
#include "app/platform/local_notification_service.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>

#include <chrono>
#include <functional>
#include <memory>

namespace kestro::engagement {

struct LocalNotificationLimits {  // tests pass shorter ones
    std::chrono::milliseconds initialise = std::chrono::seconds(10);
    std::chrono::milliseconds permission = std::chrono::seconds(30);
    std::chrono::milliseconds call = std::chrono::seconds(5);  // schedule, cancel, launch
    std::chrono::milliseconds audience = std::chrono::seconds(10);
};

// The notification state of one execution context.
struct LocalNotifications {
    std::shared_ptr<platform::LocalNotificationService> service;  // null: made on first use
    bool notificationsInitialised = false;
    QHash<qint64, QString> titles;  // what this process scheduled under each id
};
extern const core::ContextValue<LocalNotifications> localNotifications;
extern const core::ContextValue<LocalNotificationLimits> localNotificationLimits;
// The instant the scheduling counts from; the system clock unless a test set one.
extern const core::ContextValue<std::function<QDateTime()>> notificationClock;
// Set in a background worker: the audience is the stored user, loaded for the run.
extern const core::ContextValue<bool> notificationAudienceFromStoredUser;

// The context's local-notification service: the desktop's on the session bus unless one
// was set.
[[nodiscard]] platform::LocalNotificationService& localNotificationService();
void setLocalNotificationService(std::shared_ptr<platform::LocalNotificationService> service);

// Prepares local notifications once the privacy policy was accepted (or when forced).
QCoro::Task<> initNotifications(bool force = false);
// Prepared, and the service reports notifications enabled.
QCoro::Task<bool> notificationsPermitted();
// The entries of "notification_list" to schedule; saves "storedNotifications". Empty on
// any fault of the list, and then nothing is saved.
QCoro::Task<std::vector<NotificationRecord>> parseNotificationList(QString text);
// Cancels the delayed notifications of the last run and schedules the configured ones.
// Never fails to its caller.
QCoro::Task<> scheduleConfiguredNotifications();
// A one-shot notification at `at`; the url becomes its payload. False when not scheduled.
QCoro::Task<bool> scheduleNotification(qint64 id, QString title, QString body, QDateTime at,
                                       QString url);
// Opens the payload of a tapped notification.
void onNotificationTap(platform::NotificationTap tap);
QCoro::Task<> handleLaunchNotification();
// Opens the desktop's notification settings where one is known.
QCoro::Task<> openNotificationSettings();

// Keeps a pushed message's notification from being shown again locally.
QCoro::Task<> markPushDelivered(core::Json messageId);

// A message of the push-messaging service.
struct PushMessage {
    bool hasNotification = false;  // false: a data-only message
    core::Json data = core::Json::object();
};
// Handles a push message that arrived while the program is not in front.
QCoro::Task<> backgroundPushHandler(PushMessage message);

}  // namespace kestro::engagement
