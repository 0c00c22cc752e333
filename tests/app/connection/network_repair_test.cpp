/*
 * Runs the network repair from start to finish against a scripted server, a fake VPN host and a
 * real router, and checks the commands sent, the pings made and the dialogs left on screen.
 * RepairWorld decides how pings are answered and is shared between the test and the discovery
 * ports, so a test can change the server while a repair is running. The tunnel's state is played
 * by handlers on the fake host. Discovery, the host choice and the controller are registered
 * globally in SetUp, so that has to happen before a repair starts.
 */
#include "app/connection/network_repair.h"

#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/service/host_discovery.h"
#include "app/service/host_state.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/dialog_overlay.h"
#include "tests/app/connection/vpn_fixture.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace kestro::connection::testing {
namespace {

using core::Json;
using std::chrono::milliseconds;

// Serves as the chosen host; repairPing answers without contacting it.
const QString kRepairHost = QStringLiteral("https://127.0.0.1:9");

// The host pings: answered, or refused like a server that is not there.
struct RepairWorld {
    bool refusing = false;
    // Raised as a ping starts, so refused and unfinished pings count too.
    int pings = 0;
    // Runs inside the ping, before its answer, which lets a test act in the middle of a repair.
    std::function<void()> onPing;
};

// Takes the shared pointer by value, so the world outlives the wait even if the caller lets go of
// it. The count rises before onPing runs, so the callback sees the number of its own ping.
// refusing is read after the wait, so a change made in onPing already affects this answer.
QCoro::Task<service::ApiOutcome<Json>> repairPing(std::shared_ptr<RepairWorld> world) {
    ++world->pings;
    if (world->onPing) world->onPing();
    co_await core::sleepFor(milliseconds(1));
    if (!world->refusing) co_return service::ApiOutcome<Json>{Json{{"mark", "m"}}};
    co_return service::ApiOutcome<Json>{service::apiExceptionFromError(
        Json{{"raw", "refused"}, {"reason", "refused"}, {"error_code", "7400"}})};
}

QCoro::Task<QStringList> repairNoPage() { co_return QStringList(); }
QCoro::Task<Json> repairReport() { co_return Json{{"data", {{"status", "ok"}}}}; }
QCoro::Task<bool> repairSave() { co_return true; }
QCoro::Task<std::optional<Json>> repairNothingStored() { co_return std::nullopt; }

// Leaves discovery no other source of hosts: the page is empty, nothing is stored and no host is
// pinned. The outcome thus depends on the scripted pings.
service::DiscoveryPorts repairDiscoveryPorts(std::shared_ptr<RepairWorld> world) {
    service::DiscoveryPorts ports;
    ports.ping = [world](QString, milliseconds) { return repairPing(world); };
    ports.fetchPage = [](QString, std::optional<milliseconds>) { return repairNoPage(); };
    ports.postReport = [](Json) { return repairReport(); };
    ports.saveList = [](QString, QStringList) { return repairSave(); };
    ports.readList = [](QString) { return repairNothingStored(); };
    ports.legacyList = [](QString) -> std::optional<QStringList> { return std::nullopt; };
    ports.pinnedHost = [] { return QString(); };
    ports.channel = [] { return QStringLiteral("seo"); };
    ports.vpnConnected = [] { return false; };
    ports.pingCountry = [](QString) {};
    ports.userToken = [] { return QString(); };
    ports.failedAdUnits = [] { return QStringList(); };
    ports.report = [](const Json&) {};
    ports.now = [] { return QDateTime::currentDateTimeUtc(); };
    return ports;
}

// A router over a page, scripted host pings and the fake VPN host.
class NetworkRepairTest : public VpnTest {
protected:
    void SetUp() override {
        VpnTest::SetUp();
        service::DiscoveryLimits limits;
        // Short limits keep a failing search quick, yet leave ample room for a ping that takes
        // about 1 ms.
        limits.probe = milliseconds(200);
        limits.group = milliseconds(200);
        limits.savedHostRecheck = milliseconds(200);
        service::HostDiscovery::setCurrent(
            std::make_shared<service::HostDiscovery>(repairDiscoveryPorts(world), limits));
        // The repair starts from a chosen host that counts as valid, so a failure has to come from
        // the pings.
        service::setChosenHost(kRepairHost);
        service::setValidHost(true);
        // Shortens the pause so that the repeated checks of a refusing host do not slow the tests.
        repairTimings().pause = milliseconds(1);
        // The tunnel reports being down unless a test calls tunnelUp(), which replaces this
        // answer.
        host.reply(QStringLiteral("get_status"), false);
        page = new QWidget(&screen);
        // The repair finds the controller the application registered.
        core::services().registerInstance(std::move(controller));
        // The fixture's own controller pointer is empty after the move, so tests reach the
        // controller through this non-owning one.
        vpn = core::services().find<VpnController>();
    }

