/*
 * Drives the poller and the client through a scripted API and a hand-fired timer, so a test
 * decides when each poll starts and what it brings. Answers pass from the API through the poller
 * into the event hub, where signal spies count what comes out. An answer queued beforehand is used
 * by the next call of that kind; without one the call stays under way until the test answers it.
 * Since the calls are coroutines, a short spin of the event loop comes before the checks. The last
 * test leaves the scripted parts aside and runs the Qt timer itself.
 */
#include "app/support_chat/chat_client.h"

#include "app/support_chat/chat_event_hub.h"
#include "app/support_chat/chat_poller.h"
#include "tests/app/support_chat/scripted_chat_api.h"
#include "tests/support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kestro::support_chat {
namespace {

using namespace chat_testing;
using kestro::testing::runTask;
using kestro::testing::spinFor;
using kestro::testing::spinUntil;

// Runs a call to its end and moves its result out. T has to be constructible from a ChatError: a
// call that never finishes records a failure and yields a "hung" state error, so the caller has a
// result to check instead of an empty optional to dereference.
template <typename T>
T finished(QCoro::Task<T> task) {
    auto result = runTask(std::move(task));
    if (!result) {
        ADD_FAILURE() << "the chat call did not finish";
        return T(ChatError::state(QStringLiteral("hung")));
    }
    return std::move(*result);
}

// A poller over a scripted API and a manual timer, with its hub's events recorded.
class ChatPollerTest : public ::testing::Test {
protected:
    // The test keeps its own share of the API and of the timer state, so it can script and read
    // both after the poller has received them.
    std::shared_ptr<ScriptedChatApi> api = std::make_shared<ScriptedChatApi>();
    std::shared_ptr<ManualTimerState> timer = std::make_shared<ManualTimerState>();
    ChatEventHub hub;
    // Declaration order matters here: the poller takes the address of the hub and copies of the
    // two pointers, so these must exist before it, and it is destroyed before the hub. The 5s is
    // the delay used while no policy interval is set.
    ChatPoller poller{api, &hub, std::make_unique<ManualPollTimer>(timer), 5s};
    QSignalSpy reconnecting{&hub, &ChatEventHub::reconnectingChanged};
    QSignalSpy statuses{&hub, &ChatEventHub::sessionStatusChanged};
    QSignalSpy messages{&hub, &ChatEventHub::messagesChanged};
    QSignalSpy errors{&hub, &ChatEventHub::errorRaised};

