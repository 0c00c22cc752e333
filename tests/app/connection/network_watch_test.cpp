/*
 * Drives the connectivity watch with hand-fed network kinds and checks when the public address is
 * read again. Time for the watch comes from a manual clock, while the lookup itself runs in real
 * time against a STUN responder on the loopback, so a test steps the clock and then spins the
 * event loop until the lookup settles. The fixture, the lookup's ports and the test body share one
 * world object, whose resolution counter is the main evidence of how many reads took place. The
 * lookup and the clock have to be installed before the first network event is sent.
 */
#include "app/connection/network_watch.h"

#include "app/platform/connectivity.h"
#include "app/service/public_ip.h"
#include "tests/app/connection/vpn_fixture.h"
#include "tests/support/manual_clock.h"
#include "testservice/stun_responder.h"

#include <QHostAddress>
#include <QWidget>

#include <gtest/gtest.h>

namespace kestro::connection::testing {
namespace {

using core::Json;
using std::chrono::milliseconds;

const QString kWatchAddress = QStringLiteral("198.51.100.23");

// Held by shared_ptr because the port lambdas keep it alive for as long as the lookup exists,
// while the test body changes it between steps.
struct WatchWorld {
    int resolutions = 0;  // each address resolution asks for the STUN servers once
    QString stunServer;
    QString firstStunServer;  // when set, the first resolution asks this one instead
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
};

// Addresses containing "country" get a country code with a trailing newline; the rest get an error
// object. No public address comes from here, so the one the tests expect has to come from the STUN
// responder.
QCoro::Task<Json> watchGet(QString address) {
    Json answer = address.contains(QStringLiteral("country"))
                      ? Json{{"data", "DE\n"}}
                      : Json{{"error", {{"reason", "none"}}}};
    co_return answer;
}

QCoro::Task<Json> watchIsp() {
    co_return Json{{"data", {{"status", "ok"}, {"isp", "Example Net"}}}};
}

QCoro::Task<QString> watchNoNative(service::StunServer, bool) { co_return QString(); }

// The lambdas share ownership of the world but hold the controller as a raw pointer, so the
// controller must outlive any lookup that still calls these ports. The connected state is read at
// call time, which lets a test connect after the lookup has been built.
service::PublicIpPorts watchPorts(std::shared_ptr<WatchWorld> world, VpnController* controller) {
    service::PublicIpPorts ports;
    ports.connected = [controller] { return controller->connected; };
    ports.nativeStun = &watchNoNative;
    ports.get = [](QString address, milliseconds) { return watchGet(address); };
    ports.ispLookup = [](Json) { return watchIsp(); };
    ports.setDetectedCountry = [](QString) {};
    ports.readMetaCache = [] { return std::optional<QString>(); };
    ports.writeMetaCache = [](QString) {};
    ports.mergeLogAttributes = [](const Json&) {};
    ports.report = [](const Json&) {};
    ports.remoteLogSwitches = [] { return Json::object(); };
    // Counting happens here because one resolution asks for the server list once. The string is a
    // JSON array with a single "address:port" entry.
    ports.configuredStunServers = [world]() -> std::optional<QString> {
        ++world->resolutions;
        // The counter has already been raised, so 1 means the first resolution. With
        // firstStunServer set, resolution 1 asks that server and resolution 2 onwards asks
        // stunServer; with it empty, stunServer is used from the start.
        const bool first = world->resolutions == 1 && !world->firstStunServer.isEmpty();
        return QStringLiteral("[\"%1\"]").arg(first ? world->firstStunServer : world->stunServer);
    };
    // Address age is measured against this fixed time and not against the manual clock. Advancing
    // the clock fires timers but does not make a known address older.
    ports.now = [world] { return world->now; };
    return ports;
}

// The watch on a manual clock, with the public address read over a loopback STUN responder.
class NetworkWatchTest : public VpnTest {
protected:
    void SetUp() override {
        VpnTest::SetUp();
        // The responder has to listen before its port is read for the server address below.
        ASSERT_TRUE(stun.listen());
        stun.setMappedAddress(QHostAddress(kWatchAddress), 50000);
        world->stunServer = QStringLiteral("127.0.0.1:%1").arg(stun.port());
        service::PublicIpLimits limits;
        // The lookup's own waits pass in real time, so they are cut to milliseconds: one retry
        // after 10 ms and short STUN attempts.
        limits.retryDelays = {milliseconds(10)};
        limits.stun.attemptBase = milliseconds(200);
        limits.stun.retryBase = milliseconds(10);
        lookup =
            std::make_shared<service::PublicIpLookup>(watchPorts(world, controller.get()), limits);
        // Both the current lookup and the watch's clock are set through global functions, so each
        // test installs its own pair here before it sends events.
        service::PublicIpLookup::setCurrent(lookup);
        setNetworkWatchClock(clock);
    }

