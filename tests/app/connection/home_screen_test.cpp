/*
 * Tests the home screen from its single rules up to the whole page. The first tests feed tables of
 * inputs to free functions for the status word, the press, the ring's look and the failure dialog.
 * HomePageTest then builds a page over the fake VPN host, changes the controller, user model, node
 * selection or remote values it depends on, and reads back its status word, its dialogs and the
 * commands the host received. Much of the work goes on after a call returns, so tests run a task
 * to its end or poll with spinUntil(). Theme hooks and some settings outlive a page, so tests that
 * change them put them back.
 */
#include "app/account/user_model.h"
#include "app/connection/menu_config.h"
#include "app/connection/node_controller.h"
#include "app/connection/node_settings.h"
#include "app/connection/pages/connect_button.h"
#include "app/connection/pages/home_dialogs.h"
#include "app/connection/pages/home_page.h"
#include "app/connection/pages/home_status_word.h"
#include "app/connection/pages/location_selector.h"
#include "app/connection/pages/notice_marquee.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/service/host_state.h"
#include "app/service/public_ip.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/glow_button.h"
#include "app/ui_kit/kit_environment.h"
#include "tests/app/connection/vpn_fixture.h"
#include "tests/app/core/config/fake_config_ports.h"
#include "testservice/stun_responder.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