    // Lists the flag of each recorded signal in order of emission, so {true, false} reads as one
    // loss followed by one recovery.
    QList<bool> reconnectingEvents() const {
        QList<bool> values;
        for (const auto& args : reconnecting) values << args.at(0).toBool();
        return values;
    }
    // Fires the armed timer and lets the poll's answer come in.
    void firePoll() {
        // A fatal check inside a helper ends the helper and not the test, so the test's later
        // checks still run after a poll that was never armed.
        ASSERT_TRUE(timer->fire()) << "no poll was armed";
        spinFor(1ms);
    }
};

TEST_F(ChatPollerTest, FiveFailuresReconnectOnceWithTheSlowDelayUntilAPollSucceeds) {
    struct Case {
        std::optional<std::chrono::milliseconds> policy;
        std::chrono::milliseconds normal;
        std::chrono::milliseconds lost;
    };
    // The delay while lost is the larger of the normal one and 30s. 5s and 10s both rise to 30s,
    // while 60s stays at 60s, since dropping to 30s would poll faster during an outage.
    const Case cases[] = {{std::nullopt, 5s, 30s}, {10s, 10s, 30s}, {60s, 60s, 60s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.normal.count());
        // Stopping clears the policy of the round before, so it has to come ahead of
        // setPolicyInterval. A nullopt policy alone would leave the earlier interval standing.
        poller.stopPolling();
        reconnecting.clear();
        poller.setPolicyInterval(c.policy);
        // Six failures are needed: one for the poll that starting makes at once, four for the loop
        // below and one for the extra poll after the threshold.
        for (int i = 0; i < 6; ++i) api->poll.queue(ChatError::network("down"));
        poller.startPolling("1001", "501");
        spinFor(1ms);
        // Starting has already made failure number one, so the loop fires four times to reach
        // five. Before each of those the delay must still be the normal one, which shows that the
        // slow delay does not set in early.
        for (int failed = 1; failed < kChatReconnectFailures; ++failed) {
            EXPECT_EQ(timer->delay, c.normal);
            firePoll();
        }
        EXPECT_EQ(poller.failureCount(), kChatReconnectFailures);
        EXPECT_EQ(reconnectingEvents(), QList<bool>{true});
        EXPECT_EQ(timer->delay, c.lost);
        firePoll();  // a sixth failure reports nothing new
        EXPECT_EQ(reconnectingEvents(), QList<bool>{true});

        api->poll.queue(chatPollAnswer(7));
        firePoll();
        // One success is enough to end the outage: the flag goes back once, the count returns to
        // zero and the next delay is the normal one again.
        EXPECT_EQ(reconnectingEvents(), (QList<bool>{true, false}));
        EXPECT_EQ(poller.failureCount(), 0);
        EXPECT_EQ(timer->delay, c.normal);
        EXPECT_EQ(poller.cursor(), 7);
    }
}

TEST_F(ChatPollerTest, AnEmptyPollReportsTheSessionButNoMessages) {
    api->poll.queue(chatPollAnswer(3));
    poller.startPolling("1001", "501");
    spinFor(1ms);
    // The session status is signalled even though the answer holds no message, while
    // messagesChanged stays silent because the list did not change.
    EXPECT_EQ(statuses.size(), 1);
    EXPECT_EQ(messages.size(), 0);
    ASSERT_EQ(api->pollCalls.size(), 1);
    // The first poll asks by session, the next after the cursor.
    EXPECT_EQ(api->pollCalls[0].sessionId, QStringLiteral("501"));
    EXPECT_EQ(api->pollCalls[0].cursor, std::nullopt);
    api->poll.queue(chatPollAnswer(4, 501, {chatMessage(4)}));
    firePoll();
    // The 3 is the cursor of the first answer. The 4 belongs to the answer that this very poll
    // brings, so it cannot be part of the request.
    EXPECT_EQ(api->pollCalls[1].cursor, 3);
    EXPECT_EQ(api->pollCalls[1].sessionId, std::nullopt);
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(ChatPollerTest, AStaleChainEndsAfterItsPoll) {
    // Nothing is queued, so this first poll stays under way while the chain is replaced.
    poller.startPolling("1001", "501");
    ASSERT_EQ(api->poll.waiting(), 1);
    EXPECT_TRUE(poller.inFlight());
    poller.startPolling("1001", "501");  // the poll under way keeps the new chain's one back
    EXPECT_EQ(api->poll.calls(), 1);
    // The new chain arms the timer in place of polling at once, which gives one arm and still a
    // single API call.
    EXPECT_EQ(timer->arms, 1);

    // This answer belongs to the replaced chain. If that chain armed a timer after it, two chains
    // would go on polling side by side.
    ASSERT_TRUE(api->poll.answerNext(chatPollAnswer(3)));
    spinFor(1ms);
    EXPECT_FALSE(poller.inFlight());
    EXPECT_EQ(timer->arms, 1) << "the replaced chain armed a timer";

    // Firing the new chain's timer makes the second call, and its answer arms the timer for the
    // second time, so one chain is left running.
    api->poll.queue(chatPollAnswer(4));
    firePoll();
    EXPECT_EQ(api->poll.calls(), 2);
    EXPECT_EQ(timer->arms, 2);
}

TEST_F(ChatPollerTest, ANewSessionWithoutItsMessagesIsFetchedOnce) {
    poller.startPolling("1001", "501");
    // Messages of the new session came with the poll: no fetch.
    ASSERT_TRUE(api->poll.answerNext(chatPollAnswer(3, 502, {chatMessage(3, 502)})));
    spinFor(1ms);
    EXPECT_TRUE(api->historyCalls.isEmpty());
    EXPECT_EQ(poller.sessionId(), QStringLiteral("502"));

    // Another session without them: exactly one fetch, and its failure keeps cursor and id.
    api->poll.queue(chatPollAnswer(9, 503));
    // The poll names session 503 but carries none of its messages, so the poller asks the history
    // for them, and that request fails here.
    api->history.queue(ChatError::network("down"));
    firePoll();
    ASSERT_EQ(api->historyCalls.size(), 1);
    EXPECT_EQ(api->historyCalls[0].sessionId, QStringLiteral("503"));
    // Page and limit are left out of this fetch, unlike the client's first load, which asks for
    // page 1 with kChatHistoryPageSize.
    EXPECT_EQ(api->historyCalls[0].page, std::nullopt);
    EXPECT_EQ(api->historyCalls[0].limit, std::nullopt);
    // Cursor 9 and session 503 are taken over only after the fetch succeeds. Moving to 9 earlier
    // would make the next poll ask past the messages that were never fetched.
    EXPECT_EQ(poller.cursor(), 3);
    EXPECT_EQ(poller.sessionId(), QStringLiteral("502"));
    // A failed fetch counts as a failed poll, so it also adds to the failures that lead to the
    // reconnecting state.
    EXPECT_EQ(poller.failureCount(), 1);

    // The same poll again, now with the fetch answering.
    api->poll.queue(chatPollAnswer(9, 503));
    api->history.queue(QList<ChatMessage>{chatMessage(8, 503)});
    firePoll();
    EXPECT_EQ(api->historyCalls.size(), 2);
    EXPECT_EQ(poller.cursor(), 9);
    EXPECT_EQ(poller.sessionId(), QStringLiteral("503"));
    // Message 8 can only come from the history page, as the poll itself brought no messages.
    EXPECT_TRUE(hub.holdsMessage(8));
}

TEST_F(ChatPollerTest, DroppedRowsAreReportedAndThePollStillCounts) {
    auto answer = chatPollAnswer(5, 501, {chatMessage(5)});
    // Two unreadable rows travel beside one good message. The good one is still stored, and both
    // bad ones end up in a single error, joined by a semicolon.
    answer.dropped = QStringList{"bad one", "bad two"};
    api->poll.queue(answer);
    poller.startPolling("1001", "501");
    spinFor(1ms);
    ASSERT_EQ(errors.size(), 1);
    const auto error = errors.at(0).at(0).value<ChatError>();
    EXPECT_EQ(error.kind, ChatErrorKind::Parse);
    EXPECT_EQ(error.message, QStringLiteral("dropped poll rows: bad one; bad two"));
    // The cursor stays, so the next poll asks for the bad rows again.
    EXPECT_EQ(poller.cursor(), std::nullopt);
    // The held poll has a counter of its own and leaves the failure count at zero, so bad rows do
    // not push the poller towards reconnecting.
    EXPECT_EQ(poller.heldPolls(), 1);
    EXPECT_EQ(poller.failureCount(), 0);
    EXPECT_TRUE(hub.holdsMessage(5));
}

TEST_F(ChatPollerTest, StoppingDropsTheAnswerAndClearsThePolicy) {
    poller.setPolicyInterval(20s);
    // An absent interval keeps the 20s set before it. Stopping is what brings the delay back to
    // the 5s given at construction.
    poller.setPolicyInterval(std::nullopt);
    EXPECT_EQ(poller.pollDelay(), 20s);
    poller.startPolling("1001", "501");
    poller.stopPolling();
    EXPECT_EQ(poller.pollDelay(), 5s);
    // The poll was already under way when polling stopped. Its late answer must neither signal
    // anything nor arm the timer.
    ASSERT_TRUE(api->poll.answerNext(chatPollAnswer(3, 501, {chatMessage(3)})));
    spinFor(1ms);
    EXPECT_EQ(statuses.size(), 0);
    EXPECT_EQ(messages.size(), 0);
    EXPECT_FALSE(timer->armed());
}

// A client over a scripted API and a manual timer.
class ChatClientTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedChatApi> api = std::make_shared<ScriptedChatApi>();
    std::shared_ptr<ManualTimerState> timer = std::make_shared<ManualTimerState>();
    ChatClient client{api, std::make_unique<ManualPollTimer>(timer)};

    // Queues the answers a connect uses and runs it. Each kind of call has a queue of its own, so
    // the order of these lines is free, but all of them must be filled before clientConnect
    // starts.
    void connectWith(ChatConnectResult answer, QList<ChatMessage> firstPage,
                     std::optional<QList<ChatSession>> sessions = {}) {
        api->connect.queue(answer);
        api->history.queue(std::move(firstPage));
        if (sessions) api->sessions.queue(*sessions);
        const auto connected = finished(client.clientConnect());
        ASSERT_TRUE(connected) << connected.error().text().toStdString();
    }
};

TEST_F(ChatClientTest, ConnectLoadsThePageListsTheSessionsAndStartsPolling) {
    // The spies are attached first because the connected event and the first page are signalled
    // while clientConnect runs.
    QSignalSpy connected(client.hub(), &ChatEventHub::connected);
    QSignalSpy messages(client.hub(), &ChatEventHub::messagesChanged);
    connectWith(chatConnected(502, true, 12s), chatMessageRange(10, 3, 502),
                QList<ChatSession>{chatSession(501), chatSession(502, true)});
    ASSERT_EQ(connected.size(), 1);
    EXPECT_EQ(connected.at(0).at(0).value<ChatConnectedEvent>().chatId, QStringLiteral("1001"));
    EXPECT_EQ(messages.size(), 1);
    ASSERT_EQ(api->historyCalls.size(), 1);
    EXPECT_EQ(api->historyCalls[0].sessionId, QStringLiteral("502"));
    EXPECT_EQ(api->historyCalls[0].page, 1);
    EXPECT_EQ(api->historyCalls[0].limit, kChatHistoryPageSize);
    EXPECT_EQ(client.loadedSessionIds(), QSet<qint64>{502});
    // Three messages are fewer than a full page, so nothing older can be left in session 502 and
    // it counts as complete.
    EXPECT_TRUE(client.completeSessionIds().contains(502));
    EXPECT_EQ(client.sessions().size(), 2);
    EXPECT_TRUE(client.poller()->running());
    // The 12s come from the connect answer and replace the client's default interval.
    EXPECT_EQ(client.poller()->pollDelay(), 12s);
    ASSERT_EQ(api->pollCalls.size(), 1);
    EXPECT_EQ(api->pollCalls[0].sessionId, QStringLiteral("502"));
}

TEST_F(ChatClientTest, AFailedSessionListIsAnErrorEventAndTheChatGoesOn) {
    QSignalSpy errors(client.hub(), &ChatEventHub::errorRaised);
    api->connect.queue(chatConnected(502, true));
    api->history.queue(QList<ChatMessage>{});
    api->sessions.queue(ChatError::http(500, "boom", QString("INTERNAL_ERROR")));
    const auto connected = finished(client.clientConnect());
    ASSERT_TRUE(connected);
    // The failed list is reported once through the hub, while the connect itself still succeeds
    // and polling starts.
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(client.sessions().isEmpty());
    EXPECT_TRUE(client.poller()->running());
}

TEST_F(ChatClientTest, AFailedFirstPageFailsTheConnectButLeavesItConnected) {
    api->connect.queue(chatConnected());
    api->history.queue(ChatError::network("down"));
    const auto connected = finished(client.clientConnect());
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error().kind, ChatErrorKind::Network);
    // The connected event is recorded before the first page is requested, so it outlives the
    // page's failure. Polling starts after the page, and therefore does not run here.
    EXPECT_TRUE(client.hub()->lastConnected().has_value());
    EXPECT_FALSE(client.poller()->running());
}

