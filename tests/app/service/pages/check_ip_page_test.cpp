/*
 * Drives the address-check page against scripted services and a loopback STUN responder, and reads
 * the outcome from page.state() and from the row labels. SetUp writes the local addresses into the
 * deployment profile, then installs a PublicIpLookup built over checkIpPorts as the current one. A
 * test sets the tunnel state, the node and the STUN mode before it constructs the page, because
 * the page starts its first run without being asked. The tests then spin the event loop until that
 * run has ended.
 */
#include "app/service/pages/check_ip_page.h"

#include "app/connection/node_controller.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/deployment_profile.h"
#include "app/core/base/execution_context.h"
#include "app/core/config/remote_config.h"
#include "app/service/public_ip.h"
#include "tests/support/run_task.h"
#include "testservice/stun_responder.h"

#include <QDir>
#include <QLabel>

#include <gtest/gtest.h>

namespace kestro::service {
namespace {

using core::Json;
using namespace std::chrono_literals;

// Never connected to: these go into the profile, come back to ports.get with "/json" appended, and
// are matched there as map keys.
const QString kInfoBase = QStringLiteral("https://127.0.0.1:9/info");
const QString kInfoV6Base = QStringLiteral("https://127.0.0.1:9/info6");

// Scripted address services: answers by address, the tunnel state from the test.
struct CheckIpWorld {
    // Keyed by the complete address, suffix included; an address without an entry gets a "Not
    // Found" error object.
    std::map<QString, Json> answers;
    bool connected = false;
    QString nativeAnswer;
};

// The arguments are taken by value so that the coroutine owns them; a reference to the lambda's
// parameter could dangle once the lambda has returned.
QCoro::Task<Json> checkIpScriptedGet(std::shared_ptr<CheckIpWorld> world, QString address) {
    const auto it = world->answers.find(address);
    Json answer =
        it == world->answers.end() ? Json{{"error", {{"reason", "Not Found"}}}} : it->second;
    co_return answer;
}

QCoro::Task<QString> checkIpNative(std::shared_ptr<CheckIpWorld> world) {
    QString answer = world->nativeAnswer;
    co_return answer;
}

// Each lambda that needs the world holds a shared pointer and reads it when called. A test can
// therefore change the world after SetUp has built the lookup, and a late call still finds it
// alive.
PublicIpPorts checkIpPorts(const std::shared_ptr<CheckIpWorld>& world) {
    PublicIpPorts ports;
    ports.connected = [world] { return world->connected; };
    ports.nativeStun = [world](StunServer, bool) { return checkIpNative(world); };
    ports.get = [world](QString address, milliseconds) {
        return checkIpScriptedGet(world, address);
    };
    ports.ispLookup = [](Json) -> QCoro::Task<Json> { co_return Json::object(); };
    ports.setDetectedCountry = [](QString) {};
    ports.readMetaCache = [] { return std::optional<QString>(); };
    ports.writeMetaCache = [](QString) {};
    ports.mergeLogAttributes = [](const Json&) {};
    ports.report = [](const Json&) {};
    ports.remoteLogSwitches = [] { return Json::object(); };
    // With no configured list the lookup takes its STUN servers from the profile, which names the
    // loopback responder.
    ports.configuredStunServers = [] { return std::optional<QString>(); };
    ports.now = [] { return QDateTime::currentDateTimeUtc(); };
    return ports;
}

class CheckIpPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Listening comes first because the port written into the profile below is known only
        // afterwards.
        ASSERT_TRUE(stun.listen());
        stun.setMappedAddress(QHostAddress(QStringLiteral("198.51.100.9")), 50000);
        core::setDeploymentProfile(core::DeploymentProfile(
            Json{{"stun_servers", {core::toStd(QStringLiteral("127.0.0.1:%1").arg(stun.port()))}},
                 {"ip_info_url", core::toStd(kInfoBase)},
                 {"ip_info_v6_url", core::toStd(kInfoV6Base)},
                 {"check_ip_targets",
                  Json::array({{{"name", "Local"}, {"host", "127.0.0.1"}, {"port", 1}}})}}));
        // Short waits let the test with a silent responder give up on STUN quickly.
        PublicIpLimits limits;
        limits.stun.attemptBase = 50ms;
        limits.stun.retryBase = 5ms;
        lookup = std::make_shared<PublicIpLookup>(checkIpPorts(world), limits);
        PublicIpLookup::setCurrent(lookup);
        // The page splits two of these fields: "AS64500 Example Net" becomes asn "AS64500" and
        // ispName "Example Net", and "52.37,4.89" gives latitude 52.37.
        world->answers[kInfoBase + "/json"] = Json{{"data",
                                                    {{"ip", "198.51.100.9"},
                                                     {"country", "NL"},
                                                     {"org", "AS64500 Example Net"},
                                                     {"loc", "52.37,4.89"},
                                                     {"city", "Amsterdam"},
                                                     {"region", "North Holland"}}}};
        world->answers[kInfoV6Base + "/json"] = Json{
            {"data", {{"ip", "2001:db8::9"}, {"country", "NL"}, {"org", "AS64500 Example Net"}}}};
    }
    // The current lookup and the profile are process-wide, so both are reset to keep this test's
    // lookup and port away from the next test.
    void TearDown() override {
        PublicIpLookup::setCurrent(nullptr);
        core::setDeploymentProfile({});
    }

