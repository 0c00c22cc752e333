/*
 * Checks the controller's state and what it tells its view, using a client on a scripted API, a
 * hand-fired timer, a fixed clock and numbered client ids. A test queues answers, connects, and
 * then either answers the poll under way or starts a send whose answer it holds back, which lets
 * it pick the order in which the two arrive. Results are read from the controller's messages,
 * views, statuses, markers and notices. Tables cover the error classes, quotes, labels and
 * attachment limits, the last of these with real files and a fake composer.
 */
#include "app/support_chat/chat_controller.h"

#include "app/support_chat/chat_client.h"
#include "app/support_chat/chat_composer_host.h"
#include "app/support_chat/chat_event_hub.h"
#include "app/support_chat/chat_poller.h"
#include "tests/app/support_chat/scripted_chat_api.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace kestro::support_chat {
namespace {

using namespace chat_testing;
using kestro::testing::runTask;
using kestro::testing::spinFor;

// The values differ from the keys so that a check can tell a translated text from a bare key.
// {{limit}} is the place the controller fills in. Notices are compared by key and need no entry
// here.
const ChatStrings kControllerTestStrings = {
    {"parlo_ai", "AI"},
    {"parlo_agent", "Agent"},
    {"parlo_customer", "Customer"},
    {"parlo_you", "You"},
    {"parlo_message_deleted", "Message deleted"},
    {"parlo_quote_attachment", "[Attachment]"},
    {"parlo_attachment_limit_reached", "At most {{limit}} files"},
    {"parlo_attachment_too_large", "Larger than {{limit}}"},
};

// The composer as the chat view will offer it, recording what the controller asks of it.
class FakeComposer : public ChatComposerHost {
public:
    bool composerShown() const override { return shown; }
    // Counts the real list, so files added through addPendingAttachment bring the next call closer
    // to the limit.
    int pendingAttachmentCount() const override { return static_cast<int>(pending.size()); }
    // Answers at once with the prepared choice. An empty menuAnswer plays a menu that was closed
    // without a pick.
    QCoro::Task<std::optional<PendingAttachment>> openAttachmentMenu() override {
        ++menusOpened;
        co_return menuAnswer;
    }
    void addPendingAttachment(PickedFile file, AttachmentType type) override {
        pending.append({std::move(file), type});
    }
    // Keeps every text but just the latest duration, which is enough as long as a test expects one
    // snack bar at a time.
    void showChatSnackBar(QString text, std::chrono::milliseconds duration) override {
        snackBars << text;
        snackBarDuration = duration;
    }

    bool shown = true;
    QList<PendingAttachment> pending;
    std::optional<PendingAttachment> menuAnswer;
    int menusOpened = 0;
    QStringList snackBars;
    std::chrono::milliseconds snackBarDuration{0};
};

// A controller over a client on a scripted API and a manual timer, with a fixed clock and
// numbered client ids.
class ChatControllerTest : public ::testing::Test {
protected:
    void SetUp() override { controller = makeController(); }

    // Builds a controller on whatever api and timer point to at that moment. A test that replaces
    // either pointer has to call this again, since the old controller keeps using the old objects.
    std::unique_ptr<ChatController> makeController(bool numberedIds = true) {
        ChatControllerSeams seams;
        // The clock is read through the fixture at each call, so changing `now` in the middle of a
        // test changes the time the controller sees.
        seams.clock = [this] { return now; };
        // Without this seam the controller makes its own random ids, which is what the UUID test
        // needs.
        if (numberedIds) {
            seams.newClientId = [this] { return QStringLiteral("client-%1").arg(++clientIds); };
        }
        auto client = std::make_unique<ChatClient>(api, std::make_unique<ManualPollTimer>(timer));
        return std::make_unique<ChatController>(ChatConfig{}, kControllerTestStrings,
                                                std::move(client), seams);
    }

    // Connects to session `current` with `page` loaded and `sessions` listed.
    void connectWith(QList<ChatMessage> page, QList<ChatSession> sessions = {},
                     qint64 current = 501) {
        // The flag follows the session list: it is set when a list is queued for the client to
        // fetch, and left off when there is none, as a fetch without an answer would hold up the
        // connect.
        api->connect.queue(chatConnected(current, !sessions.isEmpty()));
        api->history.queue(std::move(page));
        if (!sessions.isEmpty()) api->sessions.queue(sessions);
        ASSERT_TRUE(runTask(controller->connectChat()));
        ASSERT_FALSE(controller->connecting());
        ASSERT_FALSE(controller->failure()) << controller->failure()->textKey.toStdString();
    }

    // Answers the poll under way and lets the next one be armed.
    void answerPoll(ChatPollResult answer) {
        // Needs a poll under way. The connect leaves one waiting because no poll answer is queued
        // for it.
        ASSERT_TRUE(api->poll.answerNext(std::move(answer))) << "no poll under way";
        spinFor(1ms);
        // Firing starts the next poll, which waits for its answer in turn, so calls to this helper
        // can follow each other directly.
        timer->fire();
    }

    // Starts a send and lets it reach the API; the send's answer is the test's to give.
    void startSend(QString text, QList<OutgoingAttachment> attachments = {},
                   std::optional<qint64> replyTo = {}) {
        // The call runs until it waits for the API, so the local message already exists when this
        // returns. The task is kept for finishSends to run to its end.
        sends.push_back(
            controller->sendChatMessage(std::move(attachments), replyTo, std::move(text)));
    }
    void finishSends() {
        for (auto& send : sends) EXPECT_TRUE(runTask(std::move(send)));
        sends.clear();
    }

