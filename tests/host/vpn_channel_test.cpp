/*
 * Drives the VPN plugin from the app's side of the method channel through a VpnHarness and checks
 * what each call answers. Unless the harness is built with false, the back end is a tunnel system
 * whose errors and delays the test sets with setFaults; with false, calls go to a helper link the
 * test supplies, or to none. An answer is a value, null or a channel error. Work can go on after
 * an answer, so the tests use waitForIdle or spinUntil before they look at its effects.
 */
#include "tests/host/vpn_fixture.h"
#include "tunnel/core/simulated_tunnel.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace kestro::host::testing {
namespace {

using namespace std::chrono_literals;

// Follows one session in order: access, init, settings, on, a change while up, off. The simulated
// tunnel is one shared instance, so it is reset first; otherwise settings left by another test
// could satisfy the checks below.
TEST(VpnChannel, PacketTunnelRoundTripFromTheAppSide) {
    tunnel::SimulatedTunnel::shared().reset();
    VpnHarness harness;

    const auto access = harness.call(QStringLiteral("access"));
    ASSERT_TRUE(access.isSuccess());
    EXPECT_TRUE(access.value().isNull());
    const auto init = harness.call(QStringLiteral("init"), device());
    ASSERT_TRUE(init.isSuccess());
    EXPECT_TRUE(init.value().isNull());
    EXPECT_EQ(harness.call(QStringLiteral("get_status")).value(), QVariant(false));

    // These calls come before "on", while the tunnel is down. The later checks find the rules and
    // cidrRules in the tunnel, so settings made now must be kept and handed over at the start.
    for (const auto& [method, arguments] :
         {std::pair{"set_token", fullToken()}, std::pair{"set_hive", fullHive()},
          std::pair{"set_force_routing", texts({{"state", "on"}})},
          std::pair{"set_rules", texts({{"rules", "a.com,b.com"}})},
          std::pair{"set_cidr_rules", texts({{"cidrRules", "10.0.0.0/8"}})}}) {
        const auto result = harness.call(QString::fromLatin1(method), arguments);
        ASSERT_TRUE(result.isSuccess()) << method;
        EXPECT_TRUE(result.value().isNull()) << method;
    }

    const auto on = harness.call(QStringLiteral("on"),
                                 texts({{"tlsMode", "12"}, {"dnsMode", "2"}, {"useProxy", "1"}}));
    // "on" answers a string code, while get_status answers a bool. The code may arrive before the
    // tunnel is up, so the status is waited for and not read once.
    ASSERT_TRUE(on.isSuccess());
    EXPECT_EQ(on.value(), QVariant(QStringLiteral("0")));
    ASSERT_TRUE(harness.statusBecomes(true));
    auto& tunnel = tunnel::SimulatedTunnel::shared();
    EXPECT_TRUE(tunnel.isUp());
    EXPECT_EQ(tunnel.setting("tlsMode"), "12");
    EXPECT_EQ(tunnel.setting("cidrRules"), "10.0.0.0/8");
    EXPECT_EQ(tunnel.setting("rules"), "a.com,b.com");

    // While up, a node change reaches the running extension as a provider message.
    harness.call(QStringLiteral("set_hive"), texts({{"ip", "5.6.7.8"}, {"port", "8443"}, {"hive", "h2"}}));
    harness.system->waitForIdle();
    EXPECT_EQ(tunnel.setting("ip"), "5.6.7.8");

    const auto off = harness.call(QStringLiteral("off"));
    ASSERT_TRUE(off.isSuccess());
    EXPECT_TRUE(off.value().isNull());
    ASSERT_TRUE(harness.statusBecomes(false));  // already while disconnecting
    // The status turns false before the tunnel has gone down, so isUp is checked only after the
    // system is idle.
    harness.system->waitForIdle();
    EXPECT_FALSE(tunnel.isUp());
    EXPECT_EQ(harness.call(QStringLiteral("repair_network")).value(), QVariant(QStringLiteral("0")));
}

// The code tells which step failed: an error at the start gives 2008, one at the load gives 2006.
// The start error is reset before the load error is set, so each call meets a single fault.
TEST(VpnChannel, OnReportsTheSystemsErrorsAsCodes) {
    VpnHarness harness;
    harness.prepareTunnel();
    TunnelSystemFaults faults;
    faults.start = TunnelError{QString::fromLatin1(kVpnErrorDomain), 1, QStringLiteral("invalid")};
    harness.system->setFaults(faults);
    EXPECT_EQ(harness.call(QStringLiteral("on")).value(), QVariant(QStringLiteral("2008")));
    faults.start.reset();
    faults.load = TunnelError{QStringLiteral("NSCocoaErrorDomain"), 4, QStringLiteral("load")};
    harness.system->setFaults(faults);
    EXPECT_EQ(harness.call(QStringLiteral("on")).value(), QVariant(QStringLiteral("2006")));
}

TEST(VpnChannel, AccessReportsAConfigurationThatCannotBeLoadedOrSaved) {
    struct Case {
        const char* name;
        bool load;
        const char* code;
    };
    // `load` picks both the error and the step it is put in. The first row sets faults.load and
    // expects 2006, the code "on" gives for the same error; the second sets faults.save and
    // expects 2011.
    const Case cases[] = {{"load", true, "2006"}, {"save", false, "2011"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VpnHarness harness;
        TunnelSystemFaults faults;
        const TunnelError error =
            c.load ? TunnelError{QStringLiteral("NSCocoaErrorDomain"), 4, QStringLiteral("load")}
                   : TunnelError{QString::fromLatin1(kVpnErrorDomain), 5, QStringLiteral("save")};
        (c.load ? faults.load : faults.save) = error;
        harness.system->setFaults(faults);
        EXPECT_EQ(harness.call(QStringLiteral("access")).value(),
                  QVariant(QString::fromLatin1(c.code)));
        // Lets the system finish its work before the harness of this case goes out of scope.
        harness.system->waitForIdle();
    }
}

// Completions take 300 ms and the limits are 30 ms, so the limit is what ends each call. The
// answers differ by method: "access" and "on" give the code 3000, while "off", "set_rules" and
// "get_stun_ip" give null.
TEST(VpnChannel, SilentBackEndAnswersAtEachMethodsLimit) {
    VpnPluginLimits limits;
    limits.access = 30ms;
    limits.onTunnel = 30ms;
    limits.off = 30ms;
    limits.settingReady = 30ms;
    limits.stun = 30ms;
    VpnHarness harness(true, nullptr, limits);
    TunnelSystemFaults slow;
    slow.completionDelay = 300ms;
    harness.system->setFaults(slow);
    EXPECT_EQ(harness.call(QStringLiteral("access")).value(), QVariant(QStringLiteral("3000")));
    // The delay is lifted while the tunnel is prepared, then put back for the calls under test.
    // The wait in between lets the "access" that ran past its limit finish first.
    harness.system->setFaults({});
    harness.system->waitForIdle();
    harness.prepareTunnel();
    harness.system->setFaults(slow);
    EXPECT_EQ(harness.call(QStringLiteral("on")).value(), QVariant(QStringLiteral("3000")));
    EXPECT_TRUE(harness.call(QStringLiteral("off")).value().isNull());
    EXPECT_TRUE(harness.call(QStringLiteral("set_rules"), texts({{"rules", "x"}})).value().isNull());
    const auto stun = harness.call(QStringLiteral("get_stun_ip"),
                                   texts({{"server", "127.0.0.1"}, {"port", "1"}}));
    ASSERT_TRUE(stun.isSuccess());
    EXPECT_TRUE(stun.value().isNull());
}

TEST(VpnChannel, ExactlyOneReplyWhenCompletionAndLimitFallTogether) {
    VpnPluginLimits limits;
    // With the completion delay at 1 ms, a limit of 5 ms and 300 calls sent without waiting,
    // either side can come first, which is the race the test is after.
    limits.settingReady = 5ms;
    limits.off = 5ms;
    VpnHarness harness(true, nullptr, limits);
    harness.call(QStringLiteral("access"));
    TunnelSystemFaults racing;
    racing.completionDelay = 1ms;  // the worker's answers land around the main thread's timers
    harness.system->setFaults(racing);

    constexpr int kCalls = 300;
    // Counts and not flags, so a second reply shows as 2 and the last loop names the call. They
    // are atomic so that a reply may come from any thread.
    std::vector<std::atomic<int>> replies(kCalls);
    for (int i = 0; i < kCalls; ++i) {
        // Even calls are "off" and odd ones "set_rules", so both kinds of limit are raced in one
        // queue.
        const QString method = i % 2 ? QStringLiteral("set_rules") : QStringLiteral("off");
        harness.app.invokeMethod(method, texts({{"rules", "r"}}),
                                 [&replies, i](engine::MethodResult) { ++replies[i]; },
                                 &harness.messenger);
    }
    // Waits only until no call is without a reply; surplus replies can be looked for after that,
    // once the system is idle.
    ASSERT_TRUE(spinUntil([&] {
        for (const auto& count : replies) {
            if (count.load() == 0) return false;
        }
        return true;
    }));
    harness.system->waitForIdle();
    kestro::testing::spinFor(50ms);  // late answers, if any, would arrive now
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(replies[i].load(), 1) << i;
}

// A helper that takes requests and answers only when told to.
class SilentHelper : public QVNHelperProtocol {
public:
    // The completion of the latest tunnelInit, empty until one arrives. The test can see from it
    // that the request came, and run it as late as it likes.
    std::function<void()> pendingInit;
    int exits = 0;
    // When false, exitHelper still counts the call but leaves it unanswered.
    bool answerExit = true;

    void exitHelper(Done completion) override {
        ++exits;
        if (answerExit) completion();
    }
    void resetDNS(std::function<void(bool)> completion) override { completion(false); }
    // An empty override drops the completion, so the caller gets no answer and has to rely on its
    // own limit.
    void getVersion(std::function<void(QString, QString)>) override {}
    // Refuses at once; "access" on the channel turns this into the code 2000.
    void access(QString, std::function<void(bool, QString, QString)> completion) override {
        completion(false, {}, {});
    }
    void tunnelInit(QString, QString, QString, QString, QString, QString, Done completion) override {
        pendingInit = completion;
    }
    void getTunnelVersion(QString, std::function<void(QString)>) override {}
    void iosOn(QString, QString, QString, bool, Done) override {}
    void iosOff(QString, Done completion) override { completion(); }
    void getStatus(std::function<void(bool)>) override {}
    void setHive(QString, QString, QString, QString, QString, QString, QString, QString, Done) override {}
    void setToken(QString, QString, QString, QString, QString, QString, Done) override {}
    void setForce(QString, QString, Done) override {}
    void setRule(QString, QString, Done) override {}
    void setCidrRule(QString, QString, Done) override {}
    void inAppUpdate(QString, qint32, std::function<void(std::optional<HelperError>)>) override {}
};

// A link on which connecting succeeds and the Failure callbacks are never run, so what a test sees
// comes from the helper behind it and not from the connection.
class ConnectedLink : public HelperLink {
public:
    explicit ConnectedLink(std::shared_ptr<QVNHelperProtocol> proxy) : proxy_(std::move(proxy)) {}
    bool connectHelper(Failure) override {
        ++connects;
        return true;
    }
    bool connectInstalledHelper(Failure) override { return true; }
    std::shared_ptr<QVNHelperProtocol> remoteObject(Failure) override { return proxy_; }
    void ensureHelperReady(std::shared_ptr<QVNHelperProtocol>, std::function<void()> onReady,
                           std::function<void(QString)>) override {
        // Holding the callback stops a command between being accepted and being sent, which lets a
        // test change the plugin's values in that gap. Otherwise the callback runs inside this
        // call.
        if (holdReady) {
            heldReady.push_back(std::move(onReady));
        } else {
            onReady();
        }
    }
    void checkHelperVersion(QVNXPC, std::function<void(std::optional<bool>)> outcome) override {
        ++versionChecks;
        outcome(false);
    }
    void reinstallHelper(std::function<void(bool)> done) override { done(true); }

    int connects = 0;
    int versionChecks = 0;
    bool holdReady = false;  // the helper gets ready only when the test says
    std::vector<std::function<void()>> heldReady;

private:
    std::shared_ptr<QVNHelperProtocol> proxy_;
};

// SilentHelper keeps the init completion, so the 20 ms limit ends the call with the channel error
// "timeout". That ends only the app's wait: running the kept completion afterwards must still set
// helperReady.
TEST(VpnChannelHelperMode, InitTimesOutButALateAnswerStillMarksTheHelperReady) {
    auto helper = std::make_shared<SilentHelper>();
    auto link = std::make_shared<ConnectedLink>(helper);
    VpnPluginLimits limits;
    limits.helperInit = 20ms;
    VpnHarness harness(false, link, limits);
    const auto init = harness.call(QStringLiteral("init"), device());
    ASSERT_TRUE(init.isError());
    EXPECT_EQ(init.channelError().code, QStringLiteral("timeout"));
    EXPECT_EQ(init.channelError().message, QStringLiteral("Helper did not respond in time"));
    EXPECT_FALSE(harness.plugin->helperReady());
    ASSERT_TRUE(helper->pendingInit);
    helper->pendingInit();
    EXPECT_TRUE(spinUntil([&] { return harness.plugin->helperReady(); }));

    // Refused access, and one version check however often "access" runs.
    EXPECT_EQ(harness.call(QStringLiteral("access")).value(), QVariant(QStringLiteral("2000")));
    harness.call(QStringLiteral("access"));
    EXPECT_EQ(link->versionChecks, 1);
    // The answer is "0" although this helper's resetDNS reports false.
    EXPECT_EQ(harness.call(QStringLiteral("repair_network")).value(), QVariant(QStringLiteral("0")));
    EXPECT_TRUE(harness.call(QStringLiteral("get_stun_ip"),
                             texts({{"server", "127.0.0.1"}, {"port", "3478"}}))
                    .value()
                    .isNull());
}

// No link is given, and the same state shows in three forms: "access" and "on" answer the code
// 1000, "get_status" answers null and not false, and the methods in the loop fail with a channel
// error. App code that handles only one of these would miss the others.
TEST(VpnChannelHelperMode, NoHelperToolAnswersAtOnce) {
    VpnHarness harness(false);
    EXPECT_EQ(harness.call(QStringLiteral("access")).value(), QVariant(QStringLiteral("1000")));
    EXPECT_EQ(harness.call(QStringLiteral("on")).value(), QVariant(QStringLiteral("1000")));
    const auto status = harness.call(QStringLiteral("get_status"));
    ASSERT_TRUE(status.isSuccess());
    EXPECT_TRUE(status.value().isNull());
    for (const auto& [method, arguments] :
         {std::pair{"init", device()}, std::pair{"off", QVariantMap()},
          std::pair{"set_hive", fullHive()}, std::pair{"repair_network", QVariantMap()}}) {
        const auto result = harness.call(QString::fromLatin1(method), arguments);
        ASSERT_TRUE(result.isError()) << method;
        EXPECT_EQ(result.channelError().code, QStringLiteral("xpc_connection_error"));
        EXPECT_EQ(result.channelError().message, QStringLiteral("Helper is not installed"));
    }
    EXPECT_FALSE(harness.plugin->vpnOn());
}

// Setting methods answer null whatever happens, so only the log tells what did.
TEST(VpnSettingLog, EachOutcomeIsLoggedAsItIs) {
    using kestro::testing::LogCapture;
    const QString prefix = QStringLiteral("kestro.host.vpn_plugin: ");
    {
        VpnHarness harness;
        harness.call(QStringLiteral("access"));
        LogCapture log;
        harness.call(QStringLiteral("set_rules"), texts({{"rules", "a.com"}}));
        // The first set_rules ran without faults and logs "applied". The second cannot load the
        // configuration and still answers null, so its line has to carry the error's text, domain
        // and code.
        TunnelSystemFaults faults;
        faults.load =
            TunnelError{QStringLiteral("NSCocoaErrorDomain"), 4, QStringLiteral("unreadable")};
        harness.system->setFaults(faults);
        harness.call(QStringLiteral("set_rules"), texts({{"rules", "b.com"}}));
        // The line follows the answer, from the system's thread.
        ASSERT_TRUE(spinUntil([&] { return log.startingWith(prefix + "set_rules").size() == 2; }));
        EXPECT_EQ(log.startingWith(prefix + "set_rules").join('\n').toStdString(),
                  "kestro.host.vpn_plugin: set_rules applied\n"
                  "kestro.host.vpn_plugin: set_rules answered null: failed: unreadable "
                  "(NSCocoaErrorDomain 4)");
    }
    {
        auto link = std::make_shared<ConnectedLink>(std::make_shared<SilentHelper>());
        link->holdReady = true;
        VpnHarness harness(false, link);
        LogCapture log;
        std::optional<engine::MethodResult> waiting;
        // Sent with invokeMethod because harness.call returns the answer, and none can come until
        // the held callback is run below.
        harness.app.invokeMethod(
            QStringLiteral("set_hive"), fullHive(),
            [&waiting](engine::MethodResult result) { waiting = std::move(result); },
            &harness.messenger);
        ASSERT_TRUE(spinUntil([&] { return link->heldReady.size() == 1; }));
        // The next node has no address yet: the waiting command has nothing to send.
        harness.call(QStringLiteral("set_hive"), texts({{"port", "443"}, {"hive", "h2"}}));
        // Once released, the command reads the node's values again and does not use those it was
        // called with. The second set_hive left the address out, so the command ends without
        // sending and answers null.
        link->heldReady.front()();
        ASSERT_TRUE(spinUntil([&] { return waiting.has_value(); }));
        // The lines follow the order of the answers, not of the calls: the second set_hive was
        // answered while the first was still held, so its line comes first.
        EXPECT_EQ(log.startingWith(prefix + "set_hive").join('\n').toStdString(),
                  "kestro.host.vpn_plugin: set_hive answered null: a needed value is missing\n"
                  "kestro.host.vpn_plugin: set_hive answered null: not sent, a needed value was "
                  "cleared while it waited");
    }
}

}  // namespace
}  // namespace kestro::host::testing