    // The tunnel is up until "off", and comes up again on "on".
    void tunnelUp() {
        setConnected(*vpn, true);
        // Shared by the three handlers, which outlive this call. "off" and "on" change it and
        // get_status reports it, so the fake host agrees with the commands it received. Each call
        // starts with a new flag set to true.
        auto up = std::make_shared<bool>(true);
        host.on(QStringLiteral("off"), [up](const auto&, const engine::MethodReply& r) {
            *up = false;
            r.success();
        });
        host.on(QStringLiteral("on"), [up](const auto&, const engine::MethodReply& r) {
            *up = true;
            r.success(QStringLiteral("0"));
        });
        host.on(QStringLiteral("get_status"),
                [up](const auto&, const engine::MethodReply& r) { r.success(*up); });
    }

    // Status queries are left out, so the first and last names are commands that change something.
    [[nodiscard]] QStringList methods() const {
        QStringList names;
        for (const auto& call : host.calls) {
            if (call.method != QLatin1String("get_status")) names << call.method;
        }
        return names;
    }

    // The titles of the dialogs standing on the router, the loading dialog left out.
    [[nodiscard]] QStringList dialogTitles() const {
        QStringList titles;
        // Collects the text of every label in a dialog, not the title alone, so tests look for a
        // title with contains() and do not compare the whole list. Overlays without a route are
        // passed over.
        for (auto* overlay : screen.findChildren<ui_kit::DialogOverlay*>()) {
            auto* dialog = qobject_cast<ui_kit::AppDialog*>(overlay->dialog());
            if (!dialog || !overlay->route() || dialog->inherits("kestro::ui_kit::LoadingDialog"))
                continue;
            for (auto* label : dialog->findChildren<QLabel*>()) titles << label->text();
        }
        return titles;
    }

    // The asking dialog's title: the first of its two keys that has a text.
    static QString askingTitle() {
        return core::Translator::instance().translateFirstOf(
            {QStringLiteral("repair_network_title"), QStringLiteral("repair_network")});
    }

    static QString text(const char* key) {
        return core::Translator::instance().translate(QString::fromLatin1(key));
    }