    QStringList viewIds() const {
        QStringList ids;
        for (const auto& view : controller->messageViews()) ids << view.id;
        return ids;
    }

    std::shared_ptr<ScriptedChatApi> api = std::make_shared<ScriptedChatApi>();
    std::shared_ptr<ManualTimerState> timer = std::make_shared<ManualTimerState>();
    // A fixed time makes createdAt and marker times comparable by equality.
    QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(5, 6));
    int clientIds = 0;
    std::unique_ptr<ChatController> controller;
    std::vector<QCoro::Task<>> sends;
};

TEST_F(ChatControllerTest, MessagesAndAttachmentsShareTheCountdownOfLocalIds) {
    connectWith({chatMessage(1)});
    // Two answers serve three sends, because the blank one never reaches the API.
    api->send.queue(ChatResult<void>());
    api->send.queue(ChatResult<void>());
    // Local ids count down from -1 across messages and attachments alike: the message takes -1,
    // its files -2 and -3, the next message -4, and -5 is left as the next free one. Sharing one
    // countdown keeps a file and a message from having the same id.
    startSend(QStringLiteral("  hi  "),
              {{"a.png", "/tmp/a.png", "image"}, {"b.pdf", "/tmp/b.pdf", "file"}});
    startSend(QStringLiteral("   "));  // nothing to send
    startSend(QStringLiteral("next"));
    finishSends();

    const auto& messages = controller->messages();
    ASSERT_EQ(messages.size(), 3);
    const ChatMessage& first = messages[1];
    EXPECT_EQ(first.id, -1);
    EXPECT_EQ(first.chatId, -1);
    // The content is trimmed before it is stored, and the request below carries the same trimmed
    // text.
    EXPECT_EQ(first.content, QStringLiteral("hi"));
    EXPECT_EQ(first.createdAt, now);
    EXPECT_EQ(first.clientId, QStringLiteral("client-1"));
    ASSERT_EQ(first.attachments.size(), 2);
    EXPECT_EQ(first.attachments[0].id, -2);
    // Each file points back to the local id of its message, and its URL is the local path until
    // the server's copy arrives.
    EXPECT_EQ(first.attachments[0].messageId, -1);
    EXPECT_EQ(first.attachments[0].fileType, QStringLiteral("image"));
    EXPECT_EQ(first.attachments[0].fileUrl, QStringLiteral("/tmp/a.png"));
    EXPECT_EQ(first.attachments[0].fileName, QStringLiteral("a.png"));
    EXPECT_EQ(first.attachments[0].fileSize, std::nullopt);
    EXPECT_EQ(first.attachments[1].id, -3);
    EXPECT_EQ(messages[2].id, -4);
    EXPECT_EQ(controller->nextLocalId(), -5);

    ASSERT_EQ(api->sendCalls.size(), 2);
    EXPECT_EQ(api->sendCalls[0].paths, (QStringList{"/tmp/a.png", "/tmp/b.pdf"}));
    EXPECT_EQ(api->sendCalls[0].content, QStringLiteral("hi"));
    EXPECT_EQ(api->sendCalls[1].paths, QStringList());
    EXPECT_EQ(api->sendCalls[1].content, QStringLiteral("next"));
    EXPECT_EQ(controller->statuses().value(-1), MessageStatus::Sent);
    // The second message got client-2, so the blank send used up neither a client id nor a local
    // id.
    EXPECT_EQ(controller->pendingSends().value(-4).clientId, QStringLiteral("client-2"));
    EXPECT_EQ(viewIds(), (QStringList{"1", "-1", "-4"}));
}

TEST_F(ChatControllerTest, AnAttachmentWithoutTextSendsNoContent) {
    connectWith({});
    api->send.queue(ChatResult<void>());
    startSend(QStringLiteral(" "), {{"a.png", "/tmp/a.png", "image"}});
    finishSends();
    ASSERT_EQ(api->sendCalls.size(), 1);
    // Blank text beside a file becomes an absent content instead of an empty string, both in the
    // request and in the local message.
    EXPECT_EQ(api->sendCalls[0].content, std::nullopt);
    EXPECT_EQ(controller->messages().last().content, std::nullopt);
    EXPECT_EQ(controller->messageViews().size(), 1);
}

TEST_F(ChatControllerTest, ClientIdsAreRandomVersionFourUuids) {
    // Replaces the fixture's controller with one that makes its own client ids.
    controller = makeController(false);
    connectWith({});
    startSend(QStringLiteral("a"));
    startSend(QStringLiteral("b"));
    // No send answer is queued, so both messages are still under way. Their client ids can be read
    // already, since they are set before the request.
    const QString first = controller->pendingSends().value(-1).clientId;
    const QString second = controller->pendingSends().value(-2).clientId;
    EXPECT_EQ(QUuid::fromString(first).version(), QUuid::Random) << first.toStdString();
    // QUuid's default text form has braces around it, so this checks that the bare form is used.
    EXPECT_FALSE(first.startsWith(QLatin1Char('{')));
    EXPECT_NE(first, second);
}

