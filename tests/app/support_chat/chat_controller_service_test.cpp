/*
 * Runs the chat against a test server through the real API class, checking requests, paging,
 * sending and recovery together. A test scripts the server, connects, and then fires the manual
 * timer once per poll; the timer being armed again is the sign that the poll has been handled.
 * Server data reaches the tests as the controller's messages, statuses and markers, or directly
 * through the client's poller and hub. The last test drops the manual timer and looks at the delay
 * the real one receives.
 */
#include "app/support_chat/chat_client.h"
#include "app/support_chat/chat_controller.h"
#include "app/support_chat/chat_event_hub.h"
#include "app/support_chat/chat_poll_timer.h"
#include "app/support_chat/chat_poller.h"
#include "tests/app/support_chat/chat_fixture.h"
#include "tests/app/support_chat/scripted_chat_api.h"

#include <algorithm>

namespace kestro::support_chat {
namespace {

using chat_testing::ChatEndpoint;
using chat_testing::ChatFault;
using chat_testing::ManualPollTimer;
using chat_testing::ManualTimerState;
using kestro::testing::runTask;
using kestro::testing::spinUntil;

// A controller on the test service's chat, its polls paced by a manual timer.
class ChatControllerServiceTest : public chat_testing::ChatServiceTest {
protected:
    // Builds a fresh config from the fixture's server address, token source and HTTP client. The
    // callbacks capture the fixture, so whatever holds the config must not call them after the
    // fixture is gone.
    ChatConfig config() {
        ChatConfig made;
        made.identity = identity();
        made.baseUrl = [this] { return base; };
        made.tokenProvider = [this](ChatIdentity who) {
            return tokens.fetchChatToken(std::move(who));
        };
        made.invalidateToken = [this] { tokens.clearChatToken(); };
        made.language = QStringLiteral("zh_hans");
        made.requestTimeout = requestTimeout;
        made.httpClient = &http;
        return made;
    }

    // The config is made twice, once for the API's options and once for the controller. Both
    // copies lead to the same fixture members, so they share one token source and one HTTP client.
    std::unique_ptr<ChatController> makeController() {
        auto client =
            std::make_unique<ChatClient>(std::make_shared<ChatApi>(chatClientOptionsFor(config())),
                                         std::make_unique<ManualPollTimer>(timer));
        return std::make_unique<ChatController>(config(), ChatStrings{}, std::move(client));
    }

    // Keeps the controller's own order, which is what lets a test check that the messages are
    // sorted.
    QList<qint64> messageIds(const ChatController& controller) const {
        QList<qint64> ids;
        for (const auto& message : controller.messages()) ids << message.id;
        return ids;
    }

