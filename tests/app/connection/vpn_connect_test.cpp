/*
 * These tests run connectVpn and the internet check that follows a connection, using a fake VPN
 * host and a local test service. Each test scripts the host's answers or the service's routes and
 * runs the coroutine to its end. It then compares the controller's fields with the calls the host
 * recorded. Recorded calls and controller state outlive one pass of a loop, so table tests reset
 * them before each case. The last two tests use no fixture and check how results are ranked and
 * how a test address is built.
 */
#include "app/connection/vpn_connect.h"

#include "app/connection/internet_test.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/service/api_client.h"
#include "app/service/host_state.h"
#include "tests/app/connection/vpn_fixture.h"
#include "testservice/test_service.h"

#include <QSslCertificate>

namespace kestro::connection::testing {
namespace {

using namespace std::chrono_literals;

const QString kOn = QStringLiteral("on");
const QString kStatus = QStringLiteral("get_status");

class VpnConnectTest : public VpnTest {
protected:
    // "get_status" answers true from its `upFrom`-th call on.
    void tunnelUpFromPoll(int upFrom) {
        // The handler reads the host's own call record, which already holds the call being
        // answered. With upFrom 31 the 31st poll is therefore the first to answer true.
        host.on(kStatus, [this, upFrom](const engine::MethodCall&, const engine::MethodReply& r) {
            r.success(host.count(kStatus) >= upFrom);
        });
    }

