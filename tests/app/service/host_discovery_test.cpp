/*
 * Tests how the client finds a working API host. HostDiscovery reaches the outside through a set
 * of ports, and here these lead to a shared Script that holds the answers and records the calls. A
 * test fills host lists and scripted pings, runs a discovery to its end, and then compares the
 * chosen host, the lists, the saved values and the reports. Hosts are raced group by group until
 * one answers genuinely and is claimed. The host state and the deployment profile are
 * process-wide, so the fixture sets them up and restores the profile. The last test swaps in the
 * real ping.
 */
#include "app/service/host_discovery.h"

#include "app/core/base/async.h"
#include "app/core/base/deployment_profile.h"
#include "app/core/config/remote_config.h"
#include "app/service/api_client.h"
#include "app/service/host_state.h"
#include "tests/app/service/service_fixture.h"
#include "tests/support/run_task.h"
#include "testservice/test_service.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace kestro::service {
namespace {

using core::Json;
using std::chrono::milliseconds;
using testing::runTask;

// One scripted ping: after `delay`, a genuine answer or a failure with that error code.
struct Ping {
    int delayMs = 0;
    bool genuine = true;
    // Used only when genuine is false; the failure reports carry it on.
    QString code = QStringLiteral("7400");
};

// Input and record of one test in a single object. It is held by shared_ptr because port calls can
// still be running after discover has returned, for instance when reported hubs are verified in
// the background.
struct Script {
    std::map<QString, Ping> pings;
    std::map<QString, std::pair<int, QStringList>> pages;  // delay, hosts
    // The default answer accepts the report but names no hubs or needles, so the lists stay as the
    // run left them.
    Json reportAnswer = Json{{"data", {{"status", "ok"}}}};
    // Kept in call order, so tests can check both which hosts were asked and that none was asked
    // twice.
    QStringList pinged;
    QStringList fetched;
    std::vector<Json> reportBodies;
    std::vector<Json> errorReports;
    std::map<QString, QStringList> saved;
    // Time stands still unless a test moves it, which makes the throttle tests exact.
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    QString pinnedHost;
};

// Script and host are taken by value because a coroutine keeps copies of its parameters across a
// suspension, whereas a reference could outlive what it refers to.
QCoro::Task<ApiOutcome<Json>> scriptedPing(std::shared_ptr<Script> script, QString host) {
    script->pinged << host;
    const auto it = script->pings.find(host);
    // A host without a script entry fails at once, so a forgotten entry shows up as a failure, not
    // as a hang. The entry is copied before the sleep, so later changes to the script do not
    // affect a ping under way.
    const Ping ping = it == script->pings.end() ? Ping{0, false} : it->second;
    co_await core::sleepFor(milliseconds(ping.delayMs));
    if (ping.genuine) co_return ApiOutcome<Json>{Json{{"mark", "m"}}};
    // The fields are kept apart so that tests can follow them: error_code and raw_type come back
    // in the report of failed hosts, and "no answer" is the text that the failures callback shows
    // with a count.
    co_return ApiOutcome<Json>{apiExceptionFromError(Json{{"raw", "refused"},
                                                          {"raw_type", "HttpClientError"},
                                                          {"reason", "refused"},
                                                          {"message", "no answer"},
                                                          {"error_code", core::toStd(ping.code)}})};
}

QCoro::Task<QStringList> scriptedPage(std::shared_ptr<Script> script, QString page) {
    script->fetched << page;
    const auto it = script->pages.find(page);
    // An unknown page delivers no hosts, without delay. For a known one the map iterator is held
    // across the sleep, which is fine as long as the entry is not erased, since inserting into a
    // std::map leaves iterators valid.
    if (it == script->pages.end()) co_return QStringList();
    co_await core::sleepFor(milliseconds(it->second.first));
    co_return it->second.second;
}

QCoro::Task<Json> scriptedReport(std::shared_ptr<Script> script, Json body) {
    script->reportBodies.push_back(body);
    Json answer = script->reportAnswer;  // a copy: co_return would move the member out
    co_return answer;
}

QCoro::Task<bool> recordSave(std::shared_ptr<Script> script, QString key, QStringList list) {
    // A later save under the same key replaces the earlier one, so tests see the last list. A key
    // that is absent means that nothing was saved.
    script->saved[key] = list;
    co_return true;
}

// Finding nothing stored is what makes loadHostLists turn to legacyList.
QCoro::Task<std::optional<Json>> nothingStored(QString) {
    co_return std::nullopt;
}

DiscoveryPorts scriptedPorts(const std::shared_ptr<Script>& script) {
    DiscoveryPorts ports;
    // The port lambdas are not coroutines themselves; they pass the script to free coroutine
    // functions, which keep their own copy. A capturing lambda that was itself a coroutine would
    // lose its captures once the lambda object was gone. The time limit is ignored here, as the
    // script sets the delays.
    ports.ping = [script](QString host, milliseconds) { return scriptedPing(script, host); };
    ports.fetchPage = [script](QString page, std::optional<milliseconds>) {
        return scriptedPage(script, page);
    };
    ports.postReport = [script](Json body) { return scriptedReport(script, std::move(body)); };
    ports.saveList = [script](QString key, QStringList list) { return recordSave(script, key, list); };
    ports.readList = &nothingStored;
    ports.legacyList = [](QString) -> std::optional<QStringList> { return std::nullopt; };
    ports.pinnedHost = [script] { return script->pinnedHost; };
    // Selects the "seo" entry of channel_hub_hosts in the profile, which the group test fills.
    ports.channel = [] { return QStringLiteral("seo"); };
    ports.vpnConnected = [] { return false; };
    ports.pingCountry = [](QString) {};
    ports.userToken = [] { return QString(); };
    ports.failedAdUnits = [] { return QStringList(); };
    ports.report = [script](const Json& report) { script->errorReports.push_back(report); };
    ports.now = [script] { return script->now; };
    return ports;
}

QCoro::Task<> noClaimWork() {
    co_return;
}

const QString kA = QStringLiteral("https://a.test");
const QString kB = QStringLiteral("https://b.test");
const QString kC = QStringLiteral("https://c.test");
const QString kTcp = QStringLiteral("tcp://t.test:637");

class HostDiscoveryTest : public ServiceTest {
protected:
    void SetUp() override {
        // The base fixture comes first, then the profile, and the discovery object last, so that
        // it starts from the emptied built-in groups.
        ServiceTest::SetUp();
        // Every address of the built-in groups comes from here, so nothing leaves the machine.
        setProfile(Json{{"api_hosts", Json::array()},
                        {"host_list_pages", Json::array()},
                        {"channel_hub_hosts", Json::object()}});
        discovery = std::make_shared<HostDiscovery>(scriptedPorts(script));
    }
    void TearDown() override {
        // The profile is global to the process, so the default is put back before the next test
        // runs.
        core::setDeploymentProfile(core::DeploymentProfile());
        ServiceTest::TearDown();
    }
    static void setProfile(Json values) {
        core::setDeploymentProfile(core::DeploymentProfile(std::move(values)));
    }
    // Runs one discovery to its end and returns its outcome. The claim callback only counts, so a
    // test can check that a host was claimed once or not at all. Without a throttle period the run
    // is not held back.
    std::optional<HostOutcome> discover(HostDiscovery::FailuresCallback onFailures = {},
                                        std::optional<milliseconds> throttle = {}) {
        auto claim = [this] {
            ++claims;
            return noClaimWork();
        };
        return runTask(discovery->discoverHosts(claim, std::move(onFailures), false, throttle));
    }
    std::vector<QString> groupFailures() const {
        std::vector<QString> names;
        for (const auto& report : script->errorReports) {
            const QString message = core::jsonString(report, "message");
            // The prefix is 22 characters long, including its closing blank, so mid(22) leaves
            // just the name of the group.
            if (message.startsWith(QLatin1String("Group domains failed: "))) names.push_back(message.mid(22));
        }
        return names;
    }