    // A selected node of `region` whose own address is `statusIp`; the tunnel on.
    void selectNode(const QString& region, const QString& statusIp) {
        // Two separate flags: the first is what the lookup's port reports, the second belongs to
        // the controller that `nodes` was built on. They are set together so that both sides
        // agree.
        world->connected = true;
        vpn.connected = true;
        connection::ServerNode node;
        node.region = region;
        node.status_ip = statusIp;
        nodes.selection = connection::NodeSelection{};
        nodes.selection->region = region;
        nodes.selection->selected = node;
    }
    // Rows share the label name "value", so the row is found first and the label inside it. A
    // missing row or label gives "<no row>" instead of a null access, which lets a spin poll this
    // before the rows exist.
    static QString rowValue(QWidget& page, const char* row) {
        auto* found = page.findChild<QWidget*>(QString::fromLatin1(row));
        auto* value = found ? found->findChild<QLabel*>(QStringLiteral("value")) : nullptr;
        return value ? value->text() : QStringLiteral("<no row>");
    }

    // Declaration order matters from here on: `scope` needs `context`, and `nodes` needs the
    // address of `vpn`. Destruction runs the other way round.
    core::ExecutionContext context{QStringLiteral("check-ip")};
    core::ExecutionContext::Scope scope{context};
    testservice::StunResponder stun;
    std::shared_ptr<CheckIpWorld> world = std::make_shared<CheckIpWorld>();
    std::shared_ptr<PublicIpLookup> lookup;
    connection::VpnController vpn;
    connection::NodeController nodes{&vpn};
};

TEST_F(CheckIpPageTest, DisconnectedLookupFillsTheCardsMaskedUntilShown) {
    CheckIpPage page(&nodes);
    // This wait also succeeds with world->connected false, so it tells that a run has finished,
    // not that the tunnel was up.
    ASSERT_TRUE(
        testing::spinUntil([&] { return page.state().lastRunConnected && !page.state().loading; }));
    const auto& state = page.state();
    EXPECT_EQ(state.ip, "198.51.100.9");
    EXPECT_EQ(state.asn, "AS64500");
    EXPECT_EQ(state.ispName, "Example Net");
    EXPECT_EQ(state.countryCode, "NL");
    EXPECT_EQ(state.latitude, 52.37);
    EXPECT_EQ(state.ipv6, "2001:db8::9");
    EXPECT_EQ(state.ipv6Asn, "");  // the same AS number as the IPv4 address
    EXPECT_FALSE(state.noIp);
    // The state keeps the full address while the row shows the mask. The row is polled because the
    // label may be updated later than the state.
    EXPECT_TRUE(
        testing::spinUntil([&] { return rowValue(page, "check_ip_address_row") == kMaskedIpv4; }));
    EXPECT_EQ(rowValue(page, "check_ip_asn_row"), "AS64500");
    EXPECT_EQ(page.findChild<QWidget*>(QStringLiteral("check_ip_ipv6_asn_row")), nullptr);
}