    std::shared_ptr<ManualTimerState> timer = std::make_shared<ManualTimerState>();
};

TEST_F(ChatControllerServiceTest, ConnectsPagesTheHistoryAndSeesItsOwnMessageComeBack) {
    // Scripts three sessions with 3, 250 and 2 messages and returns their ids, oldest first. The
    // last one is the current session.
    const auto sessions = server.chat().scriptChat(QStringLiteral("1001"), {3, 250, 2});
    server.chat().setPollInterval(12);
    auto controller = makeController();
    ASSERT_TRUE(runTask(controller->connectChat()));
    ASSERT_FALSE(controller->failure()) << controller->failure()->textKey.toStdString();
    // Connecting loads just the current session, hence 2 messages, and the two ended sessions
    // already have their markers.
    EXPECT_EQ(controller->messages().size(), 2);
    ASSERT_EQ(controller->sessionMarkerList().size(), 2);
    EXPECT_EQ(controller->sessionMarkerList()[0].sessionId, sessions[0]);
    EXPECT_EQ(controller->sessionMarkerList()[1].endedByType, QStringLiteral("agent"));
    const auto connect = server.chat().callsTo(ChatEndpoint::Connect).front();
    // The config's zh_hans is shortened to zh before it goes out as the request header.
    EXPECT_EQ(connect.header("Accept-Language"), "zh");
    EXPECT_EQ((*connect.json)["sub"], "1001");

    // Back through the history: the skipped session, its further pages, then the first one.
    int loads = 0;
    // The bound of 10 ends the loop with a failed count if hasEarlierMessages never turns false.
    while (controller->hasEarlierMessages() && loads < 10) {
        ASSERT_TRUE(runTask(controller->loadEarlierMessages()));
        ASSERT_EQ(controller->takeNotice(), std::nullopt);
        ++loads;
    }
    // The 250 messages take three loads with pages of 100, 100 and 50, and the oldest session
    // takes one more. The current session was complete after the connect.
    EXPECT_EQ(loads, 4);
    const auto ids = messageIds(*controller);
    // 3 + 250 + 2 messages, each present once although they came in several pages.
    EXPECT_EQ(ids.size(), 255);
    EXPECT_TRUE(std::is_sorted(ids.cbegin(), ids.cend()));
    EXPECT_TRUE(controller->sessionGaps().isEmpty());

    // The first poll ran at connect; send while the next one waits for its timer.
    ASSERT_TRUE(spinUntil([&] { return timer->armed(); }));
    EXPECT_EQ(timer->delay, 12s);
    ASSERT_TRUE(runTask(controller->sendChatMessage({}, std::nullopt, QStringLiteral(" hi "))));
    ASSERT_EQ(controller->messages().last().id, -1);
    // Sent means that the server accepted the message. The entry remains pending under its local
    // id -1 until a poll brings the server's copy.
    EXPECT_EQ(controller->statuses().value(-1), MessageStatus::Sent);
    const QString clientId = controller->pendingSends().value(-1).clientId;
    EXPECT_EQ((*server.chat().callsTo(ChatEndpoint::Send).front().json)["client_id"],
              clientId.toStdString());

    // This poll returns the message with its server id. The client id ties the copy to the pending
    // entry, which is then removed together with its status, so the text is not shown twice.
    ASSERT_TRUE(timer->fire());
    ASSERT_TRUE(spinUntil([&] { return controller->pendingSends().isEmpty(); }));
    EXPECT_TRUE(controller->statuses().isEmpty());
    const ChatMessage& echo = controller->messages().last();
    EXPECT_GT(echo.id, 0);
    EXPECT_EQ(echo.clientId, clientId);
    EXPECT_EQ(echo.content, QStringLiteral("hi"));
    EXPECT_EQ(controller->messageViews().last().id, QString::number(echo.id));

    const auto ended = runTask(controller->endChatSession());
    ASSERT_TRUE(ended);
    EXPECT_TRUE(*ended);
    EXPECT_TRUE(controller->sessionEnded());
    EXPECT_EQ(controller->sessionMarkerList().last().sessionId, sessions[2]);
    controller->disposeChatController();
}

TEST_F(ChatControllerServiceTest, ARetryAfterAFailedConnectJoinsTheChat) {
    // The fault uses itself up on the first connect, so the retry gets a normal answer. The two
    // hits counted below show that the retry went to the server again.
    server.chat().addFault(ChatEndpoint::Connect,
                           ChatFault::serverError(503, "INTERNAL_ERROR", "maintenance"));
    server.chat().addAgentMessage(QStringLiteral("unused"));  // no chat yet: nothing happens
    auto controller = makeController();
    ASSERT_TRUE(runTask(controller->connectChat()));
    ASSERT_TRUE(controller->failure());
    EXPECT_EQ(controller->failure()->tier, ConnectFailureTier::Retryable);
    EXPECT_EQ(controller->failure()->textKey, QStringLiteral("parlo_unreachable"));

    ASSERT_TRUE(runTask(controller->retryConnect()));
    EXPECT_FALSE(controller->failure());
    EXPECT_FALSE(controller->connecting());
    EXPECT_EQ(server.chat().hits(ChatEndpoint::Connect), 2);

    server.chat().addAgentMessage(QStringLiteral("welcome"));
    // The first poll after the connect has to finish before there is an armed timer to fire.
    ASSERT_TRUE(spinUntil([&] { return timer->armed(); }));
    ASSERT_TRUE(timer->fire());
    ASSERT_TRUE(spinUntil([&] { return !controller->messageViews().isEmpty(); }));
    EXPECT_EQ(controller->messageViews().last().text, QStringLiteral("welcome"));
    EXPECT_TRUE(controller->messageViews().last().isSupport);
}

// A message the server sends badly costs only itself: a bad row in the first history page
// leaves the rest of the page and the chat open, and one that a poll brings badly is asked
// for again until it reads.
TEST_F(ChatControllerServiceTest, AMalformedMessageCostsOnlyItselfAndAPollAsksForItAgain) {
    server.chat().scriptChat(QStringLiteral("1001"), {5});
    // Message 3 is broken before the connect, so it is missing from the first page while 1, 2, 4
    // and 5 arrive.
    server.chat().breakMessage(3);
    QStringList errors;
    auto controller = makeController();
    ASSERT_TRUE(runTask(controller->connectChat()));
    ASSERT_FALSE(controller->failure()) << controller->failure()->textKey.toStdString();
    EXPECT_EQ(messageIds(*controller), (QList<qint64>{1, 2, 4, 5}));

    ChatClient* client = controller->client();
    ASSERT_NE(client, nullptr);
    // Listening starts after the connect, so the errors counted here come from polls alone.
    QObject::connect(client->hub(), &ChatEventHub::errorRaised, controller.get(),
                     [&errors](const ChatError& error) { errors << error.message; });
    ASSERT_TRUE(spinUntil([&] { return timer->armed(); }));
    server.chat().addAgentMessage(QStringLiteral("written badly once"));
    const auto known = messageIds(*controller);
    // The server numbers messages upwards, so the new one gets the highest known id plus one: with
    // 1, 2, 4 and 5 loaded that is 6.
    const qint64 mended = *std::max_element(known.cbegin(), known.cend()) + 1;
    // The row has to be broken before the timer fires, as the next poll already carries it. It is
    // broken for one reading, so the poll after that gets it whole.
    server.chat().breakMessage(mended);
    ASSERT_TRUE(timer->fire());
    ASSERT_TRUE(spinUntil([&] { return timer->armed(); }));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QLatin1String("dropped poll rows: ")))
        << errors[0].toStdString();
    EXPECT_FALSE(messageIds(*controller).contains(mended));