TEST_F(ChatClientTest, AFullPageLeavesTheSessionOpenAndAnEmptyNextPageMovesToTheOneBefore) {
    // A full page covers ids 200 to 299. It may have more behind it, so the session stays open
    // until a later page comes back short or empty.
    connectWith(chatConnected(502, true), chatMessageRange(200, kChatHistoryPageSize, 502),
                QList<ChatSession>{chatSession(501), chatSession(502, true)});
    EXPECT_FALSE(client.completeSessionIds().contains(502));
    EXPECT_TRUE(client.hasEarlierMessages());
    EXPECT_EQ(client.previousSessionId(), 501);

    // One call to clientLoadEarlier uses both answers: the empty page 2 completes session 502, and
    // the load then moves on to page 1 of session 501.
    api->history.queue(QList<ChatMessage>{});
    api->history.queue(chatMessageRange(100, 2, 501));
    const auto loaded = finished(client.clientLoadEarlier());
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(*loaded);
    ASSERT_EQ(api->historyCalls.size(), 3);
    EXPECT_EQ(api->historyCalls[1].sessionId, QStringLiteral("502"));
    EXPECT_EQ(api->historyCalls[1].page, 2);
    EXPECT_EQ(api->historyCalls[2].sessionId, QStringLiteral("501"));
    EXPECT_EQ(api->historyCalls[2].page, 1);
    // The empty page is counted as loaded too, which gives two pages for session 502.
    EXPECT_EQ(client.pagesLoaded().value(502), 2);
    EXPECT_TRUE(client.completeSessionIds().contains(502));
    EXPECT_EQ(client.loadedSessionIds(), (QSet<qint64>{501, 502}));
    const auto list = client.messageSnapshot();
    // 100 messages of session 502 and 2 of session 501.
    ASSERT_EQ(list.size(), 102);
    EXPECT_EQ(list.first().id, 100);  // sorted by id
    EXPECT_EQ(list.last().id, 299);
    // Both sessions complete and 501 is the first listed: nothing earlier.
    EXPECT_FALSE(client.hasEarlierMessages());
}

