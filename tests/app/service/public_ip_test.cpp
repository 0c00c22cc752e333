/*
 * Tests how the public address, its country and its ISP are found, cached and reported, with the
 * outside world replaced by scripted ports and a loopback STUN responder. The fixture and the
 * ports share one World, so a change to its answers, tunnel flag or clock takes effect at the next
 * call. A refresh tries STUN, then the echo service, then the information service. The ISP lookup
 * can end after the refresh has returned, so tests that need its result spin until it arrives.
 */
#include "app/service/public_ip.h"

#include "app/core/base/deployment_profile.h"
#include "tests/support/run_task.h"
#include "testservice/stun_responder.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace kestro::service {
namespace {

using core::Json;
using std::chrono::milliseconds;
using testing::runTask;

// Scripted outside services: GET answers by address, the ISP lookup, the stored cache.
struct World {
    std::map<QString, Json> answers;
    // Filled in request order, failed requests included; an empty list proves that nothing was
    // asked.
    QStringList gets;
    int ispLookups = 0;
    Json ispAnswer = Json{{"data", {{"status", "ok"}, {"isp", "Example Net"}, {"isp_keyword", "example"}}}};
    bool connected = false;
    QString detectedCountry;
    // Plays the persistent store: writeMetaCache puts text here and readMetaCache returns it. No
    // value means nothing has been stored yet.
    std::optional<QString> storedCache;
    std::optional<QString> configuredStun;
    std::vector<Json> reports;
    // Left empty, this keeps geo errors from being reported. Tests that count reports set
    // "api_error" to the string "false".
    Json switches = Json::object();
    // Stands still until a test moves it, which makes the ages of addresses and cache entries
    // exact.
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
};

QCoro::Task<Json> scriptedGet(std::shared_ptr<World> world, QString address) {
    world->gets << address;
    const auto it = world->answers.find(address);
    Json answer = it == world->answers.end() ? Json{{"error", {{"reason", "Not Found"}}}} : it->second;
    co_return answer;
}

QCoro::Task<Json> scriptedIsp(std::shared_ptr<World> world) {
    ++world->ispLookups;
    Json answer = world->ispAnswer;
    co_return answer;
}

// Yields no address, so these tests get theirs from the loopback responder or from the scripted
// GET answers.
QCoro::Task<QString> noNative(StunServer, bool) {
    co_return QString();
}

// The lambdas share ownership of the world because an ISP lookup may still be running when a test
// body ends.
PublicIpPorts scriptedPorts(const std::shared_ptr<World>& world) {
    PublicIpPorts ports;
    ports.connected = [world] { return world->connected; };
    ports.nativeStun = &noNative;
    ports.get = [world](QString address, milliseconds) { return scriptedGet(world, address); };
    ports.ispLookup = [world](Json) { return scriptedIsp(world); };
    ports.setDetectedCountry = [world](QString country) { world->detectedCountry = country; };
    ports.readMetaCache = [world] { return world->storedCache; };
    ports.writeMetaCache = [world](QString text) { world->storedCache = text; };
    ports.mergeLogAttributes = [](const Json&) {};
    ports.report = [world](const Json& report) { world->reports.push_back(report); };
    ports.remoteLogSwitches = [world] { return world->switches; };
    ports.configuredStunServers = [world] { return world->configuredStun; };
    ports.now = [world] { return world->now; };
    return ports;
}

const QString kEcho = QStringLiteral("https://127.0.0.1:9/echo");
const QString kInfo = QStringLiteral("https://127.0.0.1:9/info");
const QString kGeo = QStringLiteral("https://127.0.0.1:9/geo");
const QString kAddress = QStringLiteral("198.51.100.9");

class PublicIpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The responder must listen before its port can be put into the profile.
        ASSERT_TRUE(stun.listen());
        stun.setMappedAddress(QHostAddress(kAddress), 50000);
        useProfile(QStringLiteral("127.0.0.1:%1").arg(stun.port()));
        // The line break is deliberate: the lookup has to trim it, as the detected country is
        // compared with plain "DE".
        world->answers[kGeo + "/v1/ip/country/" + kAddress] = Json{{"data", "DE\n"}};
        lookup = std::make_shared<PublicIpLookup>(scriptedPorts(world), shortLimits());
    }
    void TearDown() override { core::setDeploymentProfile(core::DeploymentProfile()); }

    static void useProfile(const QString& stunServer) {
        core::setDeploymentProfile(core::DeploymentProfile(
            Json{{"stun_servers", {core::toStd(stunServer)}}, {"ip_echo_url", core::toStd(kEcho)},
                 {"ip_info_url", core::toStd(kInfo)}, {"country_echo_url", core::toStd(kGeo)}}));
    }
    static PublicIpLimits shortLimits() {
        PublicIpLimits limits;
        // Retries wait 10 ms each, so tests that go through failed passes stay fast.
        limits.retryDelays = {milliseconds(10), milliseconds(10), milliseconds(10)};
        limits.stun.attemptBase = milliseconds(100);
        limits.stun.retryBase = milliseconds(10);
        return limits;
    }

    testservice::StunResponder stun;
    std::shared_ptr<World> world = std::make_shared<World>();
    std::shared_ptr<PublicIpLookup> lookup;
};