namespace kestro::connection::testing {
namespace {

using namespace std::chrono_literals;

// What the echo service below reports. Native STUN finds nothing and the test's STUN server is
// silent, so seeing this address in the lookup's facts means the gated answer got through.
const QString kResumeAddress = QStringLiteral("198.51.100.41");

// An address lookup that finds nothing over STUN and whose echo service answers only once
// `gate` has fired.
QCoro::Task<core::Json> gatedEcho(std::shared_ptr<core::OneShotSignal> gate,
                                  std::shared_ptr<int> asked, QString address) {
    // Counted before the wait, so a test can tell that a request is under way while no answer is
    // out. The parameters are taken by value because the coroutine goes on after its caller has
    // returned.
    ++*asked;
    auto opening = gate->wait();
    co_await opening;
    // One service answers two questions: an address with "country" in it gets the country, with
    // the line break such a reply may carry, and others get the public address.
    if (address.contains(QStringLiteral("country"))) co_return core::Json{{"data", "DE\n"}};
    co_return core::Json{{"data", core::toStd(kResumeAddress)}};
}

QCoro::Task<core::Json> noIsp() { co_return core::Json::object(); }

QCoro::Task<QString> noNativeStun(service::StunServer, bool) { co_return QString(); }

std::shared_ptr<service::PublicIpLookup> gatedLookup(std::shared_ptr<core::OneShotSignal> gate,
                                                     std::shared_ptr<int> asked,
                                                     QString stunServer) {
    service::PublicIpPorts ports;
    ports.connected = [] { return false; };
    ports.nativeStun = &noNativeStun;
    // The function keeps shared ownership of the gate and the counter, so both live as long as the
    // lookup or a request that is still waiting.
    ports.get = [gate, asked](QString address, std::chrono::milliseconds) {
        return gatedEcho(gate, asked, std::move(address));
    };
    ports.ispLookup = [](core::Json) { return noIsp(); };
    ports.setDetectedCountry = [](QString) {};
    ports.readMetaCache = [] { return std::optional<QString>(); };
    ports.writeMetaCache = [](QString) {};
    ports.mergeLogAttributes = [](const core::Json&) {};
    ports.report = [](const core::Json&) {};
    ports.remoteLogSwitches = [] { return core::Json::object(); };
    // The servers are configured as the text of a JSON array, here with the one server passed in.
    ports.configuredStunServers = [stunServer]() -> std::optional<QString> {
        return QStringLiteral("[\"%1\"]").arg(stunServer);
    };
    ports.now = [] { return QDateTime::currentDateTimeUtc(); };
    service::PublicIpLimits limits;
    // Delays of a few milliseconds make the lookup give up on the silent STUN server soon and turn
    // to the echo service within the test's time.
    limits.retryDelays = {std::chrono::milliseconds(10)};
    limits.stun.attemptBase = std::chrono::milliseconds(20);
    limits.stun.retryBase = std::chrono::milliseconds(10);
    return std::make_shared<service::PublicIpLookup>(std::move(ports), limits);
}

account::UserAccount homeAccount(bool signedIn, std::chrono::seconds planLeft,
                                 std::optional<double> flow) {
    account::UserAccount account;
    // Without a sign-in the account has no id, name or token but still has plan time and traffic:
    // the record of a guest.
    if (signedIn) {
        account.uid = QStringLiteral("7");
        account.name = QStringLiteral("user7");
        account.token = QStringLiteral("token7");
        account.data = core::Json{{"status", "ok"}};
    }
    // Counted from now, so 0 seconds gives a plan that is over by the time anyone reads it.
    account.endTime = QDateTime::currentDateTimeUtc().addSecs(planLeft.count());
    // No value stands for unlimited traffic, which is not the same as 0.0, no traffic left.
    account.flow = flow;
    return account;
}

TEST(HomeStatusWord, FirstRuleThatApplies) {
    struct Case {
        StatusWordInputs in;
        const char* word;
    };
    // The rows show which input wins. Reconnecting comes before everything, even a usable tunnel.
    // When not connected, `busy` alone decides between "disconnecting" and "disconnected". When
    // connected, `busy` counts only with the packet tunnel, and an unusable tunnel reads
    // "connecting" at status 0 but "connected" at -1.
    const std::vector<Case> cases{
        {{.reconnecting = true, .connected = true, .tunnelUsable = true}, "reconnecting"},
        {{.reconnecting = true, .connected = false}, "reconnecting"},
        {{.connected = false, .busy = true}, "disconnecting"},
        {{.connected = false}, "disconnected"},
        {{.connected = true, .busy = true, .packetTunnel = true, .tunnelUsable = true},
         "connecting"},
        {{.connected = true, .busy = true, .packetTunnel = false, .tunnelUsable = true},
         "connected"},
        {{.connected = true, .tunnelUsable = false, .tunnelStatus = 0}, "connecting"},
        // The internet test failed: still "connected", the warning line tells the difference.
        {{.connected = true, .tunnelUsable = false, .tunnelStatus = -1}, "connected"},
        {{.connected = true, .tunnelUsable = true, .tunnelStatus = 1}, "connected"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusWordFor(c.in), QString::fromLatin1(c.word)) << c.word;
    }
}

TEST(HomeConnectPress, AccountAndPlanDecideWhatAPressDoes) {
    struct Case {
        const char* name;
        std::optional<account::UserAccount> account;
        ConnectPress press;
    };
    // Being signed in is not what counts: a guest's record with time and traffic toggles too. No
    // record or a plan that is over leads to the guest flow, and a running plan with no traffic
    // left asks for an account.
    const std::vector<Case> cases{
        {"valid", homeAccount(true, 3600s, 1e9), ConnectPress::Toggle},
        {"record with time and traffic", homeAccount(false, 3600s, 1e9), ConnectPress::Toggle},
        {"record with unlimited traffic", homeAccount(false, 3600s, std::nullopt),
         ConnectPress::Toggle},
        {"no record", std::nullopt, ConnectPress::GuestFlow},
        {"record under a second of plan", homeAccount(false, 0s, 1e9), ConnectPress::GuestFlow},
        {"no traffic", homeAccount(false, 3600s, 0.0), ConnectPress::AccountRequired},
    };
    for (const Case& c : cases) {
        account::UserModel user;
        user.setUser(c.account);
        EXPECT_EQ(connectPressFor(&user), c.press) << c.name;
    }
    // A missing model is treated like a model without an account.
    EXPECT_EQ(connectPressFor(nullptr), ConnectPress::GuestFlow);
}

TEST(HomeConnectImage, PathFollowsTheRoutingScope) {
    // The theme placeholder is still in the path: this function picks the file by scope and leaves
    // the theme open.
    EXPECT_EQ(connectionImagePath(true),
              QStringLiteral("assets/images/themes/{{theme}}/connection_global.png"));
    EXPECT_EQ(connectionImagePath(false),
              QStringLiteral("assets/images/themes/{{theme}}/connection.png"));
}

TEST(HomeConnectRing, LookFollowsTheStatusWord) {
    struct Case {
        const char* word;
        bool connectedSeen;
        ConnectLook look;
    };
    // The values stand for the active look, the number of dashes, turning, turning in reverse, the
    // opacity of the content and the glow. Only "connected" has 30 dashes and a ring at rest among
    // the active looks. "connecting" appears twice: dimmed to 0.5 before a connection was seen, at
    // full opacity after.
    const std::vector<Case> cases{
        {"connected", true, {true, 30, false, false, 1.0, true}},
        {"disconnected", false, {false, 12, false, false, 0.5, false}},
        {"connecting", false, {false, 12, true, false, 0.5, false}},
        // The internet test still validating: the active look without the glow.
        {"connecting", true, {true, 12, true, false, 1.0, false}},
        {"disconnecting", true, {false, 12, true, true, 0.5, false}},
        {"reconnecting", true, {true, 12, true, false, 1.0, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(connectLookFor(QString::fromLatin1(c.word), c.connectedSeen), c.look)
            << c.word << " seen " << c.connectedSeen;
    }
    EXPECT_EQ(scopeColor(ui_kit::ThemeKind::Light, true), QColor::fromRgba(0xFFF8B500));
    EXPECT_EQ(scopeColor(ui_kit::ThemeKind::Light, false), QColor::fromRgba(0xFFEB363A));
    EXPECT_EQ(scopeColor(ui_kit::ThemeKind::Dark, true), QColor::fromRgba(0xFFF76525));
    EXPECT_EQ(scopeColor(ui_kit::ThemeKind::Dark, false), QColor::fromRgba(0xFF0EBA6C));
    // The warning needs a first argument of true, status -1 and a last argument of false; the two
    // calls after it each change one of these.
    EXPECT_TRUE(internetWarningShown(true, -1, false));
    EXPECT_FALSE(internetWarningShown(true, -1, true));
    EXPECT_FALSE(internetWarningShown(false, -1, false));
    // The keys run from the two with a suffix to the bare status word, and the order is part of
    // the check.
    EXPECT_EQ(statusTextKeys("connected", "proxy", "global"),
              (QStringList{"connected_proxy", "connected_global", "connected"}));
}

TEST(HomeConnectRing, ButtonShowsTheLookAndEnterPressesOnce) {
    int presses = 0;
    ConnectButton button([&presses] { ++presses; });
    button.apply({.statusWord = "connected",
                  .connectedSeen = true,
                  .globalScope = false,
                  .connectionImage = std::optional<QString>()});
    EXPECT_EQ(button.ring()->options().dashCount, 30);
    EXPECT_FALSE(button.ring()->isTurning());
    EXPECT_DOUBLE_EQ(button.face()->glowSpread(), 20);
    EXPECT_TRUE(button.showsFallbackIcon());  // no image in the theme folder
    EXPECT_DOUBLE_EQ(button.contentOpacity(), 1.0);

    // The fields left out take their defaults, so this call describes a whole new state and not a
    // change to the last one.
    button.apply({.statusWord = "disconnecting", .connectedSeen = true});
    EXPECT_TRUE(button.ring()->isTurning());
    EXPECT_TRUE(button.ring()->options().reverse);
    EXPECT_DOUBLE_EQ(button.face()->glowSpread(), 0);
    EXPECT_DOUBLE_EQ(button.contentOpacity(), 0.5);

    // Events are sent one by one here, so press and release can be told apart: the release of
    // Return and the letter must add nothing, which leaves one press out of three events.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(button.face(), &enter);
    QCoreApplication::sendEvent(button.face(), &release);
    QCoreApplication::sendEvent(button.face(), &other);
    EXPECT_EQ(presses, 1);
    // Enter on the keypad and Select press it too; Space, which presses other buttons, not.
    QTest::keyClick(button.face(), Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(button.face(), Qt::Key_Select);
    // One press from before plus keypad Enter and Select.
    EXPECT_EQ(presses, 3);
    QTest::keyClick(button.face(), Qt::Key_Space);
    EXPECT_EQ(presses, 3);
}

class HomeDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The ports must be in place before the texts are loaded, since the load takes its answer
        // from the queue filled here.
        core::setConfigPorts(ports);
        // Code 2007 has texts of its own and 2005 has none, which gives the test below both ways
        // of choosing.
        ports->answers["/api/v3/translations"].push_back(
            core::Json{{"data",
                        {{"connection_error_2007_title", "Timed out"},
                         {"connection_error_2007_msg", "Code {{error_code}} took too long"},
                         {"connection_failed_title", "Connection failed"},
                         {"connection_failed_msg", "Failed with {{error_code}}"}}}});
        ASSERT_TRUE(runTask(core::Translator::instance().loadTranslationsAndPosterBackgrounds()));
    }
    core::ExecutionContext context{QStringLiteral("home-dialog-test")};
    core::ExecutionContext::Scope scope{context};
    std::shared_ptr<core::testing::FakeConfigPorts> ports =
        std::make_shared<core::testing::FakeConfigPorts>();
};

TEST_F(HomeDialogTest, FailedDialogUsesTheCodesOwnTextsElseTheGeneralOnes) {
    struct Case {
        std::optional<QString> code;
        const char* title;
        const char* message;
    };
    // The code fills the placeholder in whichever message is chosen. Without a code the general
    // texts are used and "N/A" takes its place.
    const std::vector<Case> cases{
        {QStringLiteral("2007"), "Timed out", "Code 2007 took too long"},
        {QStringLiteral("2005"), "Connection failed", "Failed with 2005"},
        {std::nullopt, "Connection failed", "Failed with N/A"},
    };
    for (const Case& c : cases) {
        const auto options = connectionFailedDialog(c.code);
        EXPECT_EQ(options.title, QString::fromUtf8(c.title));
        EXPECT_EQ(options.message, QString::fromUtf8(c.message));
        EXPECT_EQ(options.titleColor, QColor::fromRgba(0xFFF44336));
        // No dialog is built from these options, so nothing else takes over the icon and it has to
        // be deleted here.
        delete options.icon;
    }
}

// A home screen over the fake VPN host, with the user model and the node list it shows.
class HomePageTest : public VpnTest {
protected:
    void SetUp() override {
        VpnTest::SetUp();
        // The registry takes over the controller, which leaves the fixture's own `controller`
        // empty. From here on tests go through `vpn`.
        core::services().registerInstance(std::move(controller));
        vpn = core::services().find<VpnController>();
        nodes = std::make_unique<NodeController>(vpn);
        // The retry timer and the start checks do nothing, so what happens on the page comes from
        // the test, and quiet reloads are only counted.
        hooks.startRetryTimer = [](QPointer<QTimer>&, QObject*) {};
        hooks.reloadQuietly = [this]() -> QCoro::Task<> {
            ++reloads;
            co_return;
        };
        hooks.startChecks = [](HomePage*) {};
        core::setConfigPorts(std::make_shared<core::testing::FakeConfigPorts>());
        // This setting and the host state are kept outside the page, so they are put back here and
        // again in TearDown().
        internetTestSettings().disconnectOnTestFail = false;
        service::setValidHost(false);
    }
    void TearDown() override {
        // The page goes first, while the user model, the nodes and the controller it points to are
        // still there.
        page.reset();
        internetTestSettings().disconnectOnTestFail = false;
        service::setValidHost(false);
    }

    HomePage& makePage() {
        // The new page is built before the old one is dropped. Tests that make several therefore
        // reset `page` in between, so that two pages never listen at once.
        page = std::make_unique<HomePage>(hooks, HomeModels{&user, nodes.get(), nullptr}, &screen);
        return *page;
    }
    // Counts dialogs anywhere below `screen`, which is also where the tests' routers open them.
    [[nodiscard]] int dialogsShown() const {
        return int(screen.findChildren<ui_kit::AppDialog*>().size());
    }

    VpnController* vpn = nullptr;
    std::unique_ptr<NodeController> nodes;
    account::UserModel user;
    HomeScreenHooks hooks;
    int reloads = 0;
    QWidget screen;
    // Declared after its parent `screen`, so it is deleted first and leaves the parent's child
    // list. In the other order `screen` would delete the page and this pointer would delete it
    // again.
    std::unique_ptr<HomePage> page;
};

TEST_F(HomePageTest, PressesWithinAHundredMillisecondsOfTheLastToggleAreIgnored) {
    user.setUser(homeAccount(false, 3600s, 1e9));  // allowed to toggle without a sign-in
    HomePage& home = makePage();
    QDateTime now = QDateTime::currentDateTimeUtc();
    // The page reads this variable as its clock, so the test moves time without waiting.
    home.setClock([&now] { return now; });
    const QDateTime ended = now;
    home.setLastToggleEnd(ended);

    // 50 ms after the last toggle the press is dropped before it is even logged. At 150 ms it is
    // past the limit of 100 and counts.
    now = ended.addMSecs(50);
    home.onConnectPressed();
    EXPECT_EQ(eventCount(QStringLiteral("connection_click")), 0);

    now = ended.addMSecs(150);
    home.onConnectPressed();
    EXPECT_EQ(eventCount(QStringLiteral("connection_click")), 1);
    // No node is selected: the toggle ends at once and the time of its end is kept.
    ASSERT_TRUE(spinUntil([&] { return !home.toggleRunning() && !home.busy(); }));
    // The clock stands still, so the end time can be compared exactly.
    EXPECT_EQ(home.lastToggleEnd(), now);
    EXPECT_EQ(home.statusWord(), QStringLiteral("disconnected"));
}

TEST_F(HomePageTest, FailedDialogOnlyWhenTheFailedInternetTestSwitchedTheTunnelOff) {
    core::AppRouter router(&screen, &screen);
    struct Case {
        const char* name;
        int statusBefore;
        bool disconnectOnTestFail;
        int dialogs;
    };
    const std::vector<Case> cases{
        {"unverified, switched off by the test", -1, true, 1},
        {"unverified, the test does not switch off", -1, false, 0},
        {"verified, then down", 1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Dialogs belong to `screen` and outlast the page, so those of the case before are removed
        // or they would be counted again.
        for (auto* dialog : screen.findChildren<ui_kit::AppDialog*>()) delete dialog;
        internetTestSettings().disconnectOnTestFail = c.disconnectOnTestFail;
        // Set before the page is made, so the page starts out connected and knows the status from
        // before the drop.
        vpn->connected = true;
        vpn->tunnelStatus = c.statusBefore;
        HomePage& home = makePage();
        EXPECT_EQ(home.statusWord(), QStringLiteral("connected"));
        vpn->connected = false;
        // The status is back at 0 when the listeners run, so the page can tell the cases apart
        // only by the status it saw earlier.
        vpn->tunnelStatus = 0;
        vpn->notifyListeners();
        EXPECT_EQ(home.statusWord(), QStringLiteral("disconnected"));
        // Lets work posted by the listeners run before counting; without it a dialog that opens
        // late would slip past the cases that expect none.
        QCoreApplication::processEvents();
        EXPECT_EQ(dialogsShown(), c.dialogs);
        page.reset();
    }
}

TEST_F(HomePageTest, ConnectedWithTheInternetUnverifiedShowsTheWarningAndThirtyDashes) {
    vpn->connected = true;
    // At -1 the internet test has failed: the word stays "connected" with the full 30 dashes, and
    // only the warning tells the difference.
    vpn->tunnelStatus = -1;
    HomePage& home = makePage();
    EXPECT_EQ(home.statusWord(), QStringLiteral("connected"));
    EXPECT_EQ(home.connectButton()->look().dashCount, 30);
    auto* warning = home.findChild<QWidget*>(QStringLiteral("internetWarning"));
    ASSERT_NE(warning, nullptr);
    // The page itself is never shown here, so isVisible() would be false for any child. isHidden()
    // asks only about the widget's own state.
    EXPECT_FALSE(warning->isHidden());
}

TEST_F(HomePageTest, ResumeBeforeAnyHostReloadsQuietlyAndSkipsTheRefreshes) {
    HomePage& home = makePage();
    // SetUp() left no valid host, so the resume reloads the app state and logs the opening.
    ASSERT_TRUE(runTask(home.onAppResumed()));
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(eventCount(QStringLiteral("app_open")), 1);
    const auto stamp = preferences->getPreferenceString(QStringLiteral("appLaunchTime"));
    ASSERT_TRUE(stamp);
    const QDateTime stored = QDateTime::fromString(*stamp, Qt::ISODate);
    EXPECT_TRUE(stored.isValid());
    // An ISO text comes back as UTC only if it was written with its zone mark, so this checks the
    // stored form as well as the time.
    EXPECT_EQ(stored.timeSpec(), Qt::UTC);
}

TEST_F(HomePageTest, ResumeWithAHostSwitchesOffATunnelWithoutPlanTime) {
    service::setValidHost(true);
    // A guest with traffic but no plan time left, so the running tunnel may not stay on.
    user.setUser(homeAccount(false, 0s, 1e9));
    vpn->connected = true;
    vpn->tunnelStatus = 1;
    // The status reads down from the start, so the switch-off finds the tunnel gone when it asks.
    host.reply(QStringLiteral("get_status"), false);
    HomePage& home = makePage();
    ASSERT_TRUE(runTask(home.onAppResumed(), 20s));
    EXPECT_EQ(reloads, 0);
    // At least one, since a repeated "off" does no harm to what is tested here.
    EXPECT_GE(host.count(QStringLiteral("off")), 1);
}

// Back in front with the packet tunnel, the access question follows the status poll at once;
// the public address lookup runs beside it and the rest of the resume.
TEST_F(HomePageTest, ResumeWithThePacketTunnelAsksForAccessWithoutWaitingForTheAddress) {
    setPacketTunnelAvailable(true);
    testservice::StunResponder silent;
    // The server takes requests and gives no answer, which pushes the lookup on to the echo
    // service behind the gate.
    silent.setMode(testservice::StunMode::Silent);
    ASSERT_TRUE(silent.listen());
    auto gate = std::make_shared<core::OneShotSignal>();
    auto asked = std::make_shared<int>(0);
    auto lookup = gatedLookup(gate, asked, QStringLiteral("127.0.0.1:%1").arg(silent.port()));
    // Has to be current before the resume, which starts the lookup.
    service::PublicIpLookup::setCurrent(lookup);
    host.reply(QStringLiteral("get_status"), false);
    HomePage& home = makePage();

    // The gate is still shut, so this ends in time only if the resume does not wait for the
    // address.
    ASSERT_TRUE(runTask(home.onAppResumed(), 20s));
    EXPECT_EQ(host.count(QStringLiteral("access")), 1);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(eventCount(QStringLiteral("app_open")), 1);
    // The lookup was started after the poll and still waits for its answer.
    EXPECT_TRUE(spinUntil([&] { return *asked >= 1; }));
    EXPECT_TRUE(lookup->facts().publicIp.isEmpty());

    // Only now can the echo service answer, and the lookup that was left running fills in the
    // address.
    gate->fire();
    EXPECT_TRUE(spinUntil([&] { return lookup->facts().publicIp == kResumeAddress; }));
}

TEST_F(HomePageTest, AFreeUsersRegularSelectionIsClearedAVipKeepsIt) {
    service::setValidHost(true);
    struct Case {
        const char* plan;
        const char* selected;
        bool admin;
        bool cleared;
    };
    // A selection is kept when the plan reaches at least its level, in the order free, regular,
    // vip. An admin keeps any: the last row is the second one again with the role added, and its
    // result turns round.
    const std::vector<Case> cases{
        {"free", "regular", false, true}, {"free", "vip", false, true},
        {"regular", "vip", false, true},  {"regular", "regular", false, false},
        {"vip", "vip", false, false},     {"free", "vip", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plan) + " " + c.selected);
        auto account = homeAccount(true, 3600s, 1e9);
        account.type = QString::fromLatin1(c.plan);
        if (c.admin) account.roles = {QStringLiteral("admin")};
        user.setUser(account);
        nodes->selection =
            NodeSelection{QString::fromLatin1(c.selected), QStringLiteral("de"), std::nullopt};
        HomePage& home = makePage();
        home.onHomeDependenciesChanged();
        // The result is not checked here. Where the selection is to stay, the full 300 ms pass,
        // which gives a late clearing time to show up before the next line looks.
        spinUntil([&] { return !nodes->selection.has_value(); }, 300ms);
        EXPECT_EQ(!nodes->selection.has_value(), c.cleared);
        page.reset();
    }
}

TEST_F(HomePageTest, ATogglePastTheScreensEndLeavesItAlone) {
    user.setUser(homeAccount(true, 3600s, 1e9));
    nodes->selection = NodeSelection{QStringLiteral("free"), QStringLiteral("de"), std::nullopt};
    // The reply is held back in host.held, which stops the toggle in the middle until the test
    // lets it go on.
    host.hang(QStringLiteral("set_token"));
    HomePage& home = makePage();
    // A second ago is well past the 100 ms limit, so the press is not dropped.
    home.setLastToggleEnd(QDateTime::currentDateTimeUtc().addSecs(-1));
    home.onConnectPressed();
    EXPECT_TRUE(home.busy());
    EXPECT_EQ(home.statusWord(), QStringLiteral("connecting"));
    page.reset();  // the screen goes while the toggle waits
    // The waiting toggle goes on from here with its page already deleted.
    for (auto& reply : host.held) reply.success(QStringLiteral("0"));
    host.held.clear();
    // The toggle runs on without the screen: it turns the tunnel on and lets go of the
    // connection lock, which the next toggle (or the next test's) waits for.
    ASSERT_TRUE(spinUntil([&] { return host.count(QStringLiteral("on")) >= 1; }));
    EXPECT_TRUE(spinUntil([] { return !connectionLock().isLocked(); }));
}

TEST_F(HomePageTest, APressWhileAToggleRunsDoesNothing) {
    user.setUser(homeAccount(true, 3600s, 1e9));
    nodes->selection = NodeSelection{QStringLiteral("free"), QStringLiteral("de"), std::nullopt};
    host.hang(QStringLiteral("set_token"));
    HomePage& home = makePage();
    // Serves twice: it lies far enough back for the press to count, and finding it unchanged later
    // shows that no toggle has ended.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    home.setLastToggleEnd(before);
    QWidget* face = home.connectButton()->face();
    QTest::keyClick(face, Qt::Key_Return);
    ASSERT_TRUE(home.toggleRunning());
    // Waits until the first toggle has reached the host, so that the count below speaks for the
    // second press.
    ASSERT_TRUE(spinUntil([&] { return !host.held.empty(); }));
    QTest::keyClick(face, Qt::Key_Return);
    QCoreApplication::processEvents();
    // The first toggle still runs, and is the only one.
    EXPECT_TRUE(home.toggleRunning());
    EXPECT_TRUE(home.busy());
    EXPECT_EQ(home.lastToggleEnd(), before);
    EXPECT_EQ(host.count(QStringLiteral("set_token")), 1);
    // Lets the first toggle finish. The test ends only when the connection lock is free, since a
    // later toggle would wait for it.
    for (auto& reply : host.held) reply.success(QStringLiteral("0"));
    host.held.clear();
    ASSERT_TRUE(spinUntil([&] { return !home.toggleRunning(); }));
    EXPECT_TRUE(spinUntil([] { return !connectionLock().isLocked(); }));
}

// A press without a location shows the no-location dialog; behind it the press is over: the
// button is free again and the cancel is logged before the dialog closes.
TEST_F(HomePageTest, BehindTheNoLocationDialogTheButtonIsFreeAgain) {
    core::AppRouter router(&screen, &screen);
    // Plan time and traffic allow the toggle, and no node is selected, which leads to the dialog.
    user.setUser(homeAccount(false, 3600s, 1e9));
    HomePage& home = makePage();
    home.setLastToggleEnd(QDateTime::currentDateTimeUtc().addSecs(-1));
    QTest::keyClick(home.connectButton()->face(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return dialogsShown() == 1; }));
    EXPECT_TRUE(spinUntil([&] { return !home.toggleRunning(); }));
    EXPECT_FALSE(home.busy());
    EXPECT_EQ(home.statusWord(), QStringLiteral("disconnected"));
    EXPECT_EQ(eventCount(QStringLiteral("connection_cancel")), 1);
    // The dialog is still open, so the toggle ended without waiting for it to be closed.
    EXPECT_EQ(dialogsShown(), 1);
    // Neither a setting nor the start was sent.
    EXPECT_EQ(host.count(QStringLiteral("set_token")) + host.count(QStringLiteral("on")), 0);
}

// A node change while connected whose reconnect is refused shows the failure with its code,
// and the home screen says the tunnel is off.
TEST_F(HomePageTest, AReconnectRefusedAfterANodeChangeShowsTheFailure) {
    core::AppRouter router(&screen, &screen);
    vpn->connected = true;
    vpn->tunnelStatus = 1;
    host.on(QStringLiteral("off"), [this](const engine::MethodCall&, const engine::MethodReply& r) {
        // The handler puts the controller in the state of a tunnel that is off, so the reconnect
        // starts from there.
        vpn->connected = false;
        r.success();
    });
    // A reply other than "0" refuses the start, and the same text comes back as the last error
    // code.
    host.reply(QStringLiteral("on"), QStringLiteral("2009"));
    HomePage& home = makePage();
    EXPECT_EQ(home.statusWord(), QStringLiteral("connected"));
    runTask(applySelectedNode(*vpn));
    EXPECT_EQ(home.statusWord(), QStringLiteral("disconnected"));
    ASSERT_TRUE(spinUntil([&] { return dialogsShown() == 1; }));
    auto* dialog = screen.findChild<ui_kit::AppDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(vpn->lastErrorCode, QStringLiteral("2009"));
}

TEST_F(HomePageTest, BarItemsCarryTheUnreadBadgeAndTheThemesMenuDecidesThePortal) {
    menuConfigHooks().canOpenLink = [](QString) -> QCoro::Task<bool> { co_return true; };
    auto& values = core::RemoteConfig::current().values;
    // The menus are read when the configuration is loaded, so the values have to be set before
    // load().
    values["home_appbar_action_menus"] =
        R"([{"route":"inAppMessage","icon":"0xe3e0","color":"0xFFFF0000"},{"route":"faq"}])";
    values["menu_regions"] = R"([[{"route":"faq"}]])";
    ASSERT_TRUE(runTask(MenuConfig::current().load()));
    const auto barItems = [](const HomePage& home) {
        // Buttons replaced by a newer bar may still wait for their deferred deletion. Running it
        // first keeps them out of the list and, below, keeps a stale badge from being found.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList names;
        for (auto* button :
             home.findChildren<QToolButton*>(QRegularExpression(QStringLiteral("^homeBarItem_")))) {
            names << button->objectName();
        }
        return names;
    };
    HomePage& home = makePage();
    EXPECT_EQ(barItems(home), (QStringList{"homeBarItem_inAppMessage", "homeBarItem_faq"}));
    EXPECT_EQ(home.findChild<QLabel*>(QStringLiteral("homeUnreadBadge")), nullptr);
    EXPECT_EQ(home.findChild<QToolButton*>(QStringLiteral("menu")), nullptr);  // light theme

    user.setInboxMessages(core::Json::array({{{"id", "1"}}, {{"id", "2"}}}));
    ASSERT_EQ(user.unreadCount(), 2);
    // The badge adds no item: it sits on the message button, which the check of its parent
    // confirms.
    EXPECT_EQ(barItems(home).size(), 2);
    auto* badge = home.findChild<QLabel*>(QStringLiteral("homeUnreadBadge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), QStringLiteral("2"));
    EXPECT_EQ(badge->parentWidget()->objectName(), QStringLiteral("homeBarItem_inAppMessage"));
    // The light theme asks the bottom bar, which holds the portal by default.
    EXPECT_TRUE(home.menuHasTopSites());
    page.reset();

    // The brand hook is global and outlives the page. createBrandStyle() has to follow each change
    // of it, both here and when it is put back.
    const auto previousBrand = ui_kit::kitEnvironment().brandKey;
    ui_kit::kitEnvironment().brandKey = [] { return std::optional<QString>("vantor"); };
    ui_kit::createBrandStyle();
    HomePage& dark = makePage();
    EXPECT_FALSE(dark.menuHasTopSites());  // the side menu here has no portal
    EXPECT_NE(dark.findChild<QToolButton*>(QStringLiteral("menu")), nullptr);
    page.reset();
    ui_kit::kitEnvironment().brandKey = previousBrand;
    ui_kit::createBrandStyle();
    // The loaded menu would outlive the two values, so it is loaded again after they are erased.
    values.erase("home_appbar_action_menus");
    values.erase("menu_regions");
    ASSERT_TRUE(runTask(MenuConfig::current().load()));
}

// In the dark look the server's notice runs across its bar; a tap on it, by the pointer or
// by the press action a screen reader offers, opens the notice's link.
TEST_F(HomePageTest, TheNoticeBarRunsAndATapOpensItsLink) {
    // Puts the hooks back in its destructor, so this also happens when an ASSERT leaves the test
    // early. The copy is taken here, before the hooks are changed.
    struct Restore {
        ui_kit::KitEnvironment saved = ui_kit::kitEnvironment();
        ~Restore() {
            ui_kit::kitEnvironment().brandKey = saved.brandKey;
            ui_kit::kitEnvironment().openLink = saved.openLink;
            ui_kit::createBrandStyle();
        }
    } restore;
    std::vector<std::pair<QString, QString>> opened;
    ui_kit::kitEnvironment().openLink = [&opened](const QString& link, const QString& event) {
        opened.emplace_back(link, event);
    };
    ui_kit::kitEnvironment().brandKey = [] { return std::optional<QString>("vantor"); };
    ui_kit::createBrandStyle();
    auto& values = core::RemoteConfig::current().values;
    // Text and link are set before the page is made, which builds its bar from them.
    values["home_notice_bar"] = "Maintenance tonight";
    values["home_notice_bar_link"] = "https://example.org/notice";
    HomePage& home = makePage();
    home.resize(420, 720);
    screen.resize(420, 720);
    // The bar has to be on screen to run and to take the mouse click.
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    auto* bar = home.findChild<NoticeMarquee*>(QStringLiteral("homeNoticeBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral("Maintenance tonight"));
    EXPECT_TRUE(spinUntil([&] { return bar->offset() > 0; }));

    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->role(), QAccessible::Button);
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Maintenance tonight"));
    ASSERT_NE(access->actionInterface(), nullptr);
    // Goes the way a screen reader does, without the mouse, and has to end in the same link and
    // event as the click after it.
    access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->rect().center());
    const std::pair<QString, QString> want{QStringLiteral("https://example.org/notice"),
                                           QStringLiteral("launch_url_home_notice_bar")};
    ASSERT_TRUE(spinUntil([&] { return opened.size() >= 2; }));
    // Exactly two equal entries: each way of tapping opens the link once.
    EXPECT_EQ(opened, (std::vector{want, want}));
    page.reset();
    values.erase("home_notice_bar");
    values.erase("home_notice_bar_link");
}

TEST_F(HomePageTest, ScreenshotsOfTheThreeStatesInBothThemes) {
    // The directory and its pictures are removed when the test ends.
    QTemporaryDir shots;
    ASSERT_TRUE(shots.isValid());
    const auto previousBrand = ui_kit::kitEnvironment().brandKey;
    struct State {
        const char* name;
        bool connected;
        int tunnelStatus;
        bool busy;
        const char* word;
    };
    // The controller is off in the "connecting" row too: its word comes from marking the page
    // busy, not from the tunnel.
    const std::vector<State> states{{"disconnected", false, 0, false, "disconnected"},
                                    {"connecting", false, 0, true, "connecting"},
                                    {"connected", true, 1, false, "connected"}};
    for (const char* brand : {"brix", "vantor"}) {
        // The name is captured by value. It points to a string literal, so the hook stays good
        // after the loop has moved on.
        ui_kit::kitEnvironment().brandKey = [brand] { return std::optional<QString>(brand); };
        ui_kit::createBrandStyle();
        for (const State& state : states) {
            SCOPED_TRACE(std::string(brand) + " " + state.name);
            vpn->connected = state.connected;
            vpn->tunnelStatus = state.tunnelStatus;
            HomePage& home = makePage();
            if (state.busy) home.markConnectBusy();
            EXPECT_EQ(home.statusWord(), QString::fromLatin1(state.word));
            home.resize(420, 720);
            // grab() draws the page into a picture without showing it, so no window is needed.
            const QImage image = home.grab().toImage();
            ASSERT_FALSE(image.isNull());
            const QString file =
                shots.filePath(QStringLiteral("home_%1_%2.png").arg(brand, state.name));
            EXPECT_TRUE(image.save(file, "PNG"));
            // Reading the file back proves it was written whole. The saved size is in device
            // pixels, so this holds at a pixel ratio of 1.
            EXPECT_TRUE(QImage(file).size() == QSize(420, 720));
            page.reset();
        }
    }
    ui_kit::kitEnvironment().brandKey = previousBrand;
    ui_kit::createBrandStyle();
}

}  // namespace
}  // namespace kestro::connection::testing