TEST_F(ChatClientTest, HasEarlierMessagesFollowsTheLoadedSessions) {
    EXPECT_FALSE(client.hasEarlierMessages()) << "nothing loaded";
    // A complete session that the session list does not hold.
    connectWith(chatConnected(502), chatMessageRange(1, 3, 502));
    EXPECT_FALSE(client.hasEarlierMessages());
    EXPECT_EQ(client.previousSessionId(), std::nullopt);
    const auto loaded = finished(client.clientLoadEarlier());
    ASSERT_TRUE(loaded);
    // The call succeeds with false, meaning there was nothing to load. The single history request
    // counted below is the one made by the connect.
    EXPECT_FALSE(*loaded);
    EXPECT_EQ(api->historyCalls.size(), 1);
}

TEST_F(ChatClientTest, LoadingASessionMergesItOnceAndAKnownPageEmitsNothing) {
    connectWith(chatConnected(503, true), chatMessageRange(20, 2, 503),
                QList<ChatSession>{chatSession(501), chatSession(502), chatSession(503, true)});
    QSignalSpy messages(client.hub(), &ChatEventHub::messagesChanged);
    api->history.queue(chatMessageRange(10, 2, 501));
    // Session 501 is loaded directly, passing over 502. The optional in the result holds the
    // session when it was fetched and is empty when it was loaded before.
    const auto first = finished(client.loadSessionMessages(501));
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->has_value());
    EXPECT_EQ((*first)->id, 501);
    EXPECT_EQ(messages.size(), 1);
    // Already loaded: no request.
    const auto again = finished(client.loadSessionMessages(501));
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->has_value());
    EXPECT_EQ(api->historyCalls.size(), 2);
    // A page of known messages changes nothing.
    client.hub()->mergeHistoryPage(chatMessageRange(10, 2, 501));
    EXPECT_EQ(messages.size(), 1);
    // The earliest loaded session is complete and listed first: nothing earlier to page to,
    // though 502 in between was skipped.
    EXPECT_FALSE(client.hasEarlierMessages());
}

