/*
 * These tests cover the VPN controller's dealings with the native side: asking for access, calling
 * methods, start-up, status polls, disconnecting and routing. A fake host is told what to answer,
 * or to stay silent, and a coroutine is run until it ends or a limit cuts it off. The results are
 * read from the controller's fields, the recorded host calls, the published values, the change
 * signal and the analytics events. Many tests pin down what happens when the host fails, answers
 * late or never answers, because callers rely on getting an end in each of those cases. Order
 * matters throughout: signal spies are created after the setup whose signals should not count.
 */
#include "app/account/user_model.h"
#include "app/core/base/app_error.h"
#include "app/core/base/app_log.h"
#include "app/core/base/device_facts.h"
#include "app/core/startup/init_page.h"
#include "app/core/startup/startup_values.h"
#include "app/service/public_ip.h"
#include "app/ui_kit/formatters.h"
#include "tests/app/connection/vpn_fixture.h"
#include "tunnel/core/tunnel_property_keys.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kestro::connection::testing {
namespace {

const QString kControllerStatus = QStringLiteral("get_status");

// What a call to invokeVpnMethod ended with, as text: the reply, or the exception's kind.
QCoro::Task<QString> invokeOutcome(QString method, VpnController* controller) {
    // The method name is a by-value parameter, so the coroutine frame owns it for as long as the
    // call is awaited. Both exception kinds are turned into text so that a test can compare every
    // outcome with a single EXPECT_EQ.
    try {
        auto call = invokeVpnMethod(method, {}, controller);
        const QVariant reply = co_await call;
        // An invalid reply becomes "none", which keeps it apart from an empty text, which would
        // give "value:".
        co_return reply.isValid() ? QStringLiteral("value:") + reply.toString() : QStringLiteral("none");
    } catch (const VpnChannelError& error) {
        co_return QStringLiteral("channel:") + error.channelError().code;
    } catch (const VpnCallFailed&) {
        co_return QStringLiteral("failed");
    }
}

// Four known codes become numbers. An unknown code passes through untouched, and an empty one
// stays empty instead of turning into some default.
TEST(MapNativeErrorCode, MapsTheKnownCodesAndKeepsOthers) {
    const std::pair<const char*, const char*> cases[] = {
        {"symbol_not_found", "2000"}, {"file_not_found", "2012"}, {"timeout", "3000"},
        {"xpc_connection_error", "1000"}, {"STUN_ERROR", "STUN_ERROR"}, {"", ""}};
    for (const auto& [code, want] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(mapNativeErrorCode(QString::fromLatin1(code)), QString::fromLatin1(want));
    }
}

// The defaults nest: the call inside a start-up step ends first, the access call last.
TEST(VpnLimits, DefaultsNestInsideAndAroundTheStartUpWaits) {
    const VpnLimits vpn;
    // As the call's limit is the shorter one, a silent host shows up as a failed call inside the
    // step, and the step still has time to deal with it.
    EXPECT_LT(vpn.channelCall, vpn.nativeInitStep);
    EXPECT_GT(vpn.accessCall, core::InitLimits{}.vpnAccess);
}

using RequestVpnAccessTest = VpnTest;

TEST_F(RequestVpnAccessTest, StoresTheAnswerOrTheMappedFailure) {
    struct Case {
        const char* name;
        std::function<void(FakeVpnHost&)> host;
        std::optional<QString> want;
        bool accessError;
    };
    // No error is reported for "0" and for a null answer; any other stored text counts as one.
    // Failures with a code keep it or have it mapped, while a missing implementation and a
    // throwing handler have no code of their own and end as "2000".
    const Case cases[] = {
        {"granted", [](FakeVpnHost& h) { h.reply("access", QStringLiteral("0")); }, QStringLiteral("0"), false},
        {"refused", [](FakeVpnHost& h) { h.reply("access", QStringLiteral("2000")); }, QStringLiteral("2000"), true},
        {"packet tunnel", [](FakeVpnHost& h) { h.reply("access", QVariant()); }, std::nullopt, false},
        {"file not found", [](FakeVpnHost& h) { h.fail("access", "file_not_found"); }, QStringLiteral("2012"), true},
        {"xpc", [](FakeVpnHost& h) { h.fail("access", "xpc_connection_error", "Failed to get XPC proxy"); },
         QStringLiteral("1000"), true},
        {"other code", [](FakeVpnHost& h) { h.fail("access", "odd_code"); }, QStringLiteral("odd_code"), true},
        {"not implemented",
         [](FakeVpnHost& h) { h.on("access", [](auto&, const engine::MethodReply& r) { r.notImplemented(); }); },
         QStringLiteral("2000"), true},
        {"handler threw",
         [](FakeVpnHost& h) { h.on("access", [](auto&, auto&) { throw std::runtime_error("boom"); }); },
         QStringLiteral("2000"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own host and controller, so the final count of one "access" call
        // covers this case alone.
        FakeVpnHost fake;
        c.host(fake);
        VpnController vpn(nullptr, &fake.messenger, shortLimits());
        // The old value proves that the result is always written. In the null case it must be
        // cleared, not merely left alone.
        vpn.accessResult = QStringLiteral("stale");
        // Starting from zero shows that the request moves the stage to 25.0 itself, which it does
        // for refusals and failures too.
        core::startupStage.set(0.0);
        ASSERT_TRUE(runTask(requestVpnAccess(vpn)));
        EXPECT_EQ(vpn.accessResult, c.want);
        EXPECT_EQ(hasVpnAccessError(vpn), c.accessError);
        EXPECT_EQ(core::startupStage.get(), 25.0);
        EXPECT_EQ(fake.count(QStringLiteral("access")), 1);
    }
}

// Silence ends at the 50 ms limit with "2000", the same result as a refusal. The retry path is
// used here in place of the first request.
TEST_F(RequestVpnAccessTest, AHostThatNeverAnswersCountsAsRefused) {
    host.hang(QStringLiteral("access"));
    controller->limits.accessCall = std::chrono::milliseconds(50);
    ASSERT_TRUE(runTask(retryVpnAccess(*controller)));
    EXPECT_EQ(controller->accessResult, QStringLiteral("2000"));
}

using InvokeVpnMethodTest = VpnTest;

// "get_status" is the exception among the methods: its failures are thrown to the caller, since a
// poll has to tell "down" from "could not ask". For "off" and "repair_network" the caller gets an
// empty reply instead.
TEST_F(InvokeVpnMethodTest, StatusFailuresReachTheCallerOtherMethodsGiveNone) {
    host.fail(QStringLiteral("off"), QStringLiteral("xpc_connection_error"), QStringLiteral("Failed to get XPC proxy"));
    host.fail(kControllerStatus, QStringLiteral("xpc_connection_error"));
    host.on(QStringLiteral("repair_network"), [](auto&, const engine::MethodReply& r) { r.notImplemented(); });

    EXPECT_EQ(runTask(invokeOutcome(QStringLiteral("off"), controller.get())), QStringLiteral("none"));
    // The error text goes to the host as a "print" call that the failed call does not wait for, so
    // it may arrive after the outcome is known.
    ASSERT_TRUE(spinUntil([&] { return host.count(QStringLiteral("print")) == 1; }));
    EXPECT_EQ(host.callsOf(QStringLiteral("print")).front().argument(QStringLiteral("message")).toString(),
              QStringLiteral("off: xpc_connection_error: Failed to get XPC proxy"));

    EXPECT_EQ(runTask(invokeOutcome(kControllerStatus, controller.get())),
              QStringLiteral("channel:xpc_connection_error"));
    EXPECT_EQ(runTask(invokeOutcome(QStringLiteral("repair_network"), controller.get())), QStringLiteral("none"));
    // Replaces the failing answer set above. A missing implementation carries no channel error, so
    // the outcome changes from "channel:" with a code to plain "failed".
    host.on(kControllerStatus, [](auto&, const engine::MethodReply& r) { r.notImplemented(); });
    EXPECT_EQ(runTask(invokeOutcome(kControllerStatus, controller.get())),
              QStringLiteral("failed"));
    // Gives a print that should not be sent the time to arrive; without the pause the count below
    // could pass too early.
    kestro::testing::spinFor(std::chrono::milliseconds(20));
    // Only the channel error of a method other than "get_status" is printed.
    EXPECT_EQ(host.count(QStringLiteral("print")), 1);
}

// A timeout follows the same split as other failures: thrown for "get_status", an empty reply for
// "off". Unlike a channel error, it is not printed.
TEST_F(InvokeVpnMethodTest, AHungCallEndsAtTheLimit) {
    host.hang(kControllerStatus);
    host.hang(QStringLiteral("off"));
    controller->limits.channelCall = std::chrono::milliseconds(50);
    EXPECT_EQ(runTask(invokeOutcome(kControllerStatus, controller.get())),
              QStringLiteral("failed"));
    EXPECT_EQ(runTask(invokeOutcome(QStringLiteral("off"), controller.get())), QStringLiteral("none"));
    EXPECT_EQ(host.count(QStringLiteral("print")), 0);
}

TEST_F(InvokeVpnMethodTest, TheVersionIsTextOrNone) {
    host.reply(QStringLiteral("get_tunnel_version"), QStringLiteral("1.4.2"));
    EXPECT_EQ(runTask(getTunnelVersion(*controller)), std::optional<QString>(QStringLiteral("1.4.2")));
    host.reply(QStringLiteral("get_tunnel_version"), QVariant());
    // The outer optional says whether the task ended, the inner one whether there is a version.
    // Both a null answer and a host that never answers must give a finished task without a
    // version.
    const auto none = runTask(getTunnelVersion(*controller));
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    host.hang(QStringLiteral("get_tunnel_version"));
    const auto late = runTask(getTunnelVersion(*controller));
    ASSERT_TRUE(late);
    EXPECT_FALSE(*late);
}

using TunnelStateTest = VpnTest;

// The first call publishes 0 although the controller was already disconnected, because nothing had
// been published before. After that a value goes out only when it differs from the last one, so
// repeating a call adds nothing.
TEST_F(TunnelStateTest, ChangesArePublishedOnce) {
    setConnected(*controller, false);
    EXPECT_EQ(published("tunneled"), std::vector<core::Json>{0});
    EXPECT_EQ(published("connected"), std::vector<core::Json>{0});
    setConnected(*controller, false);
    EXPECT_EQ(published("tunneled").size(), 1u);
    EXPECT_EQ(published("connected").size(), 1u);

    setConnected(*controller, true);
    // Connecting and setting the verdict twice add only one entry to each list.
    setTunnelStatus(*controller, 1);
    setTunnelStatus(*controller, 1);
    EXPECT_EQ(published("tunneled"), (std::vector<core::Json>{0, 1}));
    EXPECT_EQ(published("connected"), (std::vector<core::Json>{0, 1}));
    EXPECT_EQ(core::logAttributes()["connected"], 1);

    // Going down also resets the verdict from 1 to 0, so the next connection does not start out as
    // verified.
    setConnected(*controller, false);
    EXPECT_FALSE(controller->connected);
    EXPECT_EQ(controller->tunnelStatus, 0);
    EXPECT_EQ(core::logAttributes()["connected"], 0);
    EXPECT_EQ(published("tunneled"), (std::vector<core::Json>{0, 1, 0}));
}

TEST_F(TunnelStateTest, PredicatesFollowTheVerdict) {
    EXPECT_FALSE(isTunnelUsable(*controller));
    setConnected(*controller, true);
    EXPECT_TRUE(isTunnelUsable(*controller));
    EXPECT_TRUE(awaitsInternetVerdict(*controller));
    EXPECT_FALSE(isInternetVerified(*controller));
    // With this setting on, a tunnel without a verdict may still be taken down, so it does not
    // count as usable until the verdict is 1. With it off, being connected was enough.
    internetTestSettings().disconnectOnTestFail = true;
    EXPECT_FALSE(isTunnelUsable(*controller));
    setTunnelStatus(*controller, 1);
    EXPECT_TRUE(isTunnelUsable(*controller));
    EXPECT_TRUE(isInternetVerified(*controller));
    EXPECT_FALSE(awaitsInternetVerdict(*controller));
}

TEST_F(TunnelStateTest, AnOlderReconnectMarkerLeavesTheNewerOne) {
    QSignalSpy changed(controller.get(), &VpnController::changed);
    // Each call hands out a new token and makes it the current one. The signal fires only when the
    // marker appears or disappears, not when one token replaces another.
    const auto first = beginReconnecting(*controller);
    EXPECT_EQ(changed.count(), 1);
    const auto second = beginReconnecting(*controller);
    EXPECT_EQ(changed.count(), 1);  // a marker was already set
    // An attempt that ends late holds an outdated token. Ending with it must leave the newer
    // attempt's marker in place, and so must ending with a null token.
    endReconnecting(*controller, first);
    EXPECT_EQ(controller->reconnectingToken, second);
    EXPECT_EQ(changed.count(), 1);
    endReconnecting(*controller, nullptr);
    EXPECT_EQ(changed.count(), 1);
    endReconnecting(*controller, second);
    EXPECT_EQ(controller->reconnectingToken, nullptr);
    EXPECT_EQ(changed.count(), 2);
}

// Calls from the host to the app are answered with success and no value, whether the method is
// known or not. Only "vpn_helper_unavailable" changes the state here.
TEST_F(TunnelStateTest, HelperUnavailableDropsTheTunnelOtherCallsChangeNothing) {
    listenNativeVpnCalls(*controller);
    setConnected(*controller, true);
    setTunnelStatus(*controller, 1);
    // Created after the tunnel was set up, so it counts only the signals caused by the host's
    // calls.
    QSignalSpy changed(controller.get(), &VpnController::changed);

    const auto other = host.callApp(QStringLiteral("something_else"));
    EXPECT_TRUE(other.isSuccess());
    EXPECT_FALSE(other.value().isValid());
    EXPECT_TRUE(controller->connected);
    EXPECT_EQ(changed.count(), 0);

    const auto unavailable = host.callApp(QStringLiteral("vpn_helper_unavailable"));
    EXPECT_TRUE(unavailable.isSuccess());
    EXPECT_FALSE(unavailable.value().isValid());
    EXPECT_FALSE(controller->connected);
    EXPECT_EQ(controller->tunnelStatus, 0);
    // Connection and verdict both change, yet listeners get a single signal.
    EXPECT_EQ(changed.count(), 1);
}

using TunnelPropertiesTest = VpnTest;

TEST_F(TunnelPropertiesTest, ConcurrentCallersShareOneFetch) {
    // The two keys get different answers, so values stored in the wrong fields would be noticed.
    host.on(QStringLiteral("tunnel_property"), [](const engine::MethodCall& call, const engine::MethodReply& r) {
        const QString key = call.argument(QStringLiteral("key")).toString();
        r.success(key == QLatin1String(tunnel::kSecurityVersionSelector) ? QStringLiteral("3")
                                                                        : QStringLiteral("sig"));
    });
    // Both calls are made before either is waited for. The second finds the first one's fetch
    // under way and joins it, which gives two requests in total (version, then signature) and not
    // four.
    auto first = ensureTunnelProperties(*controller);
    auto second = ensureTunnelProperties(*controller);
    ASSERT_TRUE(runTask(std::move(first)));
    ASSERT_TRUE(runTask(std::move(second)));
    ASSERT_TRUE(spinUntil([&] { return !controller->pendingPropertyFetch; }));
    const auto calls = host.callsOf(QStringLiteral("tunnel_property"));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].argument(QStringLiteral("key")).toString(), QLatin1String(tunnel::kSecurityVersionSelector));
    EXPECT_EQ(calls[1].argument(QStringLiteral("key")).toString(), QLatin1String(tunnel::kTunnelSignSelector));
    EXPECT_EQ(controller->securityVersion, QStringLiteral("3"));
    EXPECT_EQ(controller->tunnelSign, QStringLiteral("sig"));

    // Both values are known by now, so this call asks the host nothing and the count stays at 2.
    ASSERT_TRUE(runTask(ensureTunnelProperties(*controller)));
    EXPECT_EQ(host.count(QStringLiteral("tunnel_property")), 2);
}

TEST_F(TunnelPropertiesTest, NoneKeepsTheValuesEmptySoTheNextCallAsksAgain) {
    host.reply(QStringLiteral("tunnel_property"), QVariant());
    ASSERT_TRUE(runTask(ensureTunnelProperties(*controller)));
    // The first fetch must be gone before the next call, or that call would join it instead of
    // asking again. Two rounds of two requests then make 4.
    ASSERT_TRUE(spinUntil([&] { return !controller->pendingPropertyFetch; }));
    EXPECT_TRUE(controller->securityVersion.isEmpty());
    ASSERT_TRUE(runTask(ensureTunnelProperties(*controller)));
    EXPECT_EQ(host.count(QStringLiteral("tunnel_property")), 4);
}

// The limit ends the caller's wait, not the fetch. Only one request is held because the second
// property is asked for after the first has been answered.
TEST_F(TunnelPropertiesTest, ACallerStopsWaitingAtTheLimitWhileTheFetchGoesOn) {
    host.hang(QStringLiteral("tunnel_property"));
    ASSERT_TRUE(runTask(ensureTunnelProperties(*controller)));
    EXPECT_NE(controller->pendingPropertyFetch, nullptr);
    ASSERT_EQ(host.held.size(), 1u);
    // The late answer is still stored, so a slow host costs the first caller its value but not the
    // later ones.
    host.held.front().success(QStringLiteral("3"));
    ASSERT_TRUE(spinUntil([&] { return controller->securityVersion == QLatin1String("3"); }));
}

using NativeInitTest = VpnTest;

// Start-up runs two steps, "init" and then the status poll, and calls the refresh callback after
// each, hence the count of 2. The stage ends at 30.0 only if "init" was answered.
TEST_F(NativeInitTest, RunsInitThenStatusAndRefreshesAfterEach) {
    core::setUpLogOutputs(directory.path());
    host.reply(kControllerStatus, true);
    host.reply(QStringLiteral("tunnel_property"), QStringLiteral("v"));
    core::deviceName.set(QStringLiteral("Ada's Mac"));
    int refreshes = 0;
    ASSERT_TRUE(runTask(initVpnNative([&] { ++refreshes; }, controller.get())));

    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(core::startupStage.get(), 30.0);
    ASSERT_EQ(host.count(QStringLiteral("init")), 1);
    const auto init = host.callsOf(QStringLiteral("init")).front();
    EXPECT_EQ(init.argument(QStringLiteral("device_name")).toString(), QStringLiteral("ada's mac"));
    EXPECT_EQ(init.argument(QStringLiteral("device_brand")).toString(), QStringLiteral("apple"));
    // These values depend on the machine, so each is compared with its own lower-case form and not
    // with a fixed text.
    for (const char* key : {"app", "device_model", "device_os_version"}) {
        const QString value = init.argument(QString::fromLatin1(key)).toString();
        EXPECT_EQ(value, value.toLower()) << key;
    }
    EXPECT_TRUE(controller->connected);
    EXPECT_EQ(controller->tunnelStatus, 1);  // a tunnel found up at start counts as verified
    EXPECT_EQ(eventCount(QStringLiteral("error_native_init")), 0);
    // The property fetch is not part of what start-up waits for, so its result may come in later.
    ASSERT_TRUE(spinUntil([&] { return controller->tunnelSign == QLatin1String("v"); }));

    const QString logPath = directory.filePath(QStringLiteral("logs.txt"));
    // The entry may reach the file after start-up has returned. The file is opened anew on each
    // try, so a later write is seen.
    EXPECT_TRUE(spinUntil([&] {
        QFile log(logPath);
        return log.open(QIODevice::ReadOnly) && log.readAll().contains("acsacfes");
    }));
}

TEST_F(NativeInitTest, AHangingInitIsReportedAndTheStatusStepStillRuns) {
    host.hang(QStringLiteral("init"));
    host.reply(kControllerStatus, false);
    // Here the step's own limit ends the wait. The step is reported once and its refresh still
    // runs, and the status step follows as usual; the stage stays at 26.0.
    controller->limits.nativeInitStep = std::chrono::milliseconds(100);
    int refreshes = 0;
    ASSERT_TRUE(runTask(initVpnNative([&] { ++refreshes; }, controller.get())));

    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(core::startupStage.get(), 26.0);
    EXPECT_EQ(eventCount(QStringLiteral("error_native_init")), 1);
    EXPECT_EQ(host.count(kControllerStatus), 1);
    EXPECT_FALSE(controller->connected);
}

// "init" that never answers ends at the call limit, inside the step's: the step fails, and
// neither the stage nor the marker of a done "init" is written.
TEST_F(NativeInitTest, AnInitCallWithoutAnswerFailsTheStepAndMarksNothing) {
    core::setUpLogOutputs(directory.path());
    host.hang(QStringLiteral("init"));
    host.reply(kControllerStatus, false);
    controller->limits.channelCall = std::chrono::milliseconds(50);
    // No refresh callback is given, and start-up runs through without one.
    ASSERT_TRUE(runTask(initVpnNative({}, controller.get())));

    EXPECT_EQ(eventCount(QStringLiteral("error_native_init")), 1);
    EXPECT_EQ(core::startupStage.get(), 26.0);
    EXPECT_EQ(host.count(kControllerStatus), 1);
    // Waiting for an entry of its own makes sure there is a written file to read, so that the
    // missing marker means something.
    ASSERT_TRUE(runTask(core::logToFile(QStringLiteral("after"))));
    QFile log(directory.filePath(QStringLiteral("logs.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(log.readAll().contains("acsacfes"));
}

// An answer that comes after the step gave up marks nothing either.
TEST_F(NativeInitTest, ALateInitAnswerAfterTheStepLimitMarksNothing) {
    core::setUpLogOutputs(directory.path());
    host.hang(QStringLiteral("init"));
    host.reply(kControllerStatus, false);
    // Only the step's limit is shortened. The step gives up while the call inside it is still open
    // and can receive the answer sent below.
    controller->limits.nativeInitStep = std::chrono::milliseconds(50);
    ASSERT_TRUE(runTask(initVpnNative({}, controller.get())));
    ASSERT_EQ(host.held.size(), 1u);
    core::startupStage.set(33.0);  // start-up went on meanwhile
    // The held reply is answered only now. If the abandoned step still wrote its results, the
    // stage would fall back from 33.0 to 30.0.
    host.held.front().success();
    // The late answer brings the tunnel properties; by then the step's rest has run too.
    ASSERT_TRUE(spinUntil([&] { return host.count(QStringLiteral("tunnel_property")) > 0; }));
    ASSERT_TRUE(runTask(core::logToFile(QStringLiteral("after"))));

    EXPECT_EQ(core::startupStage.get(), 33.0);
    QFile log(directory.filePath(QStringLiteral("logs.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(log.readAll().contains("acsacfes"));
}

// An exception inside a step does not escape from runNativeInitStep. It becomes one event whose
// reason holds the exception's text, and the refresh callback is still called once.
TEST_F(NativeInitTest, AFailingStepIsReportedOnceAndRefreshes) {
    int refreshes = 0;
    auto failing = []() -> QCoro::Task<> {
        throw core::AppError(QStringLiteral("native side gone"));
        // Never reached, but it is what makes the lambda a coroutine. The exception is therefore
        // kept in the task and rethrown when the step awaits it, not thrown when the lambda is
        // called.
        co_return;
    };
    ASSERT_TRUE(runTask(runNativeInitStep([&] { ++refreshes; }, QStringLiteral("init"), failing)));
    EXPECT_EQ(refreshes, 1);
    // Must be an ASSERT, as back() below needs at least one event.
    ASSERT_EQ(eventCount(QStringLiteral("error_native_init")), 1);
    const auto& event = analyticsLog->events.back();
    ASSERT_TRUE(event.parameters);
    EXPECT_NE(core::jsonString(*event.parameters, "reason").indexOf(QStringLiteral("native side gone")), -1);
}

using StatusPollTest = VpnTest;

// Each case starts from a known connection state, polls once and compares the state afterwards.
TEST_F(StatusPollTest, TheAnswerOrTheFallbackDecides) {
    struct Case {
        const char* name;
        bool packetTunnel;
        std::function<void(FakeVpnHost&)> host;
        bool before;
        std::optional<bool> fallback;
        bool want;
    };
    const auto answer = [](QVariant value) {
        return [value](FakeVpnHost& h) { h.reply(QStringLiteral("get_status"), value); };
    };
    const auto error = [](FakeVpnHost& h) { h.fail(QStringLiteral("get_status"), QStringLiteral("xpc_connection_error")); };
    // A true or false from the helper decides at once. Where an answer is of no use, the fallback
    // is taken, and without a fallback the state stays as it was: "helper null, no fallback"
    // starts connected and stays so. The packet tunnel differs in one point, as a null answer
    // there means down, even when the state before was connected.
    const Case cases[] = {
        {"helper true", false, answer(true), false, std::nullopt, true},
        {"helper false", false, answer(false), true, true, false},
        {"helper null, fallback", false, answer(QVariant()), false, true, true},
        {"helper null, no fallback", false, answer(QVariant()), true, std::nullopt, true},
        {"helper text", false, answer(QStringLiteral("up")), true, false, false},
        {"helper error, fallback", false, error, true, false, false},
        {"helper error, no fallback", false, error, true, std::nullopt, true},
        {"tunnel null", true, answer(QVariant()), true, std::nullopt, false},
        {"tunnel text, no fallback", true, answer(QStringLiteral("up")), true, std::nullopt, true},
        {"tunnel text, fallback", true, answer(QStringLiteral("up")), true, false, false},
        {"tunnel error, fallback", true, error, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This switch is set without naming a controller, so each case sets it afresh and does not
        // inherit the one before.
        setPacketTunnelAvailable(c.packetTunnel);
        FakeVpnHost fake;
        c.host(fake);
        VpnController vpn(nullptr, &fake.messenger, shortLimits());
        vpn.connected = c.before;
        QSignalSpy changed(&vpn, &VpnController::changed);
        ASSERT_TRUE(runTask(pollVpnStatus(vpn, c.fallback)));
        EXPECT_EQ(vpn.connected, c.want);
        // The poll changes the field but sends no signal. That is left to its callers, so a
        // disconnect that polls several times can still signal once.
        EXPECT_EQ(changed.count(), 0);
    }
}

using DisconnectTest = VpnTest;

TEST_F(DisconnectTest, PollsUntilTheTunnelIsDown) {
    int statusCalls = 0;
    host.on(kControllerStatus,
            [&](auto&, const engine::MethodReply& r) { r.success(++statusCalls < 4); });
    setConnected(*controller, true);
    QSignalSpy changed(controller.get(), &VpnController::changed);
    ASSERT_TRUE(runTask(disconnectVpn(*controller)));
    EXPECT_FALSE(controller->connected);
    EXPECT_EQ(host.count(QStringLiteral("off")), 1);
    EXPECT_EQ(host.count(kControllerStatus), 4);
    // Four polls and the change of state lead to one signal.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(controller->ipFacts().ipChangeMark.has_value());
}

// The host keeps saying the tunnel is up. After the first poll and thirty more, 31 in all, the
// disconnect gives up and leaves the controller connected, in line with what the host reports.
TEST_F(DisconnectTest, StopsAfterThirtyPollsMore) {
    host.reply(kControllerStatus, true);
    setConnected(*controller, true);
    ASSERT_TRUE(runTask(disconnectVpn(*controller, false)));
    EXPECT_TRUE(controller->connected);
    EXPECT_EQ(host.count(kControllerStatus), 31);
}

TEST_F(DisconnectTest, AFailingOffOrSilentHelperStillEnds) {
    // The failure of "off" is swallowed by the method call, so polling starts anyway. The null
    // status then falls back to down, and a single poll is enough.
    host.fail(QStringLiteral("off"), QStringLiteral("xpc_connection_error"));
    host.reply(kControllerStatus,
               QVariant());  // the helper tool cannot be reached: the fallback says down
    setConnected(*controller, true);
    ASSERT_TRUE(runTask(disconnectVpn(*controller)));
    EXPECT_FALSE(controller->connected);
    EXPECT_EQ(host.count(kControllerStatus), 1);
}

// Without a connection there is nothing to switch off: no host call, no signal.
TEST_F(DisconnectTest, SendsNothingWhileDisconnected) {
    QSignalSpy changed(controller.get(), &VpnController::changed);
    ASSERT_TRUE(runTask(disconnectVpn(*controller)));
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(DisconnectTest, WaitsForTheConnectionLock) {
    host.reply(kControllerStatus, false);
    setConnected(*controller, true);
    // The test takes the lock itself, playing the part of another connect or disconnect that is
    // still running.
    auto held = runTask(connectionLock().lock());
    ASSERT_TRUE(held);
    // The task starts running when it is created, so the pause below gives it a real chance to
    // send "off" if it ignored the lock.
    auto disconnect = disconnectVpn(*controller);
    kestro::testing::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(host.count(QStringLiteral("off")), 0);
    held->release();
    ASSERT_TRUE(runTask(std::move(disconnect)));
    EXPECT_EQ(host.count(QStringLiteral("off")), 1);
}

using RoutingScopeTest = VpnTest;

// Without a stored choice the mode is global. A change is saved, published, written to the log
// attributes and signalled once, and setting the same value again does none of this a second time
// for listeners.
TEST_F(RoutingScopeTest, GlobalModeIsStoredAsItsEffectiveValue) {
    EXPECT_FALSE(hasRoutingChoice(*controller));
    EXPECT_TRUE(isGlobalMode(*controller));
    QSignalSpy changed(controller.get(), &VpnController::changed);

    ASSERT_TRUE(runTask(setGlobalMode(*controller, false)));
    EXPECT_FALSE(isGlobalMode(*controller));
    EXPECT_TRUE(hasRoutingChoice(*controller));
    EXPECT_EQ(preferences->getPreferenceBool(QStringLiteral("globalMode")), false);
    EXPECT_EQ(published("global_mode").back(), 0);
    EXPECT_EQ(core::logAttributes()["global_mode"], false);
    EXPECT_EQ(changed.count(), 1);

    ASSERT_TRUE(runTask(setGlobalMode(*controller, false)));
    EXPECT_EQ(changed.count(), 1);  // nothing new

    // With split mode unavailable the two views part. The controller remembers the chosen false,
    // while isGlobalMode and the saved preference give the effective value, true.
    splitFlags().splitModeAvailable = false;
    // The choice is already false at this point. Going to true first makes the next call a real
    // change and not a repeat.
    ASSERT_TRUE(runTask(setGlobalMode(*controller, true)));
    ASSERT_TRUE(runTask(setGlobalMode(*controller, false)));
    EXPECT_FALSE(controller->globalMode());
    EXPECT_TRUE(isGlobalMode(*controller));
    EXPECT_EQ(preferences->getPreferenceBool(QStringLiteral("globalMode")), true);
}

// Applying remembers the last state sent. The first call sends "on", the second sends nothing, and
// after the mode has changed the third sends "off", so three calls make two sends.
TEST_F(RoutingScopeTest, TheForceRoutingStateIsSentOnlyWhenItChanges) {
    ASSERT_TRUE(runTask(applyRoutingMode(*controller)));
    ASSERT_TRUE(runTask(applyRoutingMode(*controller)));
    ASSERT_TRUE(runTask(setGlobalMode(*controller, false)));
    ASSERT_TRUE(runTask(applyRoutingMode(*controller)));
    const auto sends = host.callsOf(QStringLiteral("set_force_routing"));
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].argument(QStringLiteral("state")).toString(), QStringLiteral("on"));
    EXPECT_EQ(sends[1].argument(QStringLiteral("state")).toString(), QStringLiteral("off"));
}

TEST_F(RoutingScopeTest, StoredPreferencesAreReadOnFirstUse) {
    ASSERT_TRUE(runTask(preferences->setPreferenceBool(QStringLiteral("globalMode"), false)));
    ASSERT_TRUE(runTask(preferences->setPreference(QStringLiteral("dnsMode"), QStringLiteral("plain"))));
    // A new controller has not read any preference yet, so it must pick up the values stored just
    // above. Those that were never stored come out as their defaults, false and "domain_included".
    VpnController fresh(nullptr, &host.messenger, shortLimits());
    EXPECT_FALSE(fresh.globalMode());
    EXPECT_EQ(fresh.dnsMode(), QStringLiteral("plain"));
    EXPECT_FALSE(fresh.proxyPreferred());
    EXPECT_EQ(fresh.splitModeFilter(), QStringLiteral("domain_included"));
    EXPECT_EQ(controller->tlsMode, QStringLiteral("31"));
}

// A missing model and a model without a user both read as "0 B". An account without a flow value
// has no limit and shows the infinity sign, so an empty value and zero must not be mixed up.
TEST(RemainingTrafficText, FollowsTheAllowance) {
    EXPECT_EQ(remainingTrafficText(nullptr), QStringLiteral("0 B"));
    account::UserModel model;
    EXPECT_EQ(remainingTrafficText(&model), QStringLiteral("0 B"));
    struct Case {
        std::optional<double> flow;
        QString want;
    };
    // A negative rest is shown as zero. The expected text for 2048 comes from the formatter
    // itself, so the test does not depend on how units are written.
    const Case cases[] = {{std::nullopt, QStringLiteral("∞")},
                          {0.0, QStringLiteral("0 B")},
                          {-5.0, QStringLiteral("0 B")},
                          {2048.0, ui_kit::formatByteSize(2048.0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want.toStdString());
        account::UserAccount user;
        user.flow = c.flow;
        model.setUser(user);
        EXPECT_EQ(remainingTrafficText(&model), c.want);
    }
}

}  // namespace
}  // namespace kestro::connection::testing
