/*
 * Passes calls between the host and application sides of a method channel over one in-process
 * messenger and checks what the caller hears: success, error, not implemented or failed. A call
 * has two forms: call() gives a task that runTask drives to its end, and invokeMethod() hands the
 * result to a callback tied to a receiver object. Answers arrive through the event loop, so the
 * tests spin until one shows. The later tests take away the receiver or the messenger to see how a
 * call ends without it.
 */
#include "engine/method_channel.h"

#include "tests/support/run_task.h"

#include <QThread>
#include <QTimer>

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace kestro::engine {
namespace {

using testing::runTask;
using testing::spinUntil;

const QString kChannel = QStringLiteral("com.example/test");

// Members are built from the top down and destroyed in reverse, so the messenger is there before
// both channels and outlives them. Keep it first.
struct Channels {
    Messenger messenger;
    MethodChannel host{kChannel, &messenger, Side::Host};
    MethodChannel app{kChannel, &messenger, Side::App};
};

TEST(MethodChannel, TypedValuesRoundTrip) {
    Channels channels;
    channels.host.setMethodCallHandler(
        [](const MethodCall& call, const MethodReply& reply) { reply.success(call.arguments); });
    const QVariantMap sent{{"null", QVariant()},
                           {"flag", true},
                           {"count", 42},
                           {"ratio", 0.5},
                           {"text", QStringLiteral("0")},
                           {"list", QVariantList{1, QStringLiteral("two"), false}},
                           {"map", QVariantMap{{"inner", 7}}}};
    // runTask gives an empty result when the task does not end, so each test asserts on it before
    // looking inside.
    auto result = runTask(channels.app.call(QStringLiteral("echo"), sent));
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->isSuccess());
    const QVariantMap got = result->value().toMap();
    // A null may come back as an invalid variant or as a valid one holding null; a value that
    // holds something fails.
    EXPECT_FALSE(got.value("null").isValid() && !got.value("null").isNull());
    // The type ids are checked on their own because QVariant compares numbers across types: 42
    // sent as an int and returned as a double would still pass the map comparison at the end.
    EXPECT_EQ(got.value("flag").typeId(), QMetaType::Bool);
    EXPECT_EQ(got.value("count").typeId(), QMetaType::Int);
    EXPECT_EQ(got.value("ratio").typeId(), QMetaType::Double);
    EXPECT_EQ(got.value("text").typeId(), QMetaType::QString);
    EXPECT_EQ(got, sent);
}

TEST(MethodChannel, UnknownMethodsAndMissingHandlersAreNotImplemented) {
    Channels channels;
    auto noHandler = runTask(channels.app.call(QStringLiteral("anything")));
    ASSERT_TRUE(noHandler);
    EXPECT_TRUE(noHandler->isNotImplemented());

    channels.host.setMethodCallHandler([](const MethodCall& call, const MethodReply& reply) {
        if (call.method == QStringLiteral("known")) {
            reply.success(QStringLiteral("0"));
        } else {
            reply.notImplemented();
        }
    });
    // The handler compares names exactly, so "Known" misses "known" and falls to notImplemented(),
    // the same answer the caller got when no handler was set.
    auto unknown = runTask(channels.app.call(QStringLiteral("Known")));
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->isNotImplemented());
}

TEST(MethodChannel, ChannelErrorIsAnAnswerAndAThrowIsAFailure) {
    Channels channels;
    channels.host.setMethodCallHandler([](const MethodCall& call, const MethodReply& reply) {
        if (call.method == QStringLiteral("refuse")) {
            reply.error(QStringLiteral("timeout"), QStringLiteral("no answer"),
                        QVariantMap{{"after", 30}});
            return;
        }
        // The exception does not travel to the caller: the channel catches it and ends the call as
        // failed, with the text of what() as the failure. An error() answer, by contrast, keeps
        // its code, message and details.
        throw std::runtime_error("handler broke");
    });
    auto refused = runTask(channels.app.call(QStringLiteral("refuse")));
    ASSERT_TRUE(refused);
    ASSERT_TRUE(refused->isError());
    EXPECT_EQ(refused->channelError().code, QStringLiteral("timeout"));
    EXPECT_EQ(refused->channelError().message, QStringLiteral("no answer"));
    EXPECT_EQ(refused->channelError().details.toMap().value("after").toInt(), 30);

    auto thrown = runTask(channels.app.call(QStringLiteral("throw")));
    ASSERT_TRUE(thrown);
    EXPECT_TRUE(thrown->isFailed());
    EXPECT_FALSE(thrown->isError());
    EXPECT_EQ(thrown->failure(), QStringLiteral("handler broke"));
}

TEST(MethodChannel, HostCallsTheApplicationToo) {
    Channels channels;
    QString seen;
    // The roles are swapped here: the application side holds the handler and the host side makes
    // the call.
    channels.app.setMethodCallHandler([&](const MethodCall& call, const MethodReply& reply) {
        seen = call.method;
        reply.success();
    });
    auto result = runTask(channels.host.call(QStringLiteral("vpn_helper_unavailable")));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isSuccess());
    EXPECT_EQ(seen, QStringLiteral("vpn_helper_unavailable"));
}