    // Two optionals are nested here: the outer one is empty when the task did not finish in time,
    // the inner one is connectVpn's own result. A hang is turned into the text "hung", so it
    // cannot pass for the empty result of a success.
    std::optional<QString> connect(bool reconnect = false) {
        auto result = runTask(connectVpn(*controller, reconnect));
        EXPECT_TRUE(result.has_value()) << "connectVpn hung";
        return result.value_or(QStringLiteral("hung"));
    }
};

TEST_F(VpnConnectTest, UpOnTheThirtyFirstPollSucceedsOneLaterIsTwoThousandSeven) {
    struct Case {
        int upFrom;
        std::optional<QString> result;
        bool connected;
    };
    // An attempt makes 31 polls at most. A tunnel up on poll 31 still counts, while one that would
    // be up on poll 32 is never seen and the attempt ends with "2007".
    for (const Case& c : {Case{31, std::nullopt, true}, Case{32, QStringLiteral("2007"), false}}) {
        SCOPED_TRACE(c.upFrom);
        // The status handler counts recorded calls, so they must be dropped here. Otherwise the
        // second case would start at 31 and its first poll, the 32nd, would already answer true.
        host.calls.clear();
        controller->connected = false;
        controller->lastErrorCode.reset();
        tunnelUpFromPoll(c.upFrom);
        EXPECT_EQ(connect(), c.result);
        EXPECT_EQ(controller->connected, c.connected);
        EXPECT_EQ(host.count(kStatus), 31);
        EXPECT_EQ(controller->lastErrorCode, c.result);
    }
}

// An answer of "0", a null answer and "already_tunnel_on" all lead on to polling, where the first
// poll finds the tunnel up. Any other outcome in the table ends the attempt with zero polls,
// either with the host's own code or with the mapped one, such as "file_not_found" becoming
// "2012".
TEST_F(VpnConnectTest, OnAnswersDecideBeforeAnyPoll) {
    struct Case {
        const char* name;
        std::function<void(FakeVpnHost&)> answer;
        std::optional<QString> result;
        int polls;
    };
    const std::vector<Case> cases{
        {"accepted", [](FakeVpnHost& h) { h.reply("on", QStringLiteral("0")); },
         QStringLiteral("0"), 1},
        {"null answer", [](FakeVpnHost& h) { h.reply("on", QVariant()); }, std::nullopt, 1},
        {"already on", [](FakeVpnHost& h) { h.fail("on", "already_tunnel_on"); }, std::nullopt, 1},
        {"refused", [](FakeVpnHost& h) { h.reply("on", QStringLiteral("2005")); },
         QStringLiteral("2005"), 0},
        {"mapped error", [](FakeVpnHost& h) { h.fail("on", "file_not_found"); },
         QStringLiteral("2012"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.calls.clear();
        controller->connected = false;
        c.answer(host);
        tunnelUpFromPoll(1);
        EXPECT_EQ(connect(), c.result);
        EXPECT_EQ(host.count(kStatus), c.polls);
        // Only the answers that end the attempt without a poll must leave their code in
        // lastErrorCode. The "0" of an accepted call is a result that still goes on to polling.
        if (c.polls == 0) {
            EXPECT_EQ(controller->lastErrorCode, c.result);
        }
    }
}

TEST_F(VpnConnectTest, SendsTheModesAndTheProxyFlagOnlyForTheProxyMethod) {
    tunnelUpFromPoll(1);
    controller->tlsMode = QStringLiteral("33");
    for (const bool global : {true, false}) {
        SCOPED_TRACE(global);
        host.calls.clear();
        controller->connected = false;
        controller->setGlobalModeValue(global);
        // The preference stays off in both passes, yet "useProxy" is sent as "1" once global mode
        // is off. Here the argument follows the routing mode and not this preference.
        controller->setProxyPreferredValue(false);
        connect();
        const auto on = host.callsOf(kOn);
        // This has to be an ASSERT, because front() on an empty list is undefined behaviour.
        ASSERT_EQ(on.size(), 1u);
        const QVariantMap arguments = on.front().arguments.toMap();
        EXPECT_EQ(arguments.value("tlsMode"), QStringLiteral("33"));
        EXPECT_TRUE(arguments.contains("dnsMode"));
        EXPECT_EQ(arguments.contains("useProxy"), !global);
        if (!global) EXPECT_EQ(arguments.value("useProxy"), QStringLiteral("1"));
    }
}

// A controller that is already connected gives the same empty result as a successful attempt, but
// without touching the host.
TEST_F(VpnConnectTest, AConnectedTunnelSendsNothing) {
    controller->connected = true;
    EXPECT_EQ(connect(), std::nullopt);
    EXPECT_TRUE(host.calls.empty());
}

// The internet test against the test service's routes.
class InternetTestTest : public VpnTest {
protected:
    // Runs once before the first test of the suite, so the certificate authority of the test
    // service is known before any request to it is made.
    static void SetUpTestSuite() {
        service::addTrustedRootCertificates(
            QSslCertificate::fromPath(testservice::TestService::caCertificatePath()));
    }

    void SetUp() override {
        VpnTest::SetUp();
        ASSERT_TRUE(service.start());
        service.route("GET", "/ok", [](const testservice::HttpRequest&) {
            return testservice::HttpAnswer(200, R"({"ok":true})");
        });
        // Gives the same body as "/ok" but 300 ms later, which leaves no doubt about which of the
        // two is faster.
        service.route("GET", "/late", [](const testservice::HttpRequest&) {
            return testservice::HttpAnswer(200, R"({"ok":true})", {}, 300ms);
        });
        core::services().registerInstance(std::make_unique<service::ApiClient>());
        // Short waits keep the tests quick, since the check waits in steps of these lengths
        // between probes and verdicts.
        controller->limits.internetProbeInterval = 20ms;
        controller->limits.lostVerdictNotice = 20ms;
        controller->limits.verdictWaitStep = 5ms;
        controller->connected = true;
        host.reply(kStatus, false);  // a disconnect finds the tunnel down
    }

    QString address(const char* path) const {
        return service.baseUrl().toString() + QLatin1String(path);
    }
    // Normally nothing listens on port 1 of the local machine, so the probe fails quickly and
    // needs no outside network.
    static QString refused() { return QStringLiteral("https://127.0.0.1:1/"); }

    // Replaces the shared settings as a whole. The values are matched by position (domains, test
    // enabled, disconnect on failure), so a change in the order of the fields would silently swap
    // the two flags.
    void configure(QStringList domains, bool disconnect) {
        internetTestSettings() = InternetTestSettings{std::move(domains), true, disconnect};
    }

    // True means only that the check ran to its end. The verdict itself is in tunnelStatus, which
    // can be -1 after a true return.
    bool verify(bool force = true) {
        return runTask(verifyInternetAfterConnect(*controller, force));
    }

    testservice::TestService service;
};

TEST_F(InternetTestTest, TheFirstAnswerVerifiesAndTheFastestBecomesTheBest) {
    configure({address("/late"), address("/ok")}, false);
    ASSERT_TRUE(verify());
    EXPECT_EQ(controller->tunnelStatus, 1);
    EXPECT_TRUE(controller->connected);
    EXPECT_EQ(controller->runningInternetChecks, 0);
    // The verdict needs just the first answer, but the ranking may be stored after verify() has
    // returned, hence the wait. "/ok" wins although "/late" is listed first.
    ASSERT_TRUE(spinUntil([&] {
        const auto best = controller->bestTestResults.find(controller->serverKey());
        return best != controller->bestTestResults.end() &&
               best->second.value("host") == address("/ok");
    }));
}

TEST_F(InternetTestTest, NoAnswerDisconnectsOrMarksTheTunnelUnverified) {
    for (const bool disconnect : {true, false}) {
        SCOPED_TRACE(disconnect);
        host.calls.clear();
        // The first pass ends disconnected, so both the connection and the verdict are put back
        // before the second.
        controller->connected = true;
        setTunnelStatus(*controller, 0);
        configure({refused()}, disconnect);
        ASSERT_TRUE(verify());
        if (disconnect) {
            // The disconnect may finish after the check itself, so the test waits for it before it
            // counts the "off" calls.
            EXPECT_TRUE(spinUntil([&] { return !controller->connected; }));
            EXPECT_EQ(host.count(QStringLiteral("off")), 1);
        } else {
            EXPECT_TRUE(controller->connected);
            EXPECT_EQ(controller->tunnelStatus, -1);
            // A failed verdict of -1 still leaves the tunnel usable as long as a failure is not
            // set to disconnect.
            EXPECT_TRUE(isTunnelUsable(*controller));
            EXPECT_EQ(host.count(QStringLiteral("off")), 0);
        }
    }
}

TEST_F(InternetTestTest, TheStoredBestDomainIsRacedFirst) {
    configure({refused(), address("/ok")}, false);
    // The stored best is the second configured domain. One single hit on "/ok" shows that its
    // answer settled the verdict and that it was not probed again.
    controller->bestTestResults[controller->serverKey()] =
        QVariantMap{{"host", address("/ok")}, {"duration", 40}};
    setTunnelStatus(*controller, 1);
    ASSERT_TRUE(verify());
    EXPECT_EQ(controller->tunnelStatus, 1);
    EXPECT_EQ(service.hits(QStringLiteral("/ok")), 1);  // no walk after the race was won
}

TEST_F(InternetTestTest, ALostBestDomainTurnsTheVerdictThenTheWalkDecides) {
    configure({address("/ok")}, false);
    controller->bestTestResults[controller->serverKey()] =
        QVariantMap{{"host", refused()}, {"duration", 40}};  // no longer configured: not raced
    setTunnelStatus(*controller, 1);
    ASSERT_TRUE(verify());
    EXPECT_EQ(controller->tunnelStatus, 1);
}

// Three configurations are applied in turn, each on top of the settings the one before left. An
// empty domain list turns the test off even with status "true", and verifying then sets the
// verdict to 1 without a probe.
TEST_F(InternetTestTest, ConfigurationWithoutDomainsVerifiesAtOnce) {
    auto& values = core::RemoteConfig::current().values;
    values["internet_test_status"] =
        R"({"status":"true","domains":[],"on_fail_action":"disconnect"})";
    applyInternetTestConfig(*controller);
    EXPECT_FALSE(internetTestSettings().internetTestEnabled);
    EXPECT_TRUE(internetTestSettings().disconnectOnTestFail);
    ASSERT_TRUE(verify(false));
    EXPECT_EQ(controller->tunnelStatus, 1);

    // The status may be a boolean as well as text, and the number 7 is kept as the domain "7".
    // Without "on_fail_action" the disconnect flag from the first configuration goes back to
    // false.
    values["internet_test_status"] = R"({"status":true,"domains":["a.test",7]})";
    applyInternetTestConfig(*controller);
    EXPECT_TRUE(internetTestSettings().internetTestEnabled);
    EXPECT_EQ(internetTestSettings().testDomains, (QStringList{"a.test", "7"}));
    EXPECT_FALSE(internetTestSettings().disconnectOnTestFail);

    values["internet_test_status"] = "{broken";
    applyInternetTestConfig(*controller);
    EXPECT_TRUE(internetTestSettings().internetTestEnabled);  // kept
}

TEST(PickFastestTestResult, KeepsTheFastestAnswer) {
    // There is no fixture here, so the test makes its own execution context current before it
    // builds the controller.
    core::ExecutionContext context{QStringLiteral("pick-test")};
    core::ExecutionContext::Scope scope{context};
    VpnController controller(nullptr, nullptr, shortLimits());
    const QString key = controller.serverKey();
    // The empty row and the one whose duration is text are passed over. Of 300, 100 and 200 the
    // smallest wins, so "b" is stored.
    pickFastestTestResult(controller, {{},
                                       {{"host", "a"}, {"duration", 300}},
                                       {{"host", "b"}, {"duration", 100}},
                                       {{"host", "c"}, {"duration", "fast"}},
                                       {{"host", "d"}, {"duration", 200}}});
    EXPECT_EQ(controller.bestTestResults[key].value("host"), QStringLiteral("b"));
    controller.bestTestResults[key] = {{"host", "stored"}, {"duration", 50}};
    // A new result must beat the stored one: 60 is slower than 50, so the stored entry stays.
    pickFastestTestResult(controller, {{{"host", "e"}, {"duration", 60}}});
    EXPECT_EQ(controller.bestTestResults[key].value("host"), QStringLiteral("stored"));
}

TEST(TestDomainAddress, AddsTheSchemeOnlyWhenMissing) {
    EXPECT_EQ(testDomainAddress(QStringLiteral("example.test")),
              QStringLiteral("https://example.test/"));
    EXPECT_EQ(testDomainAddress(QStringLiteral("http://a.test/x")),
              QStringLiteral("http://a.test/x"));
}

}  // namespace
}  // namespace kestro::connection::testing
