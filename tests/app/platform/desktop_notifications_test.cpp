/*
 * Checks that notifications are delivered when due, that a click on one comes back with its
 * payload, and that the tray takes over when no service answers. The scheduler tests need no bus:
 * one moves a clock of its own and the other lets the event loop run. The remaining tests put a
 * fake service and the adapter on two connections to the session bus, both in this process, so
 * calls, replies and signals move only while the event loop is turned by runTask, a signal spy or
 * waitFor. Without a session bus these tests are skipped.
 */
#include "app/platform/desktop_notifications.h"

#include "app/platform/notification_scheduler.h"
#include "tests/app/platform/fake_notification_server.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace kestro::platform {
namespace {

using kestro::testing::FakeNotificationServer;

constexpr int kDbusWaitMs = 5000;
// A fixed start for the hand-moved clock, so the result does not depend on when the test runs.
const QDateTime kSchedulerStart = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

TEST(NotificationScheduler, DeliversEachNotificationAtItsInstantSoonestFirst) {
    QDateTime now = kSchedulerStart;
    QList<qint64> delivered;
    NotificationScheduler scheduler([&](const ScheduledNotification& n) { delivered.append(n.id); },
                                    [&] { return now; });
    scheduler.schedule({1, "a", "", "", now.addSecs(40)});
    scheduler.schedule({2, "b", "", "", now.addSecs(35)});
    scheduler.schedule({3, "c", "", "", now.addDays(3)});
    // Scheduling a known id moves it: 1 goes from 40 s to 45 s. With 3 cancelled, what is left is
    // 2 at 35 s and 1 at 45 s.
    scheduler.schedule({1, "a again", "", "", now.addSecs(45)});  // replaces the first
    scheduler.cancel(3);
    ASSERT_EQ(scheduler.pending().size(), 2);
    EXPECT_EQ(scheduler.pending().front().id, 2);

    // At 36 s only 2 is due. Ten seconds later, at 46 s, 1 is due as well, and it must arrive
    // once, not again for its replaced instant of 40 s.
    now = now.addSecs(36);
    scheduler.deliverDue();
    EXPECT_EQ(delivered, QList<qint64>{2});
    now = now.addSecs(10);
    scheduler.deliverDue();
    EXPECT_EQ(delivered, (QList<qint64>{2, 1}));
    EXPECT_TRUE(scheduler.pending().isEmpty());
}

TEST(NotificationScheduler, APassedInstantIsDeliveredOnTheNextTurnOfTheLoop) {
    QList<qint64> delivered;
    // No clock is passed here, so the scheduler goes by real time.
    NotificationScheduler scheduler(
        [&](const ScheduledNotification& n) { delivered.append(n.id); });
    scheduler.schedule({9, "late", "", "", QDateTime::currentDateTimeUtc().addSecs(-5)});
    // schedule() must not call the delivery function itself, even for an instant 5 s in the past;
    // the callback waits for the event loop.
    EXPECT_TRUE(delivered.isEmpty());
    QElapsedTimer waited;
    waited.start();
    while (delivered.isEmpty() && waited.elapsed() < kDbusWaitMs) QTest::qWait(10);
    EXPECT_EQ(delivered, QList<qint64>{9});
}

// A fake notification service under a name of its own on the test session bus, and the
// adapter on another connection, as the program and the desktop are.
class DesktopNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        serviceBus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kServiceLink);
        clientBus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kClientLink);
        if (!serviceBus_.isConnected() || !clientBus_.isConnected()) {
            // Skipping ends SetUp here, but TearDown still runs, which is why it asks whether the
            // service's connection is open.
            GTEST_SKIP() << "no session bus (run the tests inside dbus-run-session)";
        }
        // The process id keeps test runs that share one bus from claiming the same name.
        serviceName_ = QStringLiteral("org.kestro.test.Notifications.p%1")
                           .arg(QCoreApplication::applicationPid());
        // The object is registered before the name, so whoever finds the name also finds the
        // object behind it. Exporting the signals lets a plain emit on server_ go out on the bus.
        ASSERT_TRUE(serviceBus_.registerObject(
            QStringLiteral("/org/freedesktop/Notifications"), &server_,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(serviceBus_.registerService(serviceName_));
    }
    void TearDown() override {
        if (serviceBus_.isConnected()) {
            serviceBus_.unregisterService(serviceName_);
            serviceBus_.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        }
        // connectToBus returns the existing connection when a name is already in use, so both are
        // dropped to give the next test new ones.
        QDBusConnection::disconnectFromBus(kServiceLink);
        QDBusConnection::disconnectFromBus(kClientLink);
    }

    // The service gets a pointer to clientBus_, so it must not outlive the fixture. The call limit
    // of 3 s lies below the 5 s the tests wait, which leaves time for the fallback to the tray
    // after a call that gets no answer.
    std::unique_ptr<DesktopNotificationService> adapter(QString serviceName = {}) {
        DesktopNotificationLimits limits;
        limits.call = std::chrono::seconds(3);
        return std::make_unique<DesktopNotificationService>(
            &clientBus_, serviceName.isEmpty() ? serviceName_ : serviceName,
            [this](const QString& title, const QString& body) {
                trayMessages_.append(title + QLatin1Char('|') + body);
            },
            DesktopNotificationService::Clock{}, limits);
    }

    // Sends the service's ActionInvoked signal from `bus`.
    static void sendActionInvoked(QDBusConnection bus, uint id, const QString& action) {
        // A signal message carries its path, interface and name; the bus itself adds the sender,
        // so the same content sent from two connections differs only there.
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        signal << id << action;
        bus.send(signal);
    }

    // The condition runs at least twice, once to leave the loop and once for the result, so it
    // must bear being repeated. qWait turns the event loop between tries.
    static bool waitFor(const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < kDbusWaitMs) QTest::qWait(10);
        return done();
    }

    static inline const QString kServiceLink = QStringLiteral("kestro-test-notify-service");
    static inline const QString kClientLink = QStringLiteral("kestro-test-notify-client");
    // QDBusConnection has no default constructor; an empty name gives a handle that is not
    // connected until SetUp replaces it.
    QDBusConnection serviceBus_{QString()};
    QDBusConnection clientBus_{QString()};
    QString serviceName_;
    FakeNotificationServer server_;
    QStringList trayMessages_;
};