TEST_F(PublicIpTest, StunGivesTheAddressAndTheCountryEchoTheCountry) {
    ASSERT_TRUE(runTask(lookup->refreshPublicIp()));
    // A reference, not a copy: the ISP is filled in after the refresh has returned, and the spin
    // below has to see that write.
    const IpFacts& facts = lookup->facts();
    EXPECT_EQ(facts.publicIp, kAddress);
    EXPECT_EQ(facts.ipSource, QStringLiteral("stun:127.0.0.1"));
    EXPECT_EQ(world->detectedCountry, QStringLiteral("DE"));
    EXPECT_EQ(facts.countrySource, QStringLiteral("geojs"));
    ASSERT_TRUE(testing::spinUntil([&] { return facts.currentIsp == QStringLiteral("Example Net"); }));
    EXPECT_EQ(facts.ispSource, QStringLiteral("net"));
    EXPECT_EQ(lookup->currentIspKeyword(), QStringLiteral("example"));
    ASSERT_TRUE(world->storedCache);
    const auto stored = core::parseJsonObject(world->storedCache->toUtf8());
    ASSERT_TRUE(stored);
    // The stored cache is an object keyed by address; an entry holds the country and, as an
    // integer, the time of the ISP lookup.
    EXPECT_EQ((*stored)[core::toStd(kAddress)]["country"], "DE");
    EXPECT_TRUE((*stored)[core::toStd(kAddress)]["isp_at"].is_number_integer());
}

TEST_F(PublicIpTest, SilentStunFallsBackToTheEchoThenToTheInformationService) {
    stun.setMode(testservice::StunMode::Silent);
    // There is no country echo entry for this address, so that request fails and the country has
    // to come from the information service.
    world->answers[kEcho] = Json{{"data", " 203.0.113.5\n"}};
    world->answers[kInfo + "/json"] = Json{{"data", {{"ip", "203.0.113.5"}, {"country", "FR"}}}};
    ASSERT_TRUE(runTask(lookup->refreshPublicIp()));
    EXPECT_EQ(lookup->facts().publicIp, QStringLiteral("203.0.113.5"));
    EXPECT_EQ(lookup->facts().ipSource, QStringLiteral("ipify"));
    EXPECT_EQ(world->detectedCountry, QStringLiteral("FR"));  // the country echo knew nothing
    EXPECT_EQ(lookup->facts().countrySource, QStringLiteral("ipinfo"));
    // One silent server costs two requests in a pass; other tests use this number to count passes.
    EXPECT_EQ(stun.requestCount(), 2);
}