    std::shared_ptr<RepairWorld> world = std::make_shared<RepairWorld>();
    QWidget screen;
    core::AppRouter* router = new core::AppRouter(&screen, &screen);
    // Becomes null when the widget is deleted, so a test can close the page during a repair
    // without leaving a dangling pointer.
    QPointer<QWidget> page;
    VpnController* vpn = nullptr;
};

// The order matters at both ends: the tunnel goes down before the reset, and comes up once, after
// token, hive and routing have been pushed. The order of those three is left open.
TEST_F(NetworkRepairTest, ConnectedTunnelIsSwitchedOffResetPushedAndSwitchedOnAgain) {
    tunnelUp();
    const auto repaired = runTask(repairNetwork(page));
    ASSERT_TRUE(repaired.has_value());
    EXPECT_TRUE(*repaired);
    EXPECT_TRUE(vpn->connected);
    const QStringList calls = methods();
    // Fatal, because last() below needs a list that is not empty.
    ASSERT_GE(calls.size(), 5);
    EXPECT_EQ(calls.mid(0, 2), (QStringList{"off", "repair_network"}));
    EXPECT_TRUE(calls.contains(QStringLiteral("set_token")));
    EXPECT_TRUE(calls.contains(QStringLiteral("set_hive")));
    EXPECT_TRUE(calls.contains(QStringLiteral("set_force_routing")));
    EXPECT_EQ(calls.last(), QStringLiteral("on"));
    EXPECT_EQ(calls.count(QStringLiteral("on")), 1);
    // One answered ping is enough; the repair does not go on checking.
    EXPECT_EQ(world->pings, 1);
    // Waits, because the dialog may appear after the repair has returned its result.
    EXPECT_TRUE(
        spinUntil([&] { return dialogTitles().contains(text("repair_network_success_title")); }));
}

TEST_F(NetworkRepairTest, PacketTunnelModeSendsNoResetButStillReconnects) {
    // Set before the repair starts, since it decides whether the reset command is sent.
    setPacketTunnelAvailable(true);
    tunnelUp();
    ASSERT_EQ(runTask(repairNetwork(page)), std::optional<bool>(true));
    const QStringList calls = methods();
    EXPECT_FALSE(calls.contains(QStringLiteral("repair_network")));
    EXPECT_EQ(calls.first(), QStringLiteral("off"));
    EXPECT_EQ(calls.last(), QStringLiteral("on"));
}

TEST_F(NetworkRepairTest, AHostThatStaysAwayLeavesTheTunnelOffAndOnlyALoudRepairSaysSo) {
    // The quiet round has to come first: the failure dialog of the loud round stays on the screen,
    // and a quiet check after it would find that one.
    for (const bool quiet : {true, false}) {
        SCOPED_TRACE(quiet);
        // Calls and pings add up across rounds, so both are cleared before the tunnel is brought
        // up again.
        host.calls.clear();
        world->pings = 0;
        world->refusing = true;
        tunnelUp();
        // Allows more time than the other tests, since the checks and then discovery all have to
        // fail first.
        ASSERT_EQ(runTask(repairNetwork(page, quiet), std::chrono::seconds(20)),
                  std::optional<bool>(false));
        EXPECT_FALSE(vpn->connected);
        EXPECT_FALSE(methods().contains(QStringLiteral("on")));
        EXPECT_GE(world->pings, 10);  // ten checks, then discovery's own
        // The condition never holds, so this simply runs the event loop for 50 ms and gives a late
        // dialog the chance to appear.
        spinUntil([] { return false; }, milliseconds(50));
        EXPECT_EQ(dialogTitles().contains(text("repair_network_fail_title")), !quiet);
    }
}

TEST_F(NetworkRepairTest, APageClosedDuringTheChecksEndsTheRepairWithoutADialog) {
    world->refusing = true;
    // Deletes the page inside the second ping, while the repair is waiting for the answer. The
    // repair must then end with false: no third check, no search by discovery and no dialog on the
    // missing page.
    world->onPing = [this] {
        if (world->pings == 2) delete page.data();
    };
    ASSERT_EQ(runTask(repairNetwork(page)), std::optional<bool>(false));
    EXPECT_EQ(world->pings, 2);
    spinUntil([] { return false; }, milliseconds(50));
    EXPECT_TRUE(dialogTitles().isEmpty());
}

// Goes through the dialog twice. Closing it without a value must leave no ping and no event;
// closing it with true must give exactly one of each.
TEST_F(NetworkRepairTest, TheAskingDialogStartsTheRepairOnlyOnItsButton) {
    // The task waits on its dialog, so it is kept here while the test closes the overlay, and its
    // result is collected afterwards.
    auto declined = askAndRepairNetwork(page);
    ASSERT_TRUE(spinUntil([&] { return dialogTitles().contains(askingTitle()); }));
    for (auto* overlay : screen.findChildren<ui_kit::DialogOverlay*>())
        overlay->close(std::nullopt);
    EXPECT_EQ(runTask(std::move(declined)), std::optional<bool>(false));
    EXPECT_EQ(world->pings, 0);
    EXPECT_EQ(eventCount(QStringLiteral("repair_network")), 0);

    auto accepted = askAndRepairNetwork(page);
    ASSERT_TRUE(spinUntil([&] { return dialogTitles().contains(askingTitle()); }));
    for (auto* overlay : screen.findChildren<ui_kit::DialogOverlay*>())
        overlay->close(QVariant(true));
    EXPECT_EQ(runTask(std::move(accepted)), std::optional<bool>(true));
    EXPECT_EQ(eventCount(QStringLiteral("repair_network")), 1);
    // The accepted answer may come back before the repair has pinged, so the ping is waited for.
    // Exactly 1 is right because the declined round made none.
    EXPECT_TRUE(spinUntil([&] { return world->pings == 1; }));
    EXPECT_TRUE(
        spinUntil([&] { return dialogTitles().contains(text("repair_network_success_title")); }));
}

}  // namespace
}  // namespace kestro::connection::testing