TEST_F(CheckIpPageTest, TunnelWithNumericServerAddressAndATaiwanRegion) {
    // With the responder silent and nativeAnswer unset, STUN yields nothing and the node's
    // status_ip is used, even though the scripted information answer still names 198.51.100.9.
    stun.setMode(testservice::StunMode::Silent);
    selectNode(QStringLiteral("tw_taipei"), QStringLiteral("203.0.113.50"));
    CheckIpPage page(&nodes);
    ASSERT_TRUE(
        testing::spinUntil([&] { return page.state().lastRunConnected && !page.state().loading; }));
    EXPECT_EQ(page.state().ip, "203.0.113.50");
    EXPECT_TRUE(page.state().ipFromServer);
    // The lower-case code comes from the region "tw_taipei", not from the scripted "NL", and the
    // marker stands on that country's centroid instead of at 52.37.
    EXPECT_EQ(page.state().countryCode, "cn");
    EXPECT_EQ(page.state().latitude, countryCentroid("cn")->first);
    EXPECT_EQ(page.state().longitude, countryCentroid("cn")->second);
}

TEST_F(CheckIpPageTest, MaskedRegionsShowNoCountryAndNoMarker) {
    world->nativeAnswer = QStringLiteral("198.51.100.77");
    core::RemoteConfig::current().nodeRegionMasked = true;
    selectNode(QStringLiteral("de_frankfurt"), QStringLiteral("203.0.113.50"));
    CheckIpPage page(&nodes);
    ASSERT_TRUE(
        testing::spinUntil([&] { return page.state().lastRunConnected && !page.state().loading; }));
    EXPECT_EQ(page.state().ip, "198.51.100.77");  // seen through the tunnel
    EXPECT_FALSE(page.state().ipFromServer);
    EXPECT_EQ(page.state().countryCode, "");
    EXPECT_FALSE(page.state().latitude);
    core::RemoteConfig::current().nodeRegionMasked = false;
}

TEST_F(CheckIpPageTest, AnOlderRunOfTheSiteTestsIsDropped) {
    CheckIpPage page(&nodes);
    // The page's own first run has to take its number before `latest` is read; if it came later it
    // would raise the generation and break the comparison below.
    ASSERT_TRUE(testing::spinUntil([&] { return page.state().generation >= 1; }));
    auto first = page.runConnectionTests();
    auto second = page.runConnectionTests();
    // Read after both calls but before either is awaited, so it is the number of the newer run.
    const int latest = page.state().generation;
    ASSERT_TRUE(testing::runTask(std::move(second)));
    ASSERT_TRUE(testing::runTask(std::move(first)));
    EXPECT_EQ(page.state().generation, latest);
    // The profile has one target, so one entry remains after three runs; results of the older run
    // were neither appended nor put in place of the newer ones.
    ASSERT_EQ(page.state().results.size(), 1u);
    ASSERT_TRUE(page.state().results[0].result);    // finished
    EXPECT_FALSE(*page.state().results[0].result);  // port 1 refuses

    // The page for a person to look at.
    page.resize(420, 720);
    page.show();
    // Gives the event loop time to lay out and paint the page before it is grabbed.
    testing::spinFor(50ms);
    const QString shot = QDir::temp().filePath(QStringLiteral("check_ip_page.png"));
    EXPECT_TRUE(page.grab().save(shot, "PNG"));
}

}  // namespace
}  // namespace kestro::service