TEST_F(DesktopNotificationsTest, ShowsADueNotificationAndReportsItsTapWithThePayload) {
    auto service = adapter();
    QList<NotificationTap> taps;
    const auto initialised = kestro::testing::runTask(
        service->initialize([&](NotificationTap tap) { taps.append(tap); }));
    ASSERT_TRUE(initialised);
    // The outer optional says whether the task finished, the inner one what the service answered.
    EXPECT_EQ(*initialised, std::optional<bool>(true));
    const auto enabled = kestro::testing::runTask(service->notificationsEnabled());
    ASSERT_TRUE(enabled);
    EXPECT_EQ(*enabled, std::optional<bool>(true));

    QSignalSpy notified(&server_, &FakeNotificationServer::notified);
    const auto scheduled = kestro::testing::runTask(service->schedule(
        {5, QStringLiteral("Offer"), QStringLiteral("Half price"),
         QStringLiteral("https://127.0.0.1/offer"), QDateTime::currentDateTimeUtc()}));
    ASSERT_TRUE(scheduled);
    EXPECT_TRUE(*scheduled);
    ASSERT_TRUE(notified.wait(kDbusWaitMs));
    ASSERT_EQ(server_.shown.size(), 1);
    EXPECT_EQ(server_.shown[0].summary, QStringLiteral("Offer"));
    EXPECT_EQ(server_.shown[0].body, QStringLiteral("Half price"));
    // In the desktop notification protocol the "default" action stands for a click on the
    // notification itself.
    EXPECT_TRUE(server_.shown[0].actions.contains(QStringLiteral("default")));

    // The reply with the service's id may come after the Notify call was seen.
    const uint shownId = server_.shown[0].id;
    emit server_.ActionInvoked(shownId + 100, QStringLiteral("default"));  // not ours
    // The signal is sent again on each try until the adapter knows the id. An extra one may follow
    // the first tap, so the checks below read the front of the list and not its size.
    ASSERT_TRUE(waitFor([&] {
        emit server_.ActionInvoked(shownId, QStringLiteral("default"));
        return !taps.isEmpty();
    }));
    // The tap carries the caller's id, 5, and not the one the server gave out, 7.
    EXPECT_EQ(taps.front().id, 5);
    EXPECT_EQ(taps.front().payload, QStringLiteral("https://127.0.0.1/offer"));
    EXPECT_TRUE(trayMessages_.isEmpty());
}

TEST_F(DesktopNotificationsTest, IgnoresATapThatAnotherClientOfTheBusSends) {
    auto service = adapter();
    QList<NotificationTap> taps;
    kestro::testing::runTask(service->initialize([&](NotificationTap tap) { taps.append(tap); }));
    QSignalSpy notified(&server_, &FakeNotificationServer::notified);
    kestro::testing::runTask(
        service->schedule({6, "t", "b", "https://127.0.0.1/x", QDateTime::currentDateTimeUtc()}));
    ASSERT_TRUE(notified.wait(kDbusWaitMs));
    const uint shownId = server_.shown[0].id;

    QDBusConnection impostor =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("impostor"));
    ASSERT_TRUE(impostor.isConnected());
    sendActionInvoked(impostor, shownId, QStringLiteral("default"));
    // The impostor's signal went out before the real one; only the real one counts.
    sendActionInvoked(serviceBus_, shownId, QStringLiteral("default"));
    EXPECT_TRUE(waitFor([&] { return !taps.isEmpty(); }));
    EXPECT_EQ(taps.size(), 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
}

TEST_F(DesktopNotificationsTest,
       WithoutAServiceTheTrayShowsTheNotificationAndThePermissionIsUnknown) {
    auto service = adapter(QStringLiteral("org.kestro.test.NobodyHere"));
    kestro::testing::runTask(service->initialize([](NotificationTap) {}));
    const auto enabled = kestro::testing::runTask(service->notificationsEnabled());
    ASSERT_TRUE(enabled);
    // Empty means unknown, which callers can tell from a plain refusal.
    EXPECT_EQ(*enabled, std::nullopt);
    kestro::testing::runTask(service->schedule({8,
                                                QStringLiteral("Hello"),
                                                QStringLiteral("World"),
                                                {},
                                                QDateTime::currentDateTimeUtc()}));
    EXPECT_TRUE(waitFor([&] { return !trayMessages_.isEmpty(); }));
    EXPECT_EQ(trayMessages_, QStringList{QStringLiteral("Hello|World")});

    const auto launch = kestro::testing::runTask(service->launchDetails());
    ASSERT_TRUE(launch && *launch);
    EXPECT_FALSE((*launch)->launchedByNotification);
}

}  // namespace
}  // namespace kestro::platform