    // Created with the fixture object and so before SetUp, where the ports take their share of it.
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::shared_ptr<HostDiscovery> discovery;
    int claims = 0;
};

TEST_F(HostDiscoveryTest, FastestGenuineAnswerOfTheStoredListWins) {
    hostState().storedHostList = {kA, kB, kC};
    // kB also answers genuinely, but after 120 ms, so kC with 10 ms is claimed. The failure of kA
    // does not end the race.
    script->pings = {{kA, {0, false}}, {kB, {120, true}}, {kC, {10, true}}};
    EXPECT_EQ(discover(), HostOutcome::Claimed);
    EXPECT_EQ(chosenHost(), kC);
    EXPECT_TRUE(validHost());
    EXPECT_TRUE(chosenHostListed());
    EXPECT_EQ(claims, 1);
    // The report follows the group: the failed host with its error fields.
    ASSERT_EQ(script->reportBodies.size(), 1u);
    EXPECT_EQ(script->reportBodies[0]["hub_invalid"], Json::array({core::toStd(kA)}));
    EXPECT_EQ(script->reportBodies[0]["error_code"], Json::array({"7400"}));
    EXPECT_EQ(script->reportBodies[0]["msg"], Json::array({"refused"}));
    EXPECT_EQ(script->reportBodies[0]["error_type"], Json::array({"HttpClientError"}));
    // The claimed host was stored already: nothing to save.
    EXPECT_FALSE(script->saved.count(QStringLiteral("hostList")));
}

TEST_F(HostDiscoveryTest, PreferredOwnTcpHostHoldsBackAFasterHttpsAnswer) {
    struct Case {
        const char* name;
        Ping tcp;
        QString want;
    };
    const Case cases[] = {
        {"own TCP answers later and wins", {80, true}, kTcp},
        {"own TCP fails: the held https host wins", {80, false}, kA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row leaves a chosen host and probe records behind. Starting from an empty
        // state also clears the preference, so it has to be set again afterwards.
        hostState() = HostState{};
        setPreferOwnTcp();
        script->pings = {{kA, {5, true}}, {kTcp, c.tcp}};
        QStringList claimedAt;
        // raceHosts hands back the probes and calls the callback when a host is claimed. Noting
        // chosenHost() at that moment shows both how often a claim was made and for which host.
        auto probes = discovery->raceHosts([&] { claimedAt << chosenHost(); }, false, true,
                                           QStringList{kA, kTcp});
        // Status 1 means that the host answered. kA does so after 5 ms while the own-TCP probe
        // runs until 80 ms, so this is the moment at which a claim must still be held back.
        ASSERT_TRUE(testing::spinUntil([&] { return probeRecord(kA) && probeRecord(kA)->status == 1; }));
        EXPECT_TRUE(claimedAt.isEmpty()) << "claimed while an own-TCP probe still ran";
        // Both probes have to finish first: the held host is released only when the own-TCP probe
        // fails, and the callback writes to claimedAt by reference.
        ASSERT_TRUE(runTask(core::whenAll(std::move(probes))));
        EXPECT_EQ(claimedAt, QStringList{c.want});
        EXPECT_EQ(chosenHost(), c.want);
    }
}

// The preference is set by the first request time-out, which may come while a race runs (and a
// state reset clears it): whenever it changes, every genuine answer still ends in one claim.
TEST_F(HostDiscoveryTest, OwnTcpPreferenceChangingMidRaceStillReleasesTheWinner) {
    // The moment of the change relative to the race: right after the probes were handed back, or
    // once the https answer has come in and is being held.
    enum class Change { SetAtStart, ClearAtStart, ClearOnceHttpsIsHeld };
    struct Case {
        const char* name;
        bool preferredBefore;
        Change change;
        Ping https;
        Ping tcp;
        QString want;
    };
    // Delays set the order of the answers. In the second row kA answers at 5 ms and is held, then
    // own TCP fails at 200 ms and releases it. In the third row own TCP answers at 200 ms and is
    // claimed instead, although kA was faster. In the first row nothing is left to wait for when
    // kA answers.
    const Case cases[] = {
        {"set: own TCP fails before the https answer", false, Change::SetAtStart, {200, true},
         {5, false}, kA},
        {"set: own TCP fails after the https answer", false, Change::SetAtStart, {5, true},
         {200, false}, kA},
        {"set: own TCP answers after the https answer", false, Change::SetAtStart, {5, true},
         {200, true}, kTcp},
        {"cleared before any answer", true, Change::ClearAtStart, {5, true}, {200, false}, kA},
        {"cleared while the https host is held", true, Change::ClearOnceHttpsIsHeld, {5, true},
         {200, false}, kA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hostState() = HostState{};
        if (c.preferredBefore) setPreferOwnTcp();
        script->pings = {{kA, c.https}, {kTcp, c.tcp}};
        QStringList claimedAt;
        auto probes = discovery->raceHosts([&] { claimedAt << chosenHost(); }, false, true,
                                           QStringList{kA, kTcp});
        // The change comes after raceHosts has returned, so the race began under the old
        // preference and has to cope with the new one.
        if (c.change == Change::SetAtStart) setPreferOwnTcp();
        if (c.change == Change::ClearAtStart) hostState().preferOwnTcp = false;
        if (c.change == Change::ClearOnceHttpsIsHeld) {
            // Waits until kA has answered and makes sure that it is held and not claimed; clearing
            // the preference before that would test the same as the row above.
            ASSERT_TRUE(testing::spinUntil([&] { return probeRecord(kA)->status == 1; }));
            ASSERT_TRUE(claimedAt.isEmpty());
            hostState().preferOwnTcp = false;
        }
        ASSERT_TRUE(runTask(core::whenAll(std::move(probes))));
        // One entry exactly: an empty list would mean that a genuine answer was lost, and two
        // entries that two probes both claimed.
        EXPECT_EQ(claimedAt, QStringList{c.want});
        EXPECT_EQ(chosenHost(), c.want);
        EXPECT_TRUE(validHost());
    }
}

TEST_F(HostDiscoveryTest, WalksTheGroupsAndSkipsHostsThatFailedInThisRun) {
    // Gives each group its own outcome: the stored list has only kA, which fails, the channel
    // group only kB, which fails too, and the built-in group kA and kC, of which kC answers.
    setProfile(Json{{"api_hosts", {core::toStd(kA), core::toStd(kC)}},
                    {"host_list_pages", Json::array()},
                    {"channel_hub_hosts", {{"seo", {core::toStd(kB)}}}}});
    hostState().storedHostList = {kA};
    script->pings = {{kA, {0, false}}, {kB, {0, false}}, {kC, {5, true}}};
    EXPECT_EQ(discover(), HostOutcome::Claimed);
    EXPECT_EQ(chosenHost(), kC);
    EXPECT_EQ(script->pinged, (QStringList{kA, kB, kC}));  // kA is not probed again in group 4
    // One report for each group that failed, in the order of the walk. The last group does not
    // appear because it produced the winner.
    EXPECT_EQ(groupFailures(), (std::vector<QString>{QStringLiteral("hub domains"),
                                                     QStringLiteral("channel default app hub domains")}));
    // The current list gathers the hosts of the groups walked, each once, so kA is not entered a
    // second time.
    EXPECT_EQ(currentHostList(), (QStringList{kA, kB, kC}));
}

TEST_F(HostDiscoveryTest, NeedlePagesDeliverHostsAndBuiltInPagesAlreadyInUseAreSkipped) {
    const QString stored = QStringLiteral("https://pages.test/stored");
    const QString builtIn = QStringLiteral("https://pages.test/builtin");
    setProfile(Json{{"api_hosts", Json::array()},
                    {"host_list_pages", {core::toStd(stored), core::toStd(builtIn)}},
                    {"channel_hub_hosts", Json::object()}});
    // The stored page also stands in the built-in list. It is fetched once, delivers kB after 10
    // ms, and kB's answer ends the run without a fetch of the other built-in page.
    discovery->storedNeedleList() = {stored};
    hostState().storedHostList = {kA};
    script->pings = {{kA, {0, false}}, {kB, {5, true}}};
    script->pages = {{stored, {10, {kA, kB}}}};  // kA failed already: only kB is raced
    EXPECT_EQ(discover(), HostOutcome::Claimed);
    EXPECT_EQ(chosenHost(), kB);
    EXPECT_EQ(script->fetched, QStringList{stored});
    EXPECT_EQ(script->pinged, (QStringList{kA, kB}));
}

TEST_F(HostDiscoveryTest, MalformedHostsFromPagesAndReportsAreDropped) {
    const QString page = QStringLiteral("https://pages.test/stored");
    // Each entry breaks one rule for host addresses: a user part, a path, a foreign scheme, an
    // own-TCP host without a port, a port out of range, and no address at all.
    const QStringList malformed = {QStringLiteral("https://user@evil.test"),
                                   QStringLiteral("https://evil.test/path"),
                                   QStringLiteral("file:///etc/passwd"),
                                   QStringLiteral("tcp://evil.test"),
                                   QStringLiteral("https://evil.test:99999"),
                                   QStringLiteral("<html>")};
    discovery->storedNeedleList() = {page};
    hostState().storedHostList = {kA};
    script->pings = {{kA, {0, false}}, {kB, {5, true}}, {kC, {5, true}}};
    script->pages = {{page, {0, malformed + QStringList{kB}}}};
    // The report's answer carries the same bad entries, so both sources of foreign hosts are
    // tested in one run.
    Json hubs = Json::array();
    for (const QString& host : malformed + QStringList{kC, kB}) hubs.push_back(core::toStd(host));
    script->reportAnswer = Json{{"data", {{"status", "ok"}, {"hub", hubs}}}};
    EXPECT_EQ(discover(), HostOutcome::Claimed);
    // No malformed host was even pinged. kC came with the report after kB had been chosen, and is
    // not pinged either.
    EXPECT_EQ(script->pinged, (QStringList{kA, kB}));
    EXPECT_EQ(chosenHost(), kB);
    // The current list keeps the order of the report, while the stored one is sorted by probe
    // result: kB has answered and kC has no record yet, so kB comes first.
    EXPECT_EQ(currentHostList(), (QStringList{kC, kB}));
    EXPECT_EQ(hostState().storedHostList, (QStringList{kB, kC}));
}

TEST_F(HostDiscoveryTest, OnlyACountryCodeInAPingAnswerSetsTheCountry) {
    struct Case {
        Json countryCode;
        QString want;
    };
    // Only two letters are accepted. An empty text, markup or a three-letter code leaves the
    // country unset, while the ping itself still counts as answered.
    const Case cases[] = {{"DE", QStringLiteral("DE")}, {"", {}}, {"<html>", {}}, {"DEU", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.countryCode.dump());
        QString country;
        discovery->ports().pingCountry = [&](QString named) { country = named; };
        // The inner lambda is the coroutine and captures nothing; the answer reaches it as a
        // parameter and so is kept in its own frame. Captures would be gone with the temporary
        // lambda.
        discovery->ports().ping = [code = c.countryCode](QString, milliseconds) {
            return [](Json answer) -> QCoro::Task<ApiOutcome<Json>> {
                co_return ApiOutcome<Json>{answer};
            }(Json{{"mark", "m"}, {"country_code", code}});
        };
        ASSERT_TRUE(runTask(discovery->probeHost(kA)));
        EXPECT_EQ(country, c.want);
    }
}

TEST_F(HostDiscoveryTest, FirstThrottledCallIsThrottledThenThePeriodGates) {
    hostState().storedHostList = {kA};
    script->pings = {{kA, {0, true}}};
    // The first call only starts the period. At 60 seconds the gate is still closed, and at 121
    // seconds it opens, which also shows that the throttled call in between did not restart the
    // 120 seconds. The run itself does, so the next call is throttled again, while one without a
    // period passes.
    const milliseconds period = std::chrono::minutes(2);
    EXPECT_EQ(discover({}, period), HostOutcome::Throttled);
    script->now = script->now.addSecs(60);
    EXPECT_EQ(discover({}, period), HostOutcome::Throttled);
    script->now = script->now.addSecs(61);
    EXPECT_EQ(discover({}, period), HostOutcome::Claimed);
    EXPECT_EQ(discover({}, period), HostOutcome::Throttled);
    EXPECT_EQ(discover(), HostOutcome::Claimed);  // group 1 accepts answers while valid
}

TEST_F(HostDiscoveryTest, RunWithAValidHostKeepsItWhenNothingClaims) {
    // Starts with a working host that is not in the stored list, so a run in which nothing answers
    // has something to keep.
    setChosenHost(kC);
    setValidHost(true);
    hostState().storedHostList = {kA};
    script->pings = {{kA, {0, false}}};
    EXPECT_EQ(discover(), HostOutcome::Kept);
    EXPECT_EQ(chosenHost(), kC);
    EXPECT_EQ(claims, 0);
    // The failure of kA is still reported, since a valid host is there to send the report to.
    ASSERT_EQ(script->reportBodies.size(), 1u);
}

TEST_F(HostDiscoveryTest, AllGroupsFailingGroupsTheFailuresByCode) {
    setProfile(Json{{"api_hosts", {core::toStd(kB), core::toStd(kC)}},
                    {"host_list_pages", Json::array()},
                    {"channel_hub_hosts", Json::object()}});
    hostState().storedHostList = {kA};
    // kA and kC share code 9502 and kB has 7400, so three failures from two groups of hosts make
    // two entries. The first stands for two hosts and shows kA, the first of them.
    script->pings = {{kA, {0, false, QStringLiteral("9502")}},
                     {kB, {0, false, QStringLiteral("7400")}},
                     {kC, {0, false, QStringLiteral("9502")}}};
    std::vector<Json> shown;
    // The results arrive by reference, so they are copied out for the checks after the run.
    EXPECT_EQ(discover([&](const std::vector<Json>& results) { shown = results; }), HostOutcome::Failed);
    EXPECT_FALSE(validHost());
    EXPECT_EQ(chosenHost(), kA);  // the first entry stands in
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(core::jsonString(shown[0], "host"), kA);
    EXPECT_EQ(core::jsonString(shown[0]["error"], "message"), QStringLiteral("no answer (2)"));
    EXPECT_EQ(core::jsonString(shown[1]["error"], "message"), QStringLiteral("no answer (1)"));
    ASSERT_FALSE(script->errorReports.empty());
    EXPECT_EQ(core::jsonString(script->errorReports.back(), "message"), QStringLiteral("All Domains failed"));
    // The error report lists all three failed hosts, not just one for each code.
    EXPECT_EQ(script->errorReports.back()["invalid_hosts"]["hub_invalid"].size(), 3u);
    // With no host valid, no report of invalid hosts is posted.
    EXPECT_TRUE(script->reportBodies.empty());
}

TEST_F(HostDiscoveryTest, ReportedHubsReplaceTheListsOnceOneOfThemAnswers) {
    const QString r1 = QStringLiteral("https://r1.test");
    const QString r2 = QStringLiteral("https://r2.test");
    const QString needle = QStringLiteral("https://pages.test/new");
    hostState().storedHostList = {kA};
    // kA answers at once and is claimed. Of the hubs then reported, r1 fails and r2 answers after
    // 20 ms, so the switch can be seen as a separate, later step.
    script->pings = {{kA, {0, true}}, {r1, {0, false}}, {r2, {20, true}}};
    // The empty entry and the second r1 must not reach the lists, which hold r1 and r2 only.
    script->reportAnswer = Json{{"data", {{"status", "ok"},
                                          {"hub", {core::toStd(r1), core::toStd(r2), "", core::toStd(r1)}},
                                          {"needle", {core::toStd(needle)}}}}};
    EXPECT_EQ(discover(), HostOutcome::Claimed);
    // The chosen host is not reported: it stays, at the end of the new list, while the
    // reported hubs are verified in the background.
    EXPECT_EQ(chosenHost(), kA);
    // The needle pages are taken over and saved at once, without waiting for the hubs to be
    // verified.
    EXPECT_EQ(discovery->currentNeedleList(), QStringList{needle});
    EXPECT_EQ(script->saved[QStringLiteral("needleList")], QStringList{needle});
    // The verification goes on after discover has returned, so the test keeps the event loop
    // running until r2 is chosen and kA has left the current list.
    ASSERT_TRUE(testing::spinUntil([&] { return chosenHost() == r2 && currentHostList() == QStringList{r1, r2}; }));
    // Saved sorted by probe result: the answering hub first.
    EXPECT_EQ(hostState().storedHostList, (QStringList{r2, r1}));
}

TEST_F(HostDiscoveryTest, RefusedReportChangesNothing) {
    hostState().storedHostList = {kA};
    script->pings = {{kA, {0, true}}};
    // The status is not "ok", so the hub that comes with it must be ignored even though its
    // address is well formed.
    script->reportAnswer =
        Json::parse(R"({"data":{"status":"fail","reason":"nope","hub":["https://x.test"]}})");
    EXPECT_EQ(discover(), HostOutcome::Claimed);
    EXPECT_EQ(currentHostList(), QStringList{kA});
    // Here the report is posted directly to see its outcome: the task finishes, so the outer
    // optional is set, but the result in it is an error with the reason the server gave.
    const auto answer = runTask(discovery->reportInvalidHosts(Json::object()));
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error().reason(), QStringLiteral("nope"));
}

TEST_F(HostDiscoveryTest, ConfiguredListsMergeIntoTheStoredOnes) {
    auto& config = core::RemoteConfig::current();
    // The configuration is shared by the whole process, so the old values are kept and put back at
    // the end.
    const Json before = config.values;
    // Hosts are separated by "|". The configured ones lead the merged list, and kA, which was
    // stored already, appears once. An empty needle setting changes nothing and so is not saved.
    config.values["hub_domains"] = core::toStd(kB + QLatin1Char('|') + kA);
    config.values["hub_needles"] = "";
    hostState().storedHostList = {kA};
    ASSERT_TRUE(runTask(discovery->applyConfiguredHostLists()));
    EXPECT_EQ(hostState().storedHostList, (QStringList{kB, kA}));
    EXPECT_TRUE(script->saved.count(QStringLiteral("hostList")));
    EXPECT_FALSE(script->saved.count(QStringLiteral("needleList")));
    config.values = before;
}

TEST_F(HostDiscoveryTest, LoadingFallsBackToTheOlderPreferenceLists) {
    discovery->ports().legacyList = [](QString key) -> std::optional<QStringList> {
        // Only the host list has an older value; for every other key the lookup finds nothing.
        if (key == QLatin1String("hostList")) return QStringList{kB};
        return std::nullopt;
    };
    ASSERT_TRUE(runTask(discovery->loadHostLists()));
    EXPECT_EQ(hostState().storedHostList, QStringList{kB});
    // The loaded list is not just stored but also becomes the current one, so hosts are known
    // before any discovery.
    EXPECT_EQ(currentHostList(), QStringList{kB});
}

TEST_F(HostDiscoveryTest, SortsByStatusThenDuration) {
    startProbeRecord(kA, 0);
    markProbeFailed(kA);
    startProbeRecord(kB, 0);
    markProbeAnswered(kB, 0, 30);
    startProbeRecord(kC, 0);
    markProbeAnswered(kC, 0, 10);
    QStringList hosts = {kA, QStringLiteral("https://unprobed.test"), kB, kC};
    // Answered hosts come first by time, 10 ms before 30. A host without a record follows, since
    // it may still work, and the failed kA is last.
    EXPECT_EQ(sortByProbeResult(hosts),
              (QStringList{kC, kB, QStringLiteral("https://unprobed.test"), kA}));
    // kTcp is the fastest record with 1 ms, yet it is passed over because only https hosts count
    // here. kC would beat kB, but it is not in the current list.
    currentHostList() = {kTcp, kB};
    startProbeRecord(kTcp, 0);
    markProbeAnswered(kTcp, 0, 1);
    EXPECT_EQ(fastestHttpHost(), kB);
    currentHostList() = {kTcp};
    EXPECT_EQ(fastestHttpHost(), kC);  // none listed: the fastest of all records
}

// The real ping over TLS to the test service, beside a port where nothing listens.
TEST_F(HostDiscoveryTest, LoopbackRunFindsTheAnsweringHost) {
    testservice::TestServiceOptions options;
    options.signing = testservice::testSigningValues();  // what the fixture's client signs with
    testservice::TestService service(options);
    ASSERT_TRUE(service.start()) << service.error().toStdString();
    // With the built-in groups empty, only the stored list is walked. The profile names the test
    // root certificate, and installProfileRootCertificates below takes it from there, so it has to
    // come after this call.
    setProfile(Json{{"api_hosts", Json::array()},
                    {"host_list_pages", Json::array()},
                    {"channel_hub_hosts", Json::object()},
                    {"root_certificates", {core::toStd(testservice::TestService::caCertificatePath())}}});
    installProfileRootCertificates();
    // Replaces the scripted ping by the real one, using the fixture's client; the other ports stay
    // scripted, so reports still land in the script.
    discovery->ports().ping = [this](QString host, milliseconds limit) {
        return pingHost(client, limit, host);
    };
    const QString live = service.baseUrl().toString();
    const QString dead = QStringLiteral("https://127.0.0.1:1");
    // The dead host comes first, so the run has to get past a refused connection to reach the live
    // one, and there is a failure to report afterwards.
    hostState().storedHostList = {dead, live};
    EXPECT_EQ(discover(), HostOutcome::Claimed);
    EXPECT_EQ(chosenHost(), live);
    ASSERT_EQ(script->reportBodies.size(), 1u);
    EXPECT_EQ(script->reportBodies[0]["hub_invalid"], Json::array({core::toStd(dead)}));
    EXPECT_EQ(script->reportBodies[0]["error_type"], Json::array({"HttpClientError"}));
}

}  // namespace
}  // namespace kestro::service