// A captive portal answers every address with its own page: such answers are failed lookups.
TEST_F(PublicIpTest, AnswersThatAreNotAddressesOrCountriesAreFailedLookups) {
    const Json portal = Json{{"data", "<html><body>Sign in to the hotel network</body></html>"}};
    const QString echoed = QStringLiteral("203.0.113.5");
    const Json goodInfo = Json{{"data", {{"ip", core::toStd(echoed)}, {"country", "FR"}}}};
    struct Case {
        const char* name;
        std::optional<Json> echo;
        std::optional<Json> geo;  // the country echo for `echoed`
        Json info;
        QString wantIp;
        QString wantCountry;
        // One report for each service answer that failed. In "echo page" only the echo fails,
        // giving 1; in "country of three letters" both "FRA" and "France" are refused, giving 2.
        std::size_t wantReports;
    };
    const Case cases[] = {
        {"echo page", portal, {}, goodInfo, echoed, QStringLiteral("FR"), 1},
        {"echo of another family", Json{{"data", "2001:db8::5"}}, {}, goodInfo, echoed,
         QStringLiteral("FR"), 1},
        {"country echo page", Json{{"data", core::toStd(echoed)}}, portal, goodInfo, echoed,
         QStringLiteral("FR"), 1},
        {"country of three letters", Json{{"data", core::toStd(echoed)}}, Json{{"data", "FRA"}},
         Json{{"data", {{"ip", core::toStd(echoed)}, {"country", "France"}}}}, echoed, {}, 2},
        {"information page", {}, {}, portal, {}, {}, 2},
        {"information with a page for its address", {}, {},
         Json{{"data", {{"ip", "<b>portal</b>"}, {"country", "FR"}}}}, {}, {}, 2},
    };
    stun.setMode(testservice::StunMode::Silent);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world->answers.clear();
        world->reports.clear();
        world->detectedCountry.clear();
        // Without this switch the reports would be held back and wantReports could not be checked.
        world->switches = Json{{"api_error", "false"}};
        if (c.echo) world->answers[kEcho] = *c.echo;
        if (c.geo) world->answers[kGeo + "/v1/ip/country/" + echoed] = *c.geo;
        world->answers[kInfo + "/json"] = c.info;
        // A new lookup for each case, otherwise the address and metadata found by the previous
        // case would still be in its facts.
        lookup = std::make_shared<PublicIpLookup>(scriptedPorts(world), shortLimits());
        ASSERT_TRUE(runTask(lookup->refreshPublicIp()));
        EXPECT_EQ(lookup->facts().publicIp, c.wantIp);
        EXPECT_EQ(world->detectedCountry, c.wantCountry);
        EXPECT_EQ(world->reports.size(), c.wantReports);
        // Text from a portal page must not enter the cache, neither as a key nor as a country. An
        // entry without a country is accepted, and an empty cache has nothing to check.
        for (const auto& [address, metadata] : lookup->facts().ipMetaCache) {
            EXPECT_EQ(address, echoed);
            EXPECT_TRUE(!metadata.contains("country") || metadata["country"] == "FR");
        }
    }
}

TEST_F(PublicIpTest, NothingHappensWhileConnectedAndRetriesStopWhenTheTunnelComesUp) {
    world->connected = true;
    ASSERT_TRUE(runTask(lookup->refreshPublicIp(true)));
    EXPECT_TRUE(world->gets.isEmpty());
    EXPECT_EQ(stun.requestCount(), 0);

    world->connected = false;
    stun.setMode(testservice::StunMode::Silent);
    // Replaces the port inside the existing lookup. STUN has already given up when this first GET
    // raises the tunnel, so the request count stays at 2; another pass would bring it to 4.
    lookup->ports().get = [this](QString address, milliseconds) {
        world->connected = true;  // the tunnel comes up during the first pass
        return scriptedGet(world, address);
    };
    ASSERT_TRUE(runTask(lookup->refreshPublicIp(true)));
    EXPECT_TRUE(lookup->facts().publicIp.isEmpty());
    EXPECT_EQ(stun.requestCount(), 2);  // one pass only
}

TEST_F(PublicIpTest, CachedIspIsUsedWithinADayExceptOnceAfterLoading) {
    // The entry is one hour old by the test clock (3'600'000 ms), well within the day for which a
    // cached ISP is valid.
    const Json metadata{{"isp", "Cached Net"}, {"isp_keyword", "cached"},
                        {"isp_at", world->now.toMSecsSinceEpoch() - 3'600'000}};
    world->storedCache = core::dumpJson(Json{{core::toStd(kAddress), metadata}});
    // Loading alone already supplies a last known ISP and its keyword, before any address has been
    // set.
    lookup->loadIpMetaCache();
    EXPECT_EQ(lookup->facts().lastKnownIsp, QStringLiteral("Cached Net"));
    EXPECT_EQ(lookup->currentIspKeyword(), QStringLiteral("cached"));

    ASSERT_TRUE(runTask(lookup->setPublicIp(kAddress)));
    ASSERT_TRUE(testing::spinUntil([&] { return world->ispLookups == 1; }));  // skipped once
    // The counter rises when the lookup starts, so this second wait makes sure its result has
    // arrived before the facts are changed below.
    ASSERT_TRUE(testing::spinUntil([&] { return !lookup->facts().currentIsp.isEmpty(); }));

    // Clearing the address makes the next call treat the same one as new. The changed ISP answer
    // would show up if a request went out instead of the cache being used.
    lookup->facts().publicIp.clear();  // the same address again, now from the cache
    world->ispAnswer = Json{{"data", {{"status", "ok"}, {"isp", "Other"}}}};
    ASSERT_TRUE(runTask(lookup->setPublicIp(kAddress)));
    EXPECT_EQ(lookup->facts().ispSource, QStringLiteral("cache"));
    EXPECT_EQ(world->ispLookups, 1);
}

