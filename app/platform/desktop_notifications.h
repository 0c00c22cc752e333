#pragma once

#include "app/platform/local_notification_service.h"

#include <QHash>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class QDBusConnection;

namespace kestro::platform {

class NotificationScheduler;

struct DesktopNotificationLimits {  // tests pass shorter ones
    std::chrono::milliseconds call = std::chrono::seconds(3);
};

// Local notifications over the desktop's notification service (the freedesktop
// "org.freedesktop.Notifications" interface on the session bus), scheduled by an own timer
// table while the process runs. A tap is the service's "ActionInvoked" of the default
// action; when the service does not take a notification it goes to the tray's message.
// Notifications are enabled exactly when the service answers; without an answer the
// permission is unknown.
class DesktopNotificationService : public QObject, public LocalNotificationService {
    Q_OBJECT
public:
    using TrayMessage = std::function<void(const QString& title, const QString& body)>;
    using Clock = std::function<QDateTime()>;

    static constexpr const char* kServiceName = "org.freedesktop.Notifications";

    // `bus` is copied (a connection is a shared handle); the session bus when null.
    explicit DesktopNotificationService(const QDBusConnection* bus,
                                        QString serviceName = QString::fromLatin1(kServiceName),
                                        TrayMessage trayMessage = {}, Clock clock = {},
                                        DesktopNotificationLimits limits = {},
                                        QObject* parent = nullptr);
    ~DesktopNotificationService() override;

    QCoro::Task<std::optional<bool>> initialize(TapHandler onTap) override;
    QCoro::Task<std::optional<bool>> notificationsEnabled() override;
    QCoro::Task<bool> schedule(ScheduledNotification notification) override;
    QCoro::Task<> cancel(qint64 id) override;
    QCoro::Task<std::optional<NotificationLaunchDetails>> launchDetails() override;
    QCoro::Task<bool> openSettings() override;

    [[nodiscard]] NotificationScheduler& scheduler() { return *scheduler_; }

private slots:
    void onActionInvoked(uint serverId, const QString& actionKey);
    void onNotificationClosed(uint serverId, uint reason);

private:
    void show(const ScheduledNotification& notification);
    void showInTray(const ScheduledNotification& notification) const;

    std::unique_ptr<QDBusConnection> bus_;
    QString serviceName_;
    TrayMessage trayMessage_;
    DesktopNotificationLimits limits_;
    NotificationScheduler* scheduler_;
    TapHandler onTap_;
    bool listening_ = false;
    QHash<uint, NotificationTap> shown_;  // the service's id -> our id and payload
};

}  // namespace kestro::platform