TEST_F(ChatControllerTest, TheServersCopyReplacesTheLocalOneAndOwnMessagesStayLast) {
    connectWith({chatMessage(1)});
    api->send.queue(ChatResult<void>());
    startSend(QStringLiteral("hi"));
    finishSends();
    // This send stays unanswered on purpose, so that its echo can overtake it further down.
    startSend(QStringLiteral("second"));  // its send is still under way
    ASSERT_EQ(viewIds(), (QStringList{"1", "-1", "-2"}));

    auto echo = chatMessage(50, 501, QStringLiteral("hi"), QStringLiteral("customer"));
    echo.clientId = QStringLiteral("client-1");
    answerPoll(chatPollAnswer(51, 501, {echo, chatMessage(51)}));
    // Message 50 takes the place of -1 because its client id matches. Message 51 goes ahead of -2,
    // since messages that are still local stay at the end.
    EXPECT_EQ(viewIds(), (QStringList{"1", "50", "51", "-2"}));
    EXPECT_FALSE(controller->pendingSends().contains(-1));
    EXPECT_FALSE(controller->statuses().contains(-1));
    EXPECT_EQ(controller->statuses().value(-2), MessageStatus::Sending);
    // The type comes from message 51. The customer's own echo does not count as a support author.
    EXPECT_EQ(controller->lastSupportAuthorType(), QStringLiteral("agent"));

    // The second one's copy comes before its send answers: no status is left behind.
    auto second = chatMessage(52, 501, QStringLiteral("second"), QStringLiteral("customer"));
    second.clientId = QStringLiteral("client-2");
    answerPoll(chatPollAnswer(52, 501, {second}));
    // The send's answer now finds its message already replaced. Writing Sent at this point would
    // leave a status for -2 that belongs to no message.
    ASSERT_TRUE(api->send.answerNext(ChatResult<void>()));
    finishSends();
    EXPECT_TRUE(controller->statuses().isEmpty());
    EXPECT_TRUE(controller->pendingSends().isEmpty());
    EXPECT_EQ(viewIds(), (QStringList{"1", "50", "51", "52"}));
}