// A completion on a worker thread and a time limit on the main thread answer the same call
// at the same moment: the caller hears exactly one of them, on the main thread.
TEST(MethodChannel, ExactlyOneReplyWhenACompletionRacesTheTimer) {
    Channels channels;
    std::vector<std::thread> workers;
    std::atomic<int> lateAnswersAccepted{0};
    channels.host.setMethodCallHandler([&](const MethodCall&, const MethodReply& reply) {
        // Both closures hold a copy of the reply, and the copies stand for the same call, so
        // whichever answers first settles it for the other.
        QTimer::singleShot(1, [reply, &lateAnswersAccepted] {
            if (reply.error(QStringLiteral("timeout"))) return;
            lateAnswersAccepted++;
        });
        workers.emplace_back([reply] {
            // Sleeping 0.9 ms against a 1 ms timer brings the two answers close together, so that
            // over 200 calls either one may come first.
            std::this_thread::sleep_for(std::chrono::microseconds(900));
            reply.success(QStringLiteral("0"));
        });
    });

    constexpr int kCalls = 200;
    int delivered = 0;
    int offMainThread = 0;
    QObject receiver;
    for (int i = 0; i < kCalls; ++i) {
        channels.app.invokeMethod(
            QStringLiteral("on"), {},
            [&](MethodResult) {
                ++delivered;
                // The receiver was made on the test's thread, so its thread is the one each
                // callback has to run on, even when a worker gave the answer.
                if (QThread::currentThread() != receiver.thread()) ++offMainThread;
            },
            &receiver);
    }
    ASSERT_TRUE(spinUntil([&] { return delivered >= kCalls; }));
    testing::spinFor(std::chrono::milliseconds(50));  // let any second delivery show up
    // A std::thread must be joined before it is destroyed, or the program terminates. The short
    // spin after it lets through anything the last workers posted, before the count is compared.
    for (auto& worker : workers) worker.join();
    testing::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(delivered, kCalls);
    EXPECT_EQ(offMainThread, 0);
}

TEST(MethodChannel, NoDeliveryToAReceiverThatIsGone) {
    Channels channels;
    MethodReply* held = nullptr;
    std::optional<MethodReply> keep;
    channels.host.setMethodCallHandler([&](const MethodCall&, const MethodReply& reply) {
        // Copying the reply keeps the call open after the handler has returned, so the test can
        // answer it once the receiver is gone.
        keep.emplace(reply);
        held = &*keep;
    });
    bool delivered = false;
    {
        auto receiver = std::make_unique<QObject>();
        channels.app.invokeMethod(
            QStringLiteral("slow"), {}, [&](MethodResult) { delivered = true; }, receiver.get());
        ASSERT_TRUE(spinUntil([&] { return held != nullptr; }));
    }
    // The first answer is accepted although its receiver has been destroyed; what is held back is
    // the delivery, which the flag below shows.
    EXPECT_TRUE(held->success());
    EXPECT_FALSE(held->success());  // a second answer is dropped
    testing::spinFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(delivered);
}

// A plug-in may keep its channel after the engine's messenger has gone; its calls then fail
// in both forms, and setting or clearing its handler does nothing.
TEST(MethodChannel, ACallAfterTheMessengerIsGoneFails) {
    auto messenger = std::make_unique<Messenger>();
    MethodChannel channel(kChannel, messenger.get(), Side::Host);
    messenger.reset();
    channel.setMethodCallHandler(
        [](const MethodCall&, const MethodReply& reply) { reply.success(); });
    channel.setMethodCallHandler(nullptr);

    auto called = runTask(channel.call(QStringLiteral("on")));
    ASSERT_TRUE(called) << "the call never ended";
    EXPECT_TRUE(called->isFailed());
    EXPECT_EQ(called->failure(), QStringLiteral("messenger gone"));

    std::optional<MethodResult> invoked;
    QObject receiver;
    channel.invokeMethod(
        QStringLiteral("off"), {}, [&](MethodResult result) { invoked = result; }, &receiver);
    ASSERT_TRUE(spinUntil([&] { return invoked.has_value(); }));
    EXPECT_TRUE(invoked->isFailed());
}

// A call still on its way when the messenger goes is answered as failed, in both forms,
// and its handler never runs.
TEST(MethodChannel, ACallTheMessengerDropsOnItsWayFails) {
    auto messenger = std::make_unique<Messenger>();
    MethodChannel host(kChannel, messenger.get(), Side::Host);
    MethodChannel app(kChannel, messenger.get(), Side::App);
    bool handled = false;
    host.setMethodCallHandler([&](const MethodCall&, const MethodReply& reply) {
        handled = true;
        reply.success();
    });
    // The task is only kept here and is driven to its end after the reset, so the event loop gets
    // no turn in between.
    auto called = app.call(QStringLiteral("on"));
    std::optional<MethodResult> invoked;
    QObject receiver;
    app.invokeMethod(
        QStringLiteral("off"), {}, [&](MethodResult result) { invoked = result; }, &receiver);
    messenger.reset();  // before the loop has handed either call over

    auto result = runTask(std::move(called));
    ASSERT_TRUE(result) << "the call never ended";
    EXPECT_TRUE(result->isFailed());
    ASSERT_TRUE(spinUntil([&] { return invoked.has_value(); }));
    EXPECT_TRUE(invoked->isFailed());
    EXPECT_FALSE(handled);
}

}  // namespace
}  // namespace kestro::engine