TEST_F(ChatClientTest, ApplyMessagesUpsertsWithoutSorting) {
    ChatEventHub& hub = *client.hub();
    hub.applyMessages({chatMessage(5), chatMessage(3)});
    auto edited = chatMessage(5, 501, QStringLiteral("edited"));
    // The edited message 5 replaces the old one in its place and 4 goes to the end, so the order
    // is 5, 3, 4. Sorting by id belongs to the history pages.
    hub.applyMessages({edited, chatMessage(4)});
    const auto list = hub.messageList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].content, QStringLiteral("edited"));
    EXPECT_EQ(list[1].id, 3);
    EXPECT_EQ(list[2].id, 4);
}

TEST_F(ChatClientTest, SendingBeforeConnectingFailsWithTheStateTexts) {
    const auto text = finished(client.clientSendMessage("hi", "c-1", std::nullopt));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message,
              QStringLiteral("Not connected. Call connect() before sendMessage()."));
    const auto files =
        finished(client.clientSendMessageWithFiles("c-1", {"/tmp/a"}, std::nullopt, {}));
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().message,
              QStringLiteral("Not connected. Call connect() before sending."));
    const auto end = finished(client.clientEndSession());
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error().message,
              QStringLiteral("Not connected. Call connect() before endSession()."));
    const auto session = finished(client.loadSessionMessages(501));
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().message, QStringLiteral("Not connected."));
    // Every one of these calls is turned down before the API is reached, so no send was recorded.
    EXPECT_TRUE(api->sendCalls.isEmpty());
}

