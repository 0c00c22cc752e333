#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kestro::platform {

// A tap on a shown notification: its id and the payload it was scheduled with.
struct NotificationTap {
    qint64 id = 0;
    QString payload;
};

// How the program was started; a notification never starts it on this desktop.
struct NotificationLaunchDetails {
    bool launchedByNotification = false;
    std::optional<NotificationTap> tap;
};

// One notification to show once at an instant.
struct ScheduledNotification {
    qint64 id = 0;
    QString title;
    QString body;
    QString payload;
    QDateTime at;  // UTC
};

// The local-notification plug-in: what the notification code needs of the desktop.
class LocalNotificationService {
public:
    using TapHandler = std::function<void(NotificationTap)>;

    virtual ~LocalNotificationService() = default;
    // Prepares the service and installs the tap handler; none when it gave no answer.
    virtual QCoro::Task<std::optional<bool>> initialize(TapHandler onTap) = 0;
    // Whether notifications reach the user; none when the service gave no answer.
    virtual QCoro::Task<std::optional<bool>> notificationsEnabled() = 0;
    // Shows the notification at its instant (at once when that has passed), replacing one
    // of the same id that is still waiting; false when it could not be scheduled.
    virtual QCoro::Task<bool> schedule(ScheduledNotification notification) = 0;
    virtual QCoro::Task<> cancel(qint64 id) = 0;
    virtual QCoro::Task<std::optional<NotificationLaunchDetails>> launchDetails() = 0;
    // Opens the desktop's notification settings; false where none is known.
    virtual QCoro::Task<bool> openSettings() = 0;
};

// Keeps what it was asked and shows nothing (tests, the gallery).
class FakeLocalNotificationService : public LocalNotificationService {
public:
    QCoro::Task<std::optional<bool>> initialize(TapHandler onTap) override {
        ++initializations;
        tapHandler = std::move(onTap);
        co_return initializeAnswer;
    }
    QCoro::Task<std::optional<bool>> notificationsEnabled() override { co_return enabledAnswer; }
    QCoro::Task<bool> schedule(ScheduledNotification notification) override {
        if (!scheduleAnswer) co_return false;
        scheduled.append(std::move(notification));
        co_return true;
    }
    QCoro::Task<> cancel(qint64 id) override {
        cancelled.append(id);
        co_return;
    }
    QCoro::Task<std::optional<NotificationLaunchDetails>> launchDetails() override {
        co_return launch;
    }
    QCoro::Task<bool> openSettings() override {
        ++settingsOpened;
        co_return true;
    }

    std::optional<bool> initializeAnswer = true;
    std::optional<bool> enabledAnswer = true;
    bool scheduleAnswer = true;
    std::optional<NotificationLaunchDetails> launch;
    int initializations = 0;
    int settingsOpened = 0;
    TapHandler tapHandler;
    QList<ScheduledNotification> scheduled;
    QList<qint64> cancelled;
};

}  // namespace kestro::platform