    // Moves the clock on and lets the resolutions it started finish.
    void advanceAndSettle(milliseconds step) {
        clock->advance(step);
        // A refresh that is still pending after the step, as after 1900 ms of a 2 s wait, keeps
        // this loop running to its 5 s limit. That costs real time but does not fail the test.
        spinUntil([&] { return !controller->pendingIpRefresh; }, std::chrono::seconds(5));
        // The condition is never true, so this simply runs the event loop for 20 ms. It gives work
        // not covered by pendingIpRefresh, such as a recheck that has just fired, a chance to
        // start.
        spinUntil([] { return false; }, milliseconds(20));
    }

    // Makes the address fresh by stamping it with the world's time. As that time stands still, it
    // stays fresh by age however far the clock is advanced; a network change can still cause a
    // read.
    void knownAddress() {
        lookup->facts().publicIp = kWatchAddress;
        lookup->facts().ipAt = world->now;
    }

    testservice::StunResponder stun;
    std::shared_ptr<WatchWorld> world = std::make_shared<WatchWorld>();
    std::shared_ptr<service::PublicIpLookup> lookup;
    std::shared_ptr<kestro::testing::ManualClock> clock =
        std::make_shared<kestro::testing::ManualClock>();
};

TEST(ConnectivityKeyTest, NamesTheWiredAndWirelessKindsInOrder) {
    // The key holds the kinds in alphabetical order whatever order they arrive in, so a reordered
    // report does not look like a change. Kinds such as "vpn", "bluetooth" and "none" are dropped:
    // {"wifi", "vpn"} gives "wifi", and a list of nothing else gives an empty key.
    const std::vector<std::pair<QStringList, QString>> cases = {
        {{"wifi"}, "wifi"},
        {{"wifi", "ethernet"}, "ethernet+wifi"},
        {{"ethernet", "wifi"}, "ethernet+wifi"},
        {{"mobile", "wifi", "ethernet"}, "ethernet+mobile+wifi"},
        {{"wifi", "vpn"}, "wifi"},
        {{"vpn", "bluetooth", "other"}, ""},
        {{"none"}, ""},
        {{}, ""},
    };
    for (const auto& [kinds, key] : cases) {
        EXPECT_EQ(connectivityKey(kinds), key) << kinds.join(QLatin1Char(',')).toStdString();
    }
}

TEST_F(NetworkWatchTest, FirstNetworkReadsAStaleAddressAfterTwoSecondsWithoutTheStopwatch) {
    // Neither "none" nor an empty list counts as a first network, so the wifi event below is still
    // treated as the first.
    onConnectivityChanged(*controller, {QStringLiteral("none")});
    EXPECT_FALSE(controller->connectivitySeen);
    onConnectivityChanged(*controller, {});
    EXPECT_FALSE(controller->connectivitySeen);

    onConnectivityChanged(*controller, {QStringLiteral("wifi")});
    EXPECT_TRUE(controller->connectivitySeen);
    EXPECT_EQ(controller->lastConnectivityKey, QStringLiteral("wifi"));
    // The first network is not a change from another one, so no change mark is set, although a
    // refresh is scheduled because no address is known yet.
    EXPECT_FALSE(lookup->facts().ipChangeMark);
    ASSERT_TRUE(controller->pendingIpRefresh);
    // 1900 ms is just short of the 2 s delay and reads nothing; the further 100 ms reach 2000 ms
    // and start the one read.
    advanceAndSettle(milliseconds(1900));
    EXPECT_EQ(world->resolutions, 0);
    advanceAndSettle(milliseconds(100));
    EXPECT_EQ(world->resolutions, 1);
    EXPECT_EQ(lookup->facts().publicIp, kWatchAddress);
    EXPECT_FALSE(controller->pendingIpRefresh);
}

TEST_F(NetworkWatchTest, FirstNetworkWithAFreshAddressReadsNothing) {
    knownAddress();
    onConnectivityChanged(*controller, {QStringLiteral("ethernet")});
    EXPECT_FALSE(controller->pendingIpRefresh);
    // 20 s lies beyond both the 2 s refresh and the 12 s recheck, so a timer set by mistake would
    // show up in the counter.
    advanceAndSettle(std::chrono::seconds(20));
    EXPECT_EQ(world->resolutions, 0);
}

TEST_F(NetworkWatchTest, ChangeOfKindRestartsTheStopwatchAndRereadsAfterTwoAndTwelveSeconds) {
    knownAddress();
    onConnectivityChanged(*controller, {QStringLiteral("wifi")});
    onConnectivityChanged(*controller, {QStringLiteral("ethernet")});
    EXPECT_EQ(controller->lastConnectivityKey, QStringLiteral("ethernet"));
    // A change of kind records the time and the address held at that moment, so a later read can
    // be compared with the address from before the change.
    ASSERT_TRUE(lookup->facts().ipChangeMark);
    EXPECT_EQ(*lookup->facts().ipChangeMark, world->now);
    EXPECT_EQ(lookup->facts().ipAtChangeMark, kWatchAddress);
    EXPECT_TRUE(lookup->facts().ipRecheckTimerActive);

    // A loss of network in between changes nothing; another change meanwhile adds no refresh.
    onConnectivityChanged(*controller, {QStringLiteral("none")});
    // The stored key was still "ethernet" after the loss, so this event is no change of kind and
    // the 12 s recheck goes on from the original change.
    onConnectivityChanged(*controller, {QStringLiteral("ethernet")});
    // Counted from the change: the refresh reads at 2 s, nothing more happens by 11 s, and at 12 s
    // the recheck fires. The address was fresh by age, so it is the change that makes the read at
    // 2 s necessary.
    advanceAndSettle(std::chrono::seconds(2));
    EXPECT_EQ(world->resolutions, 1);
    advanceAndSettle(std::chrono::seconds(9));
    EXPECT_EQ(world->resolutions, 1);
    EXPECT_TRUE(lookup->facts().ipRecheckTimerActive);
    advanceAndSettle(std::chrono::seconds(1));
    EXPECT_FALSE(lookup->facts().ipRecheckTimerActive);
    // The timer flag is cleared before the second read is sure to have started, hence the wait on
    // the counter.
    EXPECT_TRUE(spinUntil([&] { return world->resolutions == 2; }));
}

TEST_F(NetworkWatchTest, TheSameKindAgainSetsNoRecheckTimer) {
    knownAddress();
    onConnectivityChanged(*controller, {QStringLiteral("wifi")});
    // "vpn" is dropped from the key, so this is "wifi" again. The repeated event still sets the
    // change mark and causes the single 2 s read, but only a different key starts the 12 s
    // recheck.
    onConnectivityChanged(*controller, {QStringLiteral("wifi"), QStringLiteral("vpn")});
    EXPECT_TRUE(lookup->facts().ipChangeMark);
    EXPECT_FALSE(lookup->facts().ipRecheckTimerActive);
    advanceAndSettle(std::chrono::seconds(20));
    EXPECT_EQ(world->resolutions, 1);
}

TEST_F(NetworkWatchTest, ANewChangeOfKindReplacesThePendingRecheck) {
    knownAddress();
    onConnectivityChanged(*controller, {QStringLiteral("wifi")});
    onConnectivityChanged(*controller, {QStringLiteral("ethernet")});
    advanceAndSettle(std::chrono::seconds(6));
    EXPECT_EQ(world->resolutions, 1);
    // The first change had its recheck due at 12 s. This second change comes at 6 s and moves
    // things to a refresh at 8 s and a recheck at 18 s: the counter is 2 at 12 s with the timer
    // still active, and reaches 3 at 18 s.
    onConnectivityChanged(*controller, {QStringLiteral("mobile")});
    advanceAndSettle(std::chrono::seconds(6));  // the first timer's time: replaced
    EXPECT_EQ(world->resolutions, 2);           // only the second change's 2 s refresh
    EXPECT_TRUE(lookup->facts().ipRecheckTimerActive);
    advanceAndSettle(std::chrono::seconds(6));
    EXPECT_FALSE(lookup->facts().ipRecheckTimerActive);
    EXPECT_TRUE(spinUntil([&] { return world->resolutions == 3; }));
}

TEST_F(NetworkWatchTest, WhileConnectedOnlyTheStopwatchRestarts) {
    // With an unknown address the first wifi event would leave a refresh sleeping, and the check
    // for zero pending sleeps at the end would no longer speak for the connected case alone.
    knownAddress();
    onConnectivityChanged(*controller, {QStringLiteral("wifi")});
    setConnected(*controller, true);
    onConnectivityChanged(*controller, {QStringLiteral("ethernet")});
    EXPECT_TRUE(lookup->facts().ipChangeMark);
    EXPECT_FALSE(lookup->facts().ipRecheckTimerActive);
    EXPECT_FALSE(controller->pendingIpRefresh);
    EXPECT_EQ(clock->pendingSleeps(), 0u);
}

TEST_F(NetworkWatchTest, TheRecheckTimerHoldsBackTheHomeScreensRefresh) {
    onConnectivityChanged(*controller, {QStringLiteral("wifi")});
    advanceAndSettle(std::chrono::seconds(2));
    ASSERT_EQ(world->resolutions, 1);
    onConnectivityChanged(*controller, {QStringLiteral("mobile")});
    // The change to mobile has started the recheck timer, so this call finishes without a lookup
    // and the counter stays at 1. The read is left to the timers of the change.
    ASSERT_TRUE(runTask(refreshIpUnlessRecheckPending(*controller)));
    EXPECT_EQ(world->resolutions, 1);
    advanceAndSettle(std::chrono::seconds(12));
    EXPECT_FALSE(lookup->facts().ipRecheckTimerActive);
}

TEST_F(NetworkWatchTest, TheHomeScreensRefreshTriesAgainWhenTheFirstLookupFindsNothing) {
    testservice::StunResponder silent;
    silent.setMode(testservice::StunMode::Silent);
    ASSERT_TRUE(silent.listen());
    // The silent server listens but sends no answer, so resolution 1 finds nothing and resolution
    // 2 goes to the fixture's responder. The manual clock is not advanced, so the second try must
    // not depend on it.
    world->firstStunServer = QStringLiteral("127.0.0.1:%1").arg(silent.port());
    ASSERT_TRUE(lookup->publicIpNeedsRefresh());

    ASSERT_TRUE(runTask(refreshIpUnlessRecheckPending(*controller)));
    EXPECT_EQ(world->resolutions, 2);
    EXPECT_EQ(lookup->facts().publicIp, kWatchAddress);
}

// The wait for the address facts that the node choice and the nodes page use tries again the
// same way.
TEST_F(NetworkWatchTest, TheWaitForTheAddressTriesAgainWhenTheFirstLookupFindsNothing) {
    testservice::StunResponder silent;
    silent.setMode(testservice::StunMode::Silent);
    ASSERT_TRUE(silent.listen());
    world->firstStunServer = QStringLiteral("127.0.0.1:%1").arg(silent.port());
    ASSERT_TRUE(lookup->publicIpNeedsRefresh());

    // This test sends no network event and leaves the clock alone, so the lookup and its second
    // try are started by the wait itself.
    ASSERT_TRUE(runTask(awaitVpnControllerTasks(*controller, std::chrono::seconds(20))));
    EXPECT_EQ(world->resolutions, 2);
    EXPECT_EQ(lookup->facts().publicIp, kWatchAddress);
}

TEST_F(NetworkWatchTest, TheSystemsChangesReachTheControllerWhileTheOwnerLives) {
    auto network = std::make_shared<platform::FakeConnectivity>();
    platform::setConnectivity(network);
    auto owner = std::make_unique<QObject>();
    // Starting the watch takes in the current network at once, and the fake starts out on wifi.
    // That counts as the first network, so no change mark is set until setKinds reports ethernet.
    watchConnectivity(*controller, owner.get());
    EXPECT_TRUE(controller->connectivitySeen);  // the network at hand
    EXPECT_EQ(controller->lastConnectivityKey, QStringLiteral("wifi"));
    EXPECT_FALSE(lookup->facts().ipChangeMark);
    network->setKinds({QStringLiteral("ethernet")});
    EXPECT_TRUE(lookup->facts().ipChangeMark);
    EXPECT_TRUE(controller->connectivitySeen);
    EXPECT_EQ(controller->lastConnectivityKey, QStringLiteral("ethernet"));
    // The owner's life bounds the subscription: the change to wifi after this point must leave the
    // stored key at "ethernet".
    owner.reset();
    network->setKinds({QStringLiteral("wifi")});
    EXPECT_EQ(controller->lastConnectivityKey, QStringLiteral("ethernet"));
    // The change to ethernet started timers of up to 12 s; they run out here while the fixture is
    // still whole. The fake is then uninstalled so that it does not stay in place for later tests.
    advanceAndSettle(std::chrono::seconds(12));
    platform::setConnectivity(nullptr);
}

}  // namespace
}  // namespace kestro::connection::testing