TEST_F(ChatClientTest, AfterDisposeLateAnswersChangeNothing) {
    api->connect.queue(chatConnected());
    api->history.queue(chatMessageRange(1, 2, 501));
    ASSERT_TRUE(finished(client.clientConnect()));
    ASSERT_EQ(api->poll.waiting(), 1);

    // The spies start after the connect, so that its own signals do not count against the zeros
    // expected below.
    QSignalSpy messages(client.hub(), &ChatEventHub::messagesChanged);
    QSignalSpy statuses(client.hub(), &ChatEventHub::sessionStatusChanged);
    client.disposeChatClient();
    ASSERT_TRUE(api->poll.answerNext(chatPollAnswer(9, 501, {chatMessage(9)})));
    spinFor(5ms);
    EXPECT_EQ(messages.size(), 0);
    EXPECT_EQ(statuses.size(), 0);
    EXPECT_FALSE(timer->armed());
    // The two messages from the connect stay readable after the dispose, and message 9 from the
    // late poll is not added.
    EXPECT_EQ(client.messageSnapshot().size(), 2);
    EXPECT_EQ(api->poll.calls(), 1);

    const auto again = finished(client.clientConnect());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, QStringLiteral("Client disposed. Build a new one."));
}

TEST_F(ChatClientTest, AClientDestroyedWhileConnectingIsLeftAlone) {
    auto* doomed = new ChatClient(api, std::make_unique<ManualPollTimer>(timer));
    // The call runs at once up to the unanswered connect request and waits there, so the client is
    // deleted in the middle of it.
    auto connecting = doomed->clientConnect();
    delete doomed;
    api->connect.answerNext(chatConnected());
    const auto connected = finished(std::move(connecting));
    // The waiting call gets the answer and finishes with success, but with its client gone it must
    // not go on to request the history.
    EXPECT_TRUE(connected);
    EXPECT_TRUE(api->historyCalls.isEmpty());
}

TEST(QtChatPollTimer, FiresOnceUnlessCancelledAndMayBeArmedFromItsExpiry) {
    QtChatPollTimer timer;
    int fired = 0;
    timer.armPollTimer(1ms, [&] { ++fired; });
    EXPECT_TRUE(timer.pollTimerArmed());
    ASSERT_TRUE(spinUntil([&] { return fired == 1; }));
    EXPECT_FALSE(timer.pollTimerArmed());

    // The callback arms the same timer that is just expiring, taking the count from 1 to 11. The
    // timer has to let go of the expired callback before running it, or the inner arm would be
    // lost.
    timer.armPollTimer(1ms, [&] { timer.armPollTimer(1ms, [&] { fired += 10; }); });
    ASSERT_TRUE(spinUntil([&] { return fired == 11; }));

    timer.armPollTimer(1ms, [&] { ++fired; });
    timer.cancelPollTimer();
    // 20ms is far beyond the 1ms delay, so a timer that was not cancelled would have brought the
    // count to 12.
    spinFor(20ms);
    EXPECT_EQ(fired, 11);
}

}  // namespace
}  // namespace kestro::support_chat