TEST_F(PublicIpTest, ANewAddressClearsTheIspBeforeItsLookupEnds) {
    // Planted by hand as the facts of an earlier address. The lookup for the new one fails, so
    // nothing refills the ISP and the old name must be gone rather than shown for the wrong
    // address.
    lookup->facts().publicIp = kAddress;
    lookup->facts().currentIsp = QStringLiteral("Old Net");
    lookup->facts().ispKeyword = QStringLiteral("old");
    world->ispAnswer = Json{{"data", {{"status", "fail"}}}};
    ASSERT_TRUE(runTask(lookup->setPublicIp(QStringLiteral("203.0.113.8"))));
    EXPECT_EQ(lookup->facts().publicIp, QStringLiteral("203.0.113.8"));
    EXPECT_TRUE(lookup->facts().currentIsp.isEmpty());
    EXPECT_TRUE(lookup->facts().ispKeyword.isEmpty());
}

TEST_F(PublicIpTest, StunServerListComesFromTheConfigurationWhenUsable) {
    struct Case {
        std::optional<QString> configured;
        std::vector<StunServer> want;
    };
    // The expected fallback is the profile's single server, with the port the responder got in
    // SetUp.
    const std::vector<StunServer> builtIn = {{QStringLiteral("127.0.0.1"), stun.port()}};
    // An entry without a port gets 3478, the standard STUN port, and "[2001:db8::1]:3479" loses
    // its brackets and keeps 3479. An empty list, text that is not JSON and a missing value all
    // fall back to the profile.
    const Case cases[] = {
        {QStringLiteral(R"(["stun.test","[2001:db8::1]:3479"])"),
         {{QStringLiteral("stun.test"), 3478}, {QStringLiteral("2001:db8::1"), 3479}}},
        {QStringLiteral("[]"), builtIn},
        {QStringLiteral("not json"), builtIn},
        {QString(), builtIn},
        {std::nullopt, builtIn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured.value_or(QStringLiteral("<none>")).toStdString());
        world->configuredStun = c.configured;
        EXPECT_EQ(lookup->stunServers(), c.want);
    }
}

TEST_F(PublicIpTest, GeoErrorsAreReportedOnlyWhenApiErrorsAreNot) {
    // Held back because the switches are empty. Three calls therefore leave two reports, and the
    // one without an error object gets the default reason.
    lookup->reportIpGeoError(kAddress, Json{{"error", {{"reason", "refused"}}}});
    EXPECT_TRUE(world->reports.empty());
    world->switches = Json{{"api_error", "false"}};
    lookup->reportIpGeoError(kAddress, Json{{"error", {{"reason", "refused"}}}});
    lookup->reportIpGeoError(kAddress, Json::object());
    ASSERT_EQ(world->reports.size(), 2u);
    EXPECT_EQ(world->reports[0]["message"], "Error fetching IP geo: 198.51.100.9");
    EXPECT_EQ(world->reports[0]["reason"], "refused");
    EXPECT_EQ(world->reports[1]["reason"], "Unknown reason");
}

TEST_F(PublicIpTest, FreshAddressIsNotLookedUpAgainWithinFiveMinutes) {
    ASSERT_TRUE(runTask(lookup->refreshPublicIp()));
    EXPECT_FALSE(lookup->publicIpNeedsRefresh());
    // Exactly 300 seconds is already too old, so the limit itself counts as stale.
    world->now = world->now.addSecs(5 * 60);
    EXPECT_TRUE(lookup->publicIpNeedsRefresh());
    // Back to an age of four minutes, which is fresh by time alone. The change mark set next is
    // later than the lookup, and that is enough to require a new one.
    world->now = world->now.addSecs(-60);
    lookup->facts().ipChangeMark = world->now;
    EXPECT_TRUE(lookup->publicIpNeedsRefresh());
}

}  // namespace
}  // namespace kestro::service
