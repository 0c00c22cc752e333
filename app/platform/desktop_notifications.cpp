/*
 * Shows scheduled notifications through the desktop's notification service and passes taps back to
 * the application. The scheduler calls show() when an entry comes due; show() sends it over D-Bus
 * and falls back to the tray when the bus is down or the service refuses. An accepted notification
 * is remembered under the id the service gave it, and the service's later signals use that id to
 * find the tap or to forget it. Taps reach the application only after initialize() has set the
 * handler and connected those signals.
 */
#include "app/platform/desktop_notifications.h"

#include "app/core/base/app_log.h"
#include "app/core/base/signal_or_gone.h"
#include "app/platform/notification_scheduler.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace kestro::platform {

namespace {

const core::Logger desktopNotificationsLog("DesktopNotifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kNotificationsInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
constexpr int kNotificationExpiry = -1;  // the service's own

// The object path and interface are fixed; only the bus name varies, so it must match the one
// initialize() listens to.
QDBusMessage notificationCall(const QString& service, const QString& method) {
    return QDBusMessage::createMethodCall(service, kNotificationsPath, kNotificationsInterface,
                                          method);
}

}  // namespace

DesktopNotificationService::DesktopNotificationService(const QDBusConnection* bus,
                                                       QString serviceName, TrayMessage trayMessage,
                                                       Clock clock,
                                                       DesktopNotificationLimits limits,
                                                       QObject* parent)
    : QObject(parent),
      bus_(std::make_unique<QDBusConnection>(bus ? *bus : QDBusConnection::sessionBus())),
      serviceName_(std::move(serviceName)),
      trayMessage_(std::move(trayMessage)),
      limits_(limits),
      scheduler_(new NotificationScheduler(
          [this](const ScheduledNotification& notification) { show(notification); },
          std::move(clock), this)) {}

// Defined here because the header only forward-declares QDBusConnection, and the unique_ptr needs
// the full type to delete it.
DesktopNotificationService::~DesktopNotificationService() = default;

QCoro::Task<std::optional<bool>> DesktopNotificationService::initialize(TapHandler onTap) {
    // Each call replaces the handler, while the signals are not connected again once both are
    // heard.
    onTap_ = std::move(onTap);
    if (!listening_ && bus_->isConnected()) {
        // Naming the service makes the bus deliver only the signals its owner sends, so no
        // other client on the bus can fake a tap.
        const bool invoked = bus_->connect(serviceName_, kNotificationsPath,
                                           kNotificationsInterface, QStringLiteral("ActionInvoked"),
                                           this, SLOT(onActionInvoked(uint, QString)));
        const bool closed = bus_->connect(serviceName_, kNotificationsPath, kNotificationsInterface,
                                          QStringLiteral("NotificationClosed"), this,
                                          SLOT(onNotificationClosed(uint, uint)));
        listening_ = invoked && closed;
        if (!listening_) desktopNotificationsLog.warning(QStringLiteral("taps cannot be heard"));
    }
    // Scheduling works without the service too: the tray then shows what comes due.
    co_return true;
}

// Gives true or no answer, never false.
QCoro::Task<std::optional<bool>> DesktopNotificationService::notificationsEnabled() {
    // The desktop has no permission of its own: a service that answers shows notifications,
    // and a missing one is no answer (so no one is asked to allow what cannot be allowed).
    if (!bus_->isConnected()) co_return std::nullopt;
    QPointer<DesktopNotificationService> self(this);
    const QDBusMessage call = notificationCall(serviceName_, QStringLiteral("GetCapabilities"));
    // The call's own limit ends it with an error reply; the signal wait only backs that up.
    auto* watcher =
        new QDBusPendingCallWatcher(bus_->asyncCall(call, int(limits_.call.count())), this);
    if (!watcher->isFinished()) {
        auto waiting = core::signalOrGone(watcher, &QDBusPendingCallWatcher::finished,
                                          limits_.call + limits_.call);
        const auto finished = co_await waiting;
        // Checked before the watcher is touched, because the watcher is a child of the service and
        // is destroyed with it.
        if (!self) co_return std::nullopt;
        if (!finished) {
            watcher->deleteLater();
            co_return std::nullopt;
        }
    }
    const bool answered = !watcher->isError();
    watcher->deleteLater();
    if (!answered) co_return std::nullopt;
    co_return true;
}

QCoro::Task<bool> DesktopNotificationService::schedule(ScheduledNotification notification) {
    // Only an invalid time is refused. True means the entry was handed to the scheduler, not that
    // the desktop will show it.
    if (!notification.at.isValid()) co_return false;
    scheduler_->schedule(std::move(notification));
    co_return true;
}

QCoro::Task<> DesktopNotificationService::cancel(qint64 id) {
    // Sends nothing to the service, so this call does not close a notification already on the
    // screen.
    scheduler_->cancel(id);
    co_return;
}

QCoro::Task<std::optional<NotificationLaunchDetails>> DesktopNotificationService::launchDetails() {
    co_return NotificationLaunchDetails{};
}

QCoro::Task<bool> DesktopNotificationService::openSettings() {
    // The freedesktop interface names no settings page, and no desktop-neutral link to one
    // exists.
    desktopNotificationsLog.debug(QStringLiteral("no notification settings known on this desktop"));
    co_return false;
}

void DesktopNotificationService::show(const ScheduledNotification& notification) {
    if (!bus_->isConnected()) {
        showInTray(notification);
        return;
    }
    QDBusMessage call = notificationCall(serviceName_, QStringLiteral("Notify"));
    // Actions go as pairs of key and label: a title "Lunch" gives "default", "Lunch". The key is
    // what onActionInvoked compares with.
    const QStringList actions{kDefaultAction, notification.title};
    // The types form the D-Bus signature of Notify, so the 0 must be a uint and the expiry an int.
    // The 0 means that no earlier notification is replaced.
    call << QCoreApplication::applicationName() << uint(0) << QString() << notification.title
         << notification.body << actions << QVariantMap() << kNotificationExpiry;
    auto* watcher =
        new QDBusPendingCallWatcher(bus_->asyncCall(call, int(limits_.call.count())), this);
    // The tap and the notification are copied into the handler, since the reply comes after show()
    // has returned and its reference may no longer be valid.
    const NotificationTap tap{notification.id, notification.payload};
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, tap, notification](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusPendingReply<uint> reply = *done;
                // Also true for a time-out and for a reply that carries no uint, so those go to
                // the tray as well.
                if (reply.isError()) {
                    desktopNotificationsLog.debug(
                        QStringLiteral("the notification service refused notification %1: %2")
                            .arg(tap.id)
                            .arg(reply.error().name()));
                    showInTray(notification);
                    return;
                }
                // If the service answers 17 for our notification 5, shown_[17] holds id 5 and its
                // payload, and a default action on 17 calls the handler with them.
                shown_.insert(reply.value(), tap);
            });
}

void DesktopNotificationService::showInTray(const ScheduledNotification& notification) const {
    if (trayMessage_) {
        trayMessage_(notification.title, notification.body);
        return;
    }
    desktopNotificationsLog.debug(
        QStringLiteral("notification %1 has nowhere to show").arg(notification.id));
}

void DesktopNotificationService::onActionInvoked(uint serverId, const QString& actionKey) {
    if (actionKey != kDefaultAction) return;
    const auto found = shown_.constFind(serverId);
    if (found == shown_.constEnd()) return;  // another program's notification
    // Copied out first, because the handler may run code that changes shown_ and invalidates the
    // iterator. The entry stays until the service reports the notification closed.
    const NotificationTap tap = *found;
    if (onTap_) onTap_(tap);
}

void DesktopNotificationService::onNotificationClosed(uint serverId, uint) {
    // Keeps the table from growing and stops a reused service id from leading to an old payload.
    // Unknown ids are ignored.
    shown_.remove(serverId);
}

}  // namespace kestro::platform