TEST_F(ChatControllerTest, AConflictOnAReplyDropsTheQuoteAndTheResendGoesWithout) {
    struct Case {
        std::optional<qint64> replyTo;
        ChatError error;
        bool dropsQuote;
    };
    // The quote is dropped only when the message was a reply and the error says MESSAGE_DELETED.
    // The second row lacks the reply, the last two have another error, and all three keep the
    // message as it was.
    const Case cases[] = {
        {1, ChatError::http(409, "gone", QString("MESSAGE_DELETED")), true},
        {std::nullopt, ChatError::http(409, "gone", QString("MESSAGE_DELETED")), false},
        {1, ChatError::http(500, "boom", std::nullopt), false},
        {1, ChatError::network("down"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.text().toStdString() + (c.replyTo ? " with a reply" : ""));
        // Each row gets a fresh API, timer and controller, so calls and local ids start anew. The
        // fixture's client id counter runs on, which is why the ids are compared with each other
        // and not with fixed texts.
        api = std::make_shared<ScriptedChatApi>();
        timer = std::make_shared<ManualTimerState>();
        controller = makeController();
        connectWith({chatMessage(1)});
        api->send.queue(c.error);
        startSend(QStringLiteral("hi"), {}, c.replyTo);
        finishSends();
        const qint64 id = controller->messages().last().id;
        EXPECT_EQ(controller->statuses().value(id), MessageStatus::Failed);
        EXPECT_EQ(
            controller->takeNotice(),
            c.dropsQuote ? std::optional<QString>("parlo_quote_deleted_error_msg") : std::nullopt);
        EXPECT_EQ(controller->takeNotice(), std::nullopt) << "a notice is shown once";
        const bool quoted = controller->messages().last().replyToMessageId.has_value();
        // True for the 500 and the network row, where the reply stays in place. The view must show
        // a quote in exactly the same cases.
        EXPECT_EQ(quoted, c.replyTo && !c.dropsQuote);
        EXPECT_EQ(controller->messageViews().last().quote.has_value(), quoted);

        api->send.queue(ChatResult<void>());
        // The minute tells the time of the resend from that of the first try: the pending entry
        // must take the later one.
        now = now.addSecs(60);
        ASSERT_TRUE(runTask(controller->resendChatMessage(QString::number(id))));
        ASSERT_EQ(api->sendCalls.size(), 2);
        // The resend keeps its client id, so the server's copy can still be matched with this
        // message, whichever try it came from.
        EXPECT_EQ(api->sendCalls[1].clientId, api->sendCalls[0].clientId);
        EXPECT_EQ(api->sendCalls[1].replyTo, c.dropsQuote ? std::nullopt : c.replyTo);
        EXPECT_EQ(controller->pendingSends().value(id).createdAt, now);
        EXPECT_EQ(controller->statuses().value(id), MessageStatus::Sent);
    }
}

TEST_F(ChatControllerTest, AResendOfAnUnknownIdDoesNothing) {
    connectWith({});
    // Text that is no number, an unknown local id, the id of no loaded message and an empty id:
    // each one is ignored without a request.
    for (const char* id : {"abc", "-7", "1", ""}) {
        ASSERT_TRUE(runTask(controller->resendChatMessage(QString::fromLatin1(id))));
    }
    EXPECT_TRUE(api->sendCalls.isEmpty());
}

TEST(ClassifyChatError, FollowsTheTableInOrder) {
    struct Case {
        ChatError error;
        ConnectFailureTier tier;
        const char* key;
    };
    // A known error code is looked at before the status: INTERNAL_ERROR is retryable even with
    // 400, and CHAT_BLOCKED is permanent even with 503. With an unknown code or none the status
    // decides, and the border lies between 499, which is unknown, and 500, which is retryable.
    const Case cases[] = {
        {ChatError::network("timed out"), ConnectFailureTier::Retryable, "parlo_unreachable"},
        {ChatError::parse("bad"), ConnectFailureTier::Unknown, "parlo_unexpected_error"},
        {ChatError::state("Not connected."), ConnectFailureTier::Unknown, "parlo_unexpected_error"},
        {ChatError::http(400, "", QString("INTERNAL_ERROR")), ConnectFailureTier::Retryable,
         "parlo_unreachable"},
        {ChatError::http(503, "", QString("CHAT_BLOCKED")), ConnectFailureTier::Permanent,
         "parlo_error_blocked_msg"},
        {ChatError::http(401, "", QString("UNAUTHORIZED")), ConnectFailureTier::Permanent,
         "parlo_error_inactive_msg"},
        {ChatError::http(403, "", QString("CUSTOMER_INACTIVE")), ConnectFailureTier::Permanent,
         "parlo_error_inactive_msg"},
        {ChatError::http(404, "", std::nullopt), ConnectFailureTier::Unknown,
         "parlo_unexpected_error"},
        {ChatError::http(499, "", QString("SOMETHING")), ConnectFailureTier::Unknown,
         "parlo_unexpected_error"},
        {ChatError::http(500, "", std::nullopt), ConnectFailureTier::Retryable,
         "parlo_unreachable"},
        {ChatError::http(502, "", QString("SOMETHING")), ConnectFailureTier::Retryable,
         "parlo_unreachable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.text().toStdString());
        const ConnectFailure failure = classifyChatError(c.error);
        EXPECT_EQ(failure.tier, c.tier);
        EXPECT_EQ(failure.textKey, QString::fromLatin1(c.key));
    }
}

TEST_F(ChatControllerTest, AFailedConnectDropsItsSubscriptionsAndARetryConnects) {
    QSignalSpy changed(controller.get(), &ChatController::changed);
    api->connect.queue(ChatError::http(503, "blocked", QString("CHAT_BLOCKED")));
    ASSERT_TRUE(runTask(controller->connectChat()));
    EXPECT_FALSE(controller->connecting());
    ASSERT_TRUE(controller->failure());
    EXPECT_EQ(controller->failure()->tier, ConnectFailureTier::Permanent);
    // The failed connect tells the view once, with the failure set and the progress flag already
    // off.
    EXPECT_EQ(changed.size(), 1);
    // Writes to the hub directly while the controller is no longer subscribed. The hub stores
    // message 3, but the controller must not show it yet.
    controller->client()->hub()->applyMessages({chatMessage(3)});
    EXPECT_TRUE(controller->messages().isEmpty()) << "still subscribed after the failure";

    api->connect.queue(chatConnected());
    api->history.queue(QList<ChatMessage>{chatMessage(4)});
    QList<bool> connectingSeen;
    QObject::connect(controller.get(), &ChatController::changed, controller.get(),
                     [&] { connectingSeen << controller->connecting(); });
    ASSERT_TRUE(runTask(controller->retryConnect()));
    // The first notification has to come before the request ends, so that the view can replace the
    // failure with progress.
    EXPECT_EQ(connectingSeen.first(), true) << "the retry did not show progress first";
    EXPECT_EQ(connectingSeen.last(), false);
    EXPECT_FALSE(controller->connecting());
    EXPECT_FALSE(controller->failure());
    // Message 3 was kept in the hub during the failure and appears together with message 4 once
    // the retry has subscribed again.
    EXPECT_EQ(viewIds(), (QStringList{"3", "4"}));
}

TEST_F(ChatControllerTest, EndedSessionsGetMarkersButSessionZeroDoesNot) {
    connectWith({chatMessage(1, 502)}, {chatSession(500), chatSession(501), chatSession(502, true)},
                502);
    auto markerIds = [this] {
        QList<qint64> ids;
        for (const auto& marker : controller->sessionMarkerList()) ids << marker.sessionId;
        return ids;
    };
    // The two ended sessions have markers, while 502 is still open and has none.
    EXPECT_EQ(markerIds(), (QList<qint64>{500, 501}));
    EXPECT_EQ(controller->sessionMarkerList()[0].endedByType, QStringLiteral("agent"));

    // Each change of session makes the poller fetch the new one's messages.
    api->history.queue(QList<ChatMessage>{});
    // Session 0 with the active flag off ends the chat for the view, but the list of markers must
    // not change.
    answerPoll(chatPollAnswer(2, 0, {}, false));
    EXPECT_TRUE(controller->sessionEnded());
    EXPECT_EQ(markerIds(), (QList<qint64>{500, 501}));
    api->history.queue(QList<ChatMessage>{});
    // An open session 503 takes the ended state back.
    answerPoll(chatPollAnswer(2, 503, {}, true));
    EXPECT_FALSE(controller->sessionEnded());
    // The session is the same as in the poll before, so no history needs to be queued. It is now
    // reported as ended and gets its marker.
    answerPoll(chatPollAnswer(2, 503, {}, false));
    EXPECT_TRUE(controller->sessionEnded());
    EXPECT_EQ(markerIds(), (QList<qint64>{500, 501, 503}));
}

TEST_F(ChatControllerTest, EndingTheSessionMarksItEndedByTheCustomer) {
    connectWith({chatMessage(1)});
    answerPoll(chatPollAnswer(1, 501));
    api->endSession.queue(ChatError::network("down"));
    const auto failed = runTask(controller->endChatSession());
    ASSERT_TRUE(failed);
    // The outer optional says that the call finished, the inner value that the session was not
    // ended. After a failure both flags must be off so that the user can try again.
    EXPECT_FALSE(*failed);
    EXPECT_FALSE(controller->endingSession());
    EXPECT_FALSE(controller->sessionEnded());

    api->endSession.queue(ChatResult<void>());
    const auto ended = runTask(controller->endChatSession());
    ASSERT_TRUE(ended);
    EXPECT_TRUE(*ended);
    EXPECT_TRUE(controller->sessionEnded());
    ASSERT_EQ(controller->sessionMarkerList().size(), 1);
    // The marker takes its time from the fixed clock and names the customer, because the end came
    // from this side and not from a poll.
    EXPECT_EQ(controller->sessionMarkerList()[0],
              (SessionMarker{501, now, QStringLiteral("customer")}));
}

TEST_F(ChatControllerTest, QuotesFollowTheLoadedMessageElseThePreview) {
    auto spaced = chatMessage(10, 501, QStringLiteral("  hi  "), QStringLiteral("customer"));
    auto gone = chatMessage(11, 501, QStringLiteral("old"));
    gone.deletedAt = now;
    auto picture = chatMessage(12, 500, QStringLiteral(" "), QStringLiteral("ai"));
    picture.attachments.append(ChatAttachment{1, 12, "image", "/files/1", {}, {}, now});
    // Session 501 is the current one and 500 is listed, so 777 in the table below stands for a
    // session the client knows nothing about.
    connectWith({spaced, gone, picture}, {chatSession(500), chatSession(501, true)});

    auto preview = [](std::optional<qint64> session, QString content, bool truncated = false,
                      bool attachments = false) {
        ChatReplyPreview made;
        // Id 99 belongs to no loaded message, so these rows have to use the preview.
        made.id = 99;
        made.sessionId = session;
        made.content = std::move(content);
        made.truncated = truncated;
        made.hasAttachments = attachments;
        made.authorType = QStringLiteral("agent");
        return made;
    };
    struct Case {
        const char* name;
        std::optional<qint64> replyTo;
        std::optional<ChatReplyPreview> preview;
        std::optional<QuoteView> want;
    };
    // After the session id, the first flag is true when the message is loaded or its session is
    // listed, the second when that session is another than 501. So 777 gives false and true, 500
    // gives true twice, and a preview without a session gives false twice. Text is trimmed first:
    // "abc " marked as truncated becomes "abc…". An empty text turns into the attachment label
    // only if there are attachments.
    const Case cases[] = {
        {"no reply", std::nullopt, std::nullopt, std::nullopt},
        {"not loaded, no preview", 99, std::nullopt, std::nullopt},
        {"loaded", 10, std::nullopt,
         QuoteView{10, "You", "hi", false, 501, true, false, spaced.createdAt}},
        {"loaded and deleted", 11, std::nullopt,
         QuoteView{11, "Agent", "Message deleted", true, 501, true, false, gone.createdAt}},
        {"loaded, only an attachment, other session", 12, std::nullopt,
         QuoteView{12, "AI", "[Attachment]", false, 500, true, true, picture.createdAt}},
        {"truncated preview", 99, preview(501, "abc ", true),
         QuoteView{99, "Agent", "abc…", false, 501, true, false, std::nullopt}},
        {"preview of an unknown session", 99, preview(777, "x"),
         QuoteView{99, "Agent", "x", false, 777, false, true, std::nullopt}},
        {"preview of a listed session", 99, preview(500, "x"),
         QuoteView{99, "Agent", "x", false, 500, true, true, std::nullopt}},
        {"preview without a session", 99, preview(std::nullopt, "x"),
         QuoteView{99, "Agent", "x", false, std::nullopt, false, false, std::nullopt}},
        {"empty preview", 99, preview(501, "  "),
         QuoteView{99, "Agent", "", false, 501, true, false, std::nullopt}},
        {"empty preview with attachments", 99, preview(501, "", false, true),
         QuoteView{99, "Agent", "[Attachment]", false, 501, true, false, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatMessage reply = chatMessage(20, 501);
        reply.replyToMessageId = c.replyTo;
        reply.replyTo = c.preview;
        EXPECT_EQ(controller->quoteViewFor(reply), c.want);
    }
}

TEST_F(ChatControllerTest, AuthorLabelsDifferBetweenRowAndQuote) {
    struct Case {
        std::optional<QString> type;
        const char* row;
        const char* quote;
    };
    // Only the customer has two labels, Customer in a row and You in a quote. An unknown type such
    // as bot and a missing type both fall back to Agent.
    const Case cases[] = {{QString("ai"), "AI", "AI"},
                          {QString("customer"), "Customer", "You"},
                          {QString("agent"), "Agent", "Agent"},
                          {QString("bot"), "Agent", "Agent"},
                          {std::nullopt, "Agent", "Agent"}};
    for (const auto& c : cases) {
        EXPECT_EQ(controller->authorLabel(c.type), QString::fromUtf8(c.row));
        EXPECT_EQ(controller->authorLabel(c.type, true), QString::fromUtf8(c.quote));
    }
}

TEST_F(ChatControllerTest, SessionGapsCountTheSkippedSessionsBetweenLoadedOnes) {
    QList<ChatSession> listed;
    // Lists sessions 1 to 7, of which just 6 is open and loaded at first.
    for (qint64 id = 1; id <= 7; ++id) listed.append(chatSession(id, id == 6));
    connectWith({chatMessage(60, 6)}, listed, 6);
    EXPECT_TRUE(controller->sessionGaps().isEmpty()) << "a single loaded session has no gap";

    api->history.queue(QList<ChatMessage>{chatMessage(30, 3)});
    ASSERT_EQ(runTask(controller->loadQuotedSession(3)), true);
    // Sessions 4 and 5 lie between the loaded 3 and 6, so the entry stands under 6 with a count of
    // 2 and begins at 4. Session 7 adds nothing, since no loaded session follows it.
    EXPECT_EQ(controller->sessionGaps(), (QMap<qint64, SessionGap>{{6, {2, 4}}}));

    api->history.queue(QList<ChatMessage>{chatMessage(10, 1)});
    ASSERT_EQ(runTask(controller->loadQuotedSession(1)), true);
    // Loading session 1 adds a gap of one, session 2, under the loaded session 3. The earlier
    // entry stays as it was.
    EXPECT_EQ(controller->sessionGaps(), (QMap<qint64, SessionGap>{{3, {1, 2}}, {6, {2, 4}}}));
}

TEST_F(ChatControllerTest, AQuoteJumpWhileASessionLoadsIsBusyWithoutARequest) {
    connectWith({chatMessage(60, 502)},
                {chatSession(500), chatSession(501), chatSession(502, true)}, 502);
    // No history answer is queued, so this load remains under way and blocks the others until it
    // is answered below.
    auto loading = controller->loadQuotedSession(500);
    EXPECT_EQ(controller->loadingSessionId(), 500);
    const int requests = api->history.calls();
    // Message 11 is not loaded, so the jump would need a request of its own. It reports Busy
    // instead of starting a second load.
    EXPECT_EQ(runTask(controller->jumpToQuotedMessage(11, 501)), QuoteJump::Busy);
    EXPECT_EQ(runTask(controller->loadQuotedSession(501)), false);
    EXPECT_EQ(api->history.calls(), requests);
    // Message 60 is already loaded, so it is reached in spite of the running load, and the session
    // passed along does not matter.
    EXPECT_EQ(runTask(controller->jumpToQuotedMessage(60, 501)), QuoteJump::Reached);

    ASSERT_TRUE(api->history.answerNext(QList<ChatMessage>{chatMessage(10, 500)}));
    EXPECT_EQ(runTask(std::move(loading)), true);
    EXPECT_EQ(controller->loadingSessionId(), std::nullopt);

    api->history.queue(QList<ChatMessage>{chatMessage(11, 501)});
    // With the first load finished the jump may fetch session 501 itself, and it succeeds because
    // message 11 is on the fetched page.
    EXPECT_EQ(runTask(controller->jumpToQuotedMessage(11, 501)), QuoteJump::Reached);
    api->history.queue(ChatError::network("down"));
    EXPECT_EQ(runTask(controller->jumpToQuotedMessage(99, 499)), QuoteJump::Unreachable);
    EXPECT_EQ(controller->takeNotice(), QStringLiteral("parlo_unexpected_error"));
    // Without a session there is nothing to fetch, so a message that is not loaded cannot be
    // reached.
    EXPECT_EQ(runTask(controller->jumpToQuotedMessage(98, std::nullopt)), QuoteJump::Unreachable);
}

TEST_F(ChatControllerTest, LoadingEarlierMarksSessionsAndAFailureLeavesANotice) {
    // A full first page leaves session 502 open, so there is something earlier to ask for.
    connectWith(chatMessageRange(200, kChatHistoryPageSize, 502),
                {chatSession(501), chatSession(502, true)}, 502);
    ASSERT_TRUE(controller->hasEarlierMessages());
    api->history.queue(ChatError::network("down"));
    ASSERT_TRUE(runTask(controller->loadEarlierMessages()));
    // The loading flag has to be cleared after a failure as well, or the view would go on showing
    // a load that has ended.
    EXPECT_FALSE(controller->loadingEarlier());
    EXPECT_EQ(controller->takeNotice(), QStringLiteral("parlo_unexpected_error"));

    // The same load is tried again and now succeeds, so the failure before it did not close the
    // way back.
    api->history.queue(QList<ChatMessage>{chatMessage(150, 502)});
    auto loading = controller->loadEarlierMessages();
    ASSERT_TRUE(runTask(std::move(loading)));
    // 150 is lower than the ids from 200 upwards that were loaded first, so the older message
    // moves to the front.
    EXPECT_EQ(controller->messages().first().id, 150);
    EXPECT_EQ(controller->takeNotice(), std::nullopt);
}

TEST_F(ChatControllerTest, TheReconnectingFlagFollowsThePollerAndNotifiesOnChange) {
    connectWith({chatMessage(1)});
    QSignalSpy changed(controller.get(), &ChatController::changed);
    // One failure more than the threshold: the flag turns on at the threshold, and the extra
    // failure must not notify again.
    for (int i = 0; i < kChatReconnectFailures + 1; ++i) {
        ASSERT_TRUE(api->poll.answerNext(ChatError::network("down")));
        spinFor(1ms);
        ASSERT_TRUE(timer->fire());
    }
    EXPECT_TRUE(controller->reconnecting());
    EXPECT_EQ(changed.size(), 1) << "poll errors themselves notify nothing";
    answerPoll(chatPollAnswer(1));
    EXPECT_FALSE(controller->reconnecting());
    EXPECT_EQ(changed.size(), 3);  // the poll's session status, then the flag
}

// A plain coroutine function holds no captures. Were the capturing lambda below a coroutine
// itself, it would reach its captures through the lambda object, which may be gone by the time it
// resumes.
QCoro::Task<ChatResult<QString>> readyChatToken() { co_return QStringLiteral("t-1"); }

TEST(ChatClientOptionsFor, BuildsTheClientsOptionsFromTheConfig) {
    ChatConfig config;
    config.identity.externalId = QStringLiteral("u-9");
    config.identity.loginState = ParloLoginState::Guest;
    config.identity.name = QStringLiteral("ada");
    config.identity.email = QStringLiteral("ada@example.com");
    config.baseUrl = [] { return QStringLiteral("https://127.0.0.1:1/chat"); };
    std::optional<ChatIdentity> asked;
    // Records who the token is asked for, to show that the identity in the config is handed on to
    // the provider.
    config.tokenProvider = [&asked](ChatIdentity who) {
        asked = who;
        return readyChatToken();
    };
    config.language = QStringLiteral("zh_hans");
    const ChatClientOptions options = chatClientOptionsFor(config);
    // The API path is added to the configured base, which keeps its own /chat part.
    EXPECT_EQ(options.apiBase(), QStringLiteral("https://127.0.0.1:1/chat/api/v1/users"));
    EXPECT_EQ(options.language, QStringLiteral("zh"));
    EXPECT_EQ(options.user.sub, QStringLiteral("u-9"));
    EXPECT_EQ(options.user.loginState, ParloLoginState::Guest);
    EXPECT_EQ(options.user.email, QStringLiteral("ada@example.com"));
    // The config sets neither of the two times, so 5s and 35s are the defaults.
    EXPECT_EQ(options.defaultPollInterval, 5s);
    EXPECT_EQ(options.requestTimeout, 35s);
    const auto token = runTask(options.token());
    // The first part says that the task finished, the second that it brought a token and no error.
    // Hence the double dereference below.
    ASSERT_TRUE(token && *token);
    EXPECT_EQ(**token, QStringLiteral("t-1"));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->externalId, QStringLiteral("u-9"));
    const auto metadata = runTask(options.metadata());
    ASSERT_TRUE(metadata);
    EXPECT_EQ(*metadata, std::nullopt);
}

TEST_F(ChatControllerTest, AfterDisposeNothingIsToldAndNoPollIsArmed) {
    connectWith({chatMessage(1)});
    // At the dispose a send and a poll are both waiting, so both of their answers come too late.
    startSend(QStringLiteral("hi"));
    // Attached before the dispose, so the zero below also covers the dispose itself.
    QSignalSpy changed(controller.get(), &ChatController::changed);
    controller->disposeChatController();
    ASSERT_TRUE(api->send.answerNext(ChatError::network("down")));
    ASSERT_TRUE(api->poll.answerNext(chatPollAnswer(5, 501, {chatMessage(5)}, false)));
    finishSends();
    spinFor(5ms);
    EXPECT_EQ(changed.size(), 0);
    EXPECT_FALSE(timer->armed());
    // The failed send must not turn the status to Failed, and the poll's inactive session must not
    // end the chat: the state stays as it was at the dispose.
    EXPECT_EQ(controller->statuses().value(-1), MessageStatus::Sending);
    EXPECT_FALSE(controller->sessionEnded());
}

TEST_F(ChatControllerTest, AControllerDestroyedDuringASendIsLeftAlone) {
    connectWith({chatMessage(1)});
    startSend(QStringLiteral("hi"));
    // The task of the send lives in the fixture and outlasts the controller. When the answer
    // comes, it has to finish without touching the destroyed object.
    controller.reset();
    ASSERT_TRUE(api->send.answerNext(ChatResult<void>()));
    finishSends();
}

// Adds what the size checks need: files of a chosen size in a temporary folder, and a composer
// that records whether a file was accepted or refused.
class ChatAttachmentLimitTest : public ChatControllerTest {
protected:
    PickedFile sizedFile(const QString& name, qint64 size) {
        const QString path = dir.filePath(name);
        QFile file(path);
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns a file.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));  // sparse: no disk used
        return {path, name};
    }

    QTemporaryDir dir;
    FakeComposer composer;
};

TEST_F(ChatAttachmentLimitTest, ExactlyTheLimitPassesAndOneByteMoreIsRefused) {
    constexpr qint64 kMiB = 1024 * 1024;
    struct Case {
        const char* name;
        qint64 size;
        std::optional<AttachmentType> type;
        std::optional<AttachmentType> added;
        const char* notice;
    };
    // Images may have 10 MiB, videos 50 and other files 25, and a size equal to the limit still
    // passes. Rows without a type take it from the name: JPG counts as an image despite the
    // capitals, mov as a video, and a name without an extension as a plain file.
    const Case cases[] = {
        {"exact.png", 10 * kMiB, AttachmentType::Image, AttachmentType::Image, nullptr},
        {"over.png", 10 * kMiB + 1, AttachmentType::Image, std::nullopt, "Larger than 10MB"},
        {"clip.mp4", 30 * kMiB, AttachmentType::Video, AttachmentType::Video, nullptr},
        {"long.mp4", 50 * kMiB + 1, AttachmentType::Video, std::nullopt, "Larger than 50MB"},
        {"exact.mov", 50 * kMiB, std::nullopt, AttachmentType::Video, nullptr},
        {"photo.JPG", 10 * kMiB + 1, std::nullopt, std::nullopt, "Larger than 10MB"},
        {"report.pdf", 25 * kMiB, std::nullopt, AttachmentType::File, nullptr},
        {"noext", 25 * kMiB + 1, std::nullopt, std::nullopt, "Larger than 25MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The composer serves every row, so its lists are emptied first. A leftover entry would
        // change the counts checked below.
        composer.pending.clear();
        composer.snackBars.clear();
        const PickedFile file = sizedFile(QString::fromLatin1(c.name), c.size);
        ASSERT_TRUE(runTask(controller->addAttachmentChecked(file, &composer, c.type)));
        if (c.added) {
            ASSERT_EQ(composer.pending.size(), 1);
            EXPECT_EQ(composer.pending[0], (PendingAttachment{file, *c.added}));
            EXPECT_TRUE(composer.snackBars.isEmpty());
        } else {
            EXPECT_TRUE(composer.pending.isEmpty());
            // A refused file leaves exactly one notice, with the limit of its own type filled in.
            EXPECT_EQ(composer.snackBars, QStringList{QString::fromLatin1(c.notice)});
            EXPECT_EQ(composer.snackBarDuration, 4s);
        }
    }
}

TEST_F(ChatAttachmentLimitTest, AClosedComposerOrAMissingFileGetsNothing) {
    composer.shown = false;
    ASSERT_TRUE(runTask(controller->addAttachmentChecked(sizedFile("a.png", 10), &composer, {})));
    // 11 << 20 bytes are 11 MiB, over the image limit. With the composer closed even this refusal
    // shows nothing.
    ASSERT_TRUE(
        runTask(controller->addAttachmentChecked(sizedFile("b.png", 11 << 20), &composer, {})));
    composer.shown = true;
    // The composer is open again, but the file does not exist: it is neither added nor reported.
    ASSERT_TRUE(runTask(controller->addAttachmentChecked(
        {dir.filePath("missing.png"), "missing.png"}, &composer, {})));
    EXPECT_TRUE(composer.pending.isEmpty());
    EXPECT_TRUE(composer.snackBars.isEmpty());
}

TEST_F(ChatAttachmentLimitTest, TheMenuOpensOnlyBelowFivePendingAttachments) {
    const PickedFile picked = sizedFile("shot.png", 100);
    composer.menuAnswer = PendingAttachment{picked, AttachmentType::Image};
    // Four files are waiting, one below the limit, so the menu opens and its pick becomes the
    // fifth.
    for (int i = 0; i < 4; ++i) composer.pending.append({picked, AttachmentType::Image});
    ASSERT_TRUE(runTask(controller->pickAttachment(&composer)));
    EXPECT_EQ(composer.menusOpened, 1);
    EXPECT_EQ(composer.pending.size(), 5);

    // With five files waiting the limit is checked before the menu, so the menu count stays at 1
    // and a notice appears instead.
    ASSERT_TRUE(runTask(controller->pickAttachment(&composer)));
    EXPECT_EQ(composer.menusOpened, 1);
    EXPECT_EQ(composer.pending.size(), 5);
    EXPECT_EQ(composer.snackBars, QStringList{"At most 5 files"});

    composer.pending.clear();
    // An open menu without a pick adds nothing to the list.
    composer.menuAnswer.reset();  // closed without a pick
    ASSERT_TRUE(runTask(controller->pickAttachment(&composer)));
    EXPECT_TRUE(composer.pending.isEmpty());
}

TEST(AttachmentExtension, ReadsTheTextAfterTheLastFullStopOfThePath) {
    struct Case {
        const char* path;
        const char* extension;
        AttachmentType type;
    };
    // The whole path is searched, not just the file name. In /a/b.c/readme the last full stop is
    // in the folder, so the result is "c/readme", which matches no known type and counts as a
    // plain file. Without any full stop the extension is empty, and otherwise it is turned to
    // lower case.
    const Case cases[] = {{"/a/b/photo.JPG", "jpg", AttachmentType::Image},
                          {"/a/b.c/readme", "c/readme", AttachmentType::File},
                          {"/a/b/noext", "", AttachmentType::File},
                          {"/v/clip.webm", "webm", AttachmentType::Video}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QString extension = attachmentExtension(QString::fromLatin1(c.path));
        EXPECT_EQ(extension, QString::fromLatin1(c.extension));
        EXPECT_EQ(attachmentTypeForExtension(extension), c.type);
    }
}

}  // namespace
}  // namespace kestro::support_chat
