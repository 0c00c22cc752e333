/*
 * Builds a desktop notification call for the session bus and sends it without waiting for the
 * answer. One fallback closure, a tray message or else a log line, covers both ways of failing: no
 * bus connection, found at once, and an error reply or timeout, found later by the call watcher.
 */
#include "host/system/user_notifier.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QVariantMap>

namespace kestro::host {

namespace {
Q_LOGGING_CATEGORY(lcNotify, "kestro.host.notify")

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr int kCallLimitMs = 3000;
constexpr int kDefaultExpiry = -1;
}  // namespace

DesktopNotifier::DesktopNotifier(TrayMessage trayMessage) : trayMessage_(std::move(trayMessage)) {}

void DesktopNotifier::notify(const QString& identifier, const QString& title, const QString& body) {
    // Holds copies, so a late error can still be shown after the notifier and the caller's strings
    // are gone. Only the log line uses the identifier.
    const auto fallback = [tray = trayMessage_, identifier, title, body] {
        if (tray) {
            tray(title, body);
        } else {
            qCInfo(lcNotify).noquote() << "notice" << identifier << ":" << title << "-" << body;
        }
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fallback();
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kService), QStringLiteral("Notify"));
    // Replace id 0 asks for a new notification, and expiry -1 leaves the display time to the
    // server.
    call << QCoreApplication::applicationName() << uint(0) << QString() << title << body
         << QStringList() << QVariantMap() << kDefaultExpiry;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallLimitMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallback](QDBusPendingCallWatcher* done) {
                         if (done->isError()) fallback();
                         done->deleteLater();
                     });
}

}  // namespace kestro::host