    // The next poll asks from the same place and gets the row as it should be.
    ASSERT_TRUE(timer->fire());
    ASSERT_TRUE(spinUntil([&] { return messageIds(*controller).contains(mended); }));
    EXPECT_EQ(controller->messageViews().last().text, QStringLiteral("written badly once"));
    // The count is still one, so the second poll read the row without a new complaint.
    EXPECT_EQ(errors.size(), 1);
}

// A poll row that never reads holds the cursor only a few polls; then the chat moves on.
TEST_F(ChatControllerServiceTest, ARowThatNeverReadsHoldsTheCursorOnlyAFewPolls) {
    server.chat().scriptChat(QStringLiteral("1001"), {2});
    auto controller = makeController();
    ASSERT_TRUE(runTask(controller->connectChat()));
    ASSERT_NE(controller->client(), nullptr);
    ChatPoller* poller = controller->client()->poller();
    ASSERT_TRUE(spinUntil([&] { return timer->armed(); }));
    server.chat().addAgentMessage(QStringLiteral("never readable"));
    const auto known = messageIds(*controller);
    const qint64 broken = *std::max_element(known.cbegin(), known.cend()) + 1;
    // 100 bad readings are more than this test polls, so the row never becomes readable here.
    server.chat().breakMessage(broken, 100);
    const auto cursorBefore = poller->cursor();
    // Each of these polls meets the bad row, leaves the cursor where it was and raises the held
    // count by one.
    for (int poll = 1; poll <= kChatDroppedRowHolds; ++poll) {
        ASSERT_TRUE(timer->fire());
        ASSERT_TRUE(spinUntil([&] { return timer->armed(); }));
        EXPECT_EQ(poller->cursor(), cursorBefore) << poll;
        EXPECT_EQ(poller->heldPolls(), poll);
    }
    // One poll beyond the allowed holds gives the row up: the cursor moves to its id, the count
    // starts again from zero and the message stays absent.
    ASSERT_TRUE(timer->fire());
    ASSERT_TRUE(spinUntil([&] { return timer->armed(); }));
    EXPECT_EQ(poller->cursor(), broken);
    EXPECT_EQ(poller->heldPolls(), 0);
    EXPECT_FALSE(messageIds(*controller).contains(broken));
}

// A server interval longer than the event loop's timers hold waits as long as they can, on
// the real timer: neither a short wrapped delay nor a timer that never starts.
TEST_F(ChatControllerServiceTest, APollIntervalBeyondTheTimersRangeWaitsTheLongestItCan) {
    server.chat().scriptChat(QStringLiteral("1001"), {1});
    // 4294968 s are 4294968000 ms, 704 more than 2^32, so a wrapped 32-bit value would wait a mere
    // 704 ms. 2147484 s are 2147484000 ms, 353 above the largest signed 32-bit value.
    const std::vector<std::pair<const char*, core::Json>> cases = {
        {"49.7 days", core::Json(4294968)},
        {"24.9 days as text", core::Json("2147484")},
    };
    for (const auto& [name, interval] : cases) {
        server.chat().setPollInterval(interval);
        // Without a timer passed in, the client makes its own QtChatPollTimer, which the cast
        // below relies on.
        ChatClient client(std::make_shared<ChatApi>(options()), nullptr);
        ASSERT_TRUE(run(client.clientConnect())) << name;
        const auto* armed = dynamic_cast<const QtChatPollTimer*>(client.poller()->pollTimer());
        ASSERT_NE(armed, nullptr);
        ASSERT_TRUE(spinUntil([&] { return armed->pollTimerArmed(); })) << name;
        // 2147483 whole seconds is the longest wait that still fits a signed 32-bit count of
        // milliseconds. The poller's delay and the timer's own interval must agree on it.
        EXPECT_EQ(client.poller()->pollDelay(), std::chrono::milliseconds(2147483000)) << name;
        EXPECT_EQ(armed->armedInterval(), std::chrono::milliseconds(2147483000)) << name;
        client.disposeChatClient();
    }
}

}  // namespace
}  // namespace kestro::support_chat
