/*
 * Drives ChatApi against a local chat service that records its calls and can be told to fail, and
 * checks both what was sent and what the caller gets back. A test makes an api from the fixture's
 * options, connects to get a chat id where the later calls need one, and runs each coroutine to
 * its end with run. Failures come back as values with a kind, a status, a code and a text. The
 * fixture's base address and time limit feed into the options, so tests change them before they
 * call api().
 */
#include "app/support_chat/chat_api.h"

#include "tests/app/support_chat/chat_fixture.h"

#include <QTemporaryDir>

namespace kestro::support_chat {
namespace {

using chat_testing::ChatEndpoint;
using chat_testing::ChatFault;
using core::Json;
using namespace std::chrono_literals;

using ChatApiTest = chat_testing::ChatServiceTest;

// Keeps the names in the order of the recorded call and with the spelling they arrived in, so
// ordered can check their sequence.
QStringList headerNames(const testservice::ChatCall& call) {
    QStringList names;
    for (const auto& [name, value] : call.headers) names << QString::fromLatin1(name);
    return names;
}

// The names of `wanted` as they come in `names`, in their order there.
QStringList ordered(const QStringList& names, const QStringList& wanted) {
    QStringList found;
    for (const QString& name : names) {
        // Names match in any case but are stored in the wanted spelling, so the result can be
        // compared with `wanted` itself. A missing header makes the list shorter, a repeated one
        // makes it longer, and Content-Type ahead of Authorization swaps them; each of these
        // breaks the equality.
        for (const QString& w : wanted) {
            if (name.compare(w, Qt::CaseInsensitive) == 0) found << w;
        }
    }
    return found;
}

// Lists the members in the order the object holds them, which lets the tests pin the order of a
// body and not just its content.
QStringList memberNames(const Json& object) {
    QStringList names;
    for (const auto& [key, value] : object.items()) names << core::fromStd(key);
    return names;
}

TEST_F(ChatApiTest, ConnectCarriesTheStandardHeadersAndItsBodyInOrder) {
    // The temporary api lives until the end of this full expression, so it is still there while
    // run waits for the coroutine.
    const auto connected = run(api().apiConnect());
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(connected) << connected.error().text().toStdString();
    EXPECT_EQ(connected->chatId, server.chat().firstChatId());
    EXPECT_EQ(connected->policy, ChatPolicy{5s});

    ASSERT_EQ(server.chat().hits(ChatEndpoint::Token), 1);
    const auto tokenCall = server.chat().callsTo(ChatEndpoint::Token).front();
    EXPECT_EQ(tokenCall.header("X-Parlo-Client-Id"), "client-7");
    EXPECT_EQ(tokenCall.header("X-Parlo-SDK-Version"), "kestro_chat/1.0.0");
    // The token request cannot carry a bearer token, as it is the call that fetches one.
    EXPECT_FALSE(tokenCall.header("Authorization").size());
    EXPECT_EQ(memberNames(*tokenCall.json), (QStringList{"token", "external_id", "login_state",
                                                         "name", "device", "platform", "brand"}));
    EXPECT_EQ((*tokenCall.json)["platform"], "macos");

    const auto call = server.chat().callsTo(ChatEndpoint::Connect).front();
    // The mount tells by which road a call reached the service; the tests at the end expect tunnel
    // and proxy here.
    EXPECT_EQ(call.mount, QStringLiteral("direct"));
    const QStringList standard = {"Authorization", "Content-Type", "X-Parlo-SDK-Version",
                                  "Accept-Language"};
    EXPECT_EQ(ordered(headerNames(call), standard), standard);
    EXPECT_EQ(call.header("Authorization"),
              "Bearer " + server.chat().issuedTokens().front().toUtf8());
    EXPECT_EQ(call.header("Accept-Language"), "zh");
    EXPECT_EQ(call.header("Content-Type"), "application/json");
    ASSERT_TRUE(call.json);
    EXPECT_EQ(memberNames(*call.json),
              (QStringList{"sub", "login_state", "name", "email", "metadata"}));
    EXPECT_EQ((*call.json)["login_state"], "logged_in");
    EXPECT_EQ((*call.json)["metadata"], (Json{{"App", "brix"}, {"IP", "203.0.113.7"}}));
}

TEST_F(ChatApiTest, AFailingOrEmptyMetadataProviderSendsAnEmptyMap) {
    auto made = options();
    // The provider exists but yields nothing. The lambda captures nothing, so its coroutine does
    // not depend on how long the lambda object lives.
    made.metadata = []() -> QCoro::Task<std::optional<core::Json>> { co_return std::nullopt; };
    ASSERT_TRUE(run(ChatApi(made).apiConnect()));
    // Now there is no provider at all, an empty function that must not be called. Both connects
    // have to send metadata as {} and not leave the member out.
    made.metadata = {};
    ASSERT_TRUE(run(ChatApi(made).apiConnect()));
    for (const auto& call : server.chat().callsTo(ChatEndpoint::Connect))
        EXPECT_EQ((*call.json)["metadata"], Json::object());
}

TEST_F(ChatApiTest, OneUnauthorizedAnswerIsRetriedWithAFreshToken) {
    server.chat().addFault(ChatEndpoint::Connect, ChatFault::unauthorized(1));
    const auto connected = run(api().apiConnect());
    ASSERT_TRUE(connected) << connected.error().text().toStdString();
    EXPECT_EQ(server.chat().hits(ChatEndpoint::Connect), 2);
    // The 401 drops the cached token once, and the retry fetches a new one: token 1, connect
    // refused, token 2, connect accepted. That makes two hits on each endpoint and a single
    // invalidation.
    EXPECT_EQ(invalidations, 1);
    EXPECT_EQ(server.chat().hits(ChatEndpoint::Token), 2);
    const auto calls = server.chat().callsTo(ChatEndpoint::Connect);
    EXPECT_EQ(calls[1].header("Authorization"), "Bearer chat-token-2");
    EXPECT_EQ(calls[0].json, calls[1].json);  // the body is built again, the same
}

TEST_F(ChatApiTest, TwoUnauthorizedAnswersFailWithTheSecond) {
    server.chat().addFault(ChatEndpoint::Connect, ChatFault::unauthorized(2));
    const auto connected = run(api().apiConnect());
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error().kind, ChatErrorKind::Http);
    EXPECT_EQ(connected.error().status, 401);
    EXPECT_EQ(connected.error().code, QStringLiteral("UNAUTHORIZED"));
    // The service would have accepted a third attempt, since only two faults were set. Two hits
    // therefore show that the call gives up after one retry, and the second 401 does not drop the
    // token again.
    EXPECT_EQ(server.chat().hits(ChatEndpoint::Connect), 2);
    EXPECT_EQ(invalidations, 1);
}

TEST_F(ChatApiTest, ATokenFailurePassesUnchanged) {
    server.chat().addFault(ChatEndpoint::Token,
                           ChatFault::serverError(503, "INTERNAL_ERROR", "down"));
    const auto connected = run(api().apiConnect());
    ASSERT_FALSE(connected);
    // The text is that of the token endpoint's own answer, with nothing added by apiConnect, which
    // stops before it sends its request.
    EXPECT_EQ(connected.error().text(),
              QStringLiteral("HttpException(503) [INTERNAL_ERROR]: down"));
    EXPECT_EQ(server.chat().hits(ChatEndpoint::Connect), 0);
}

TEST_F(ChatApiTest, ErrorAnswersMapToTheirFailures) {
    const ChatApi chatApi = api();
    // Connecting comes before any fault is set, so the faults below meet only the calls they are
    // meant for.
    const qint64 chat = connectedChat(chatApi);
    struct Case {
        const char* name;
        ChatFault fault;
        const char* text;  // of the failure; empty: success
    };
    // An HTTP failure reads as status, code in brackets, then message. A plain-text answer has no
    // code, so null stands there, and JSON with a code but no message shows its whole body
    // instead. In the wrong-shape case the inner parse failure is wrapped in the outer one, and
    // the quoted body is already taken out of data: {"messages":[]}. The last case shows that the
    // data wrapper may be absent.
    const std::vector<Case> cases = {
        {"500 with code and details",
         ChatFault::serverError(500, "INTERNAL_ERROR", "M", Json{{"field", "x"}, {"n", 1}}),
         "HttpException(500) [INTERNAL_ERROR]: M"},
        {"plain-text 404", ChatFault::plainText(404, "Not Found here"),
         "HttpException(404) [null]: Not Found here"},
        {"a code without a message", ChatFault::withAnswer(409, R"({"code":"CHAT_BLOCKED"})"),
         R"(HttpException(409) [CHAT_BLOCKED]: {"code":"CHAT_BLOCKED"})"},
        {"empty body", ChatFault::emptyBody(), "ParseException: Empty response body"},
        {"invalid JSON", ChatFault::invalidJson(), "ParseException: Invalid JSON"},
        {"wrong shape", ChatFault::withAnswer(200, R"({"data":{"messages":[]}})"),
         "ParseException: Unexpected response shape: ParseException: Missing or malformed poll "
         "cursor: {\"messages\":[]}"},
        {"a bare answer without data",
         ChatFault::withAnswer(
             200, R"({"messages":[],"session":{"is_active":true,"session_id":1},"cursor":0})"),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One fault is added for one poll and used up by it, so a case does not affect the next.
        server.chat().addFault(ChatEndpoint::Poll, c.fault);
        const auto polled = run(chatApi.apiPoll(chat));
        if (QByteArray(c.text).isEmpty()) {
            EXPECT_TRUE(polled) << polled.error().text().toStdString();
        } else {
            ASSERT_FALSE(polled);
            EXPECT_EQ(polled.error().text(), QString::fromUtf8(c.text));
        }
    }
    // A send only checks the status: an empty 200 is fine.
    server.chat().addFault(ChatEndpoint::Send, ChatFault::emptyBody());
    EXPECT_TRUE(run(chatApi.apiSendMessage(chat, QStringLiteral("hi"), QStringLiteral("c-1"))));
    // A history answer that is a bare list is read as it is.
    server.chat().addFault(ChatEndpoint::History, ChatFault::withAnswer(200, "[]"));
    const auto history = run(chatApi.apiFetchMessages(chat, QStringLiteral("1")));
    ASSERT_TRUE(history);
    EXPECT_TRUE(history->messages.isEmpty());
}

TEST_F(ChatApiTest, QueriesAndSendBodiesAsTheServiceReadsThem) {
    const ChatApi chatApi = api();
    const qint64 chat = connectedChat(chatApi);
    ASSERT_TRUE(run(chatApi.apiSendMessage(chat, QStringLiteral("first"), QStringLiteral("c-1"))));
    // A send without text still has the content member, as null, while a missing reply id leaves
    // its member out, as the first send shows. The id 1 is that of the first message, which the
    // history below confirms through replyTo.
    ASSERT_TRUE(run(chatApi.apiSendMessage(chat, std::nullopt, QStringLiteral("c-2"), 1)));
    const auto sends = server.chat().callsTo(ChatEndpoint::Send);
    EXPECT_EQ(memberNames(*sends[0].json), (QStringList{"content", "client_id"}));
    EXPECT_EQ(*sends[1].json,
              (Json{{"content", nullptr}, {"client_id", "c-2"}, {"reply_to_message_id", 1}}));

    const auto sessions = run(chatApi.apiFetchSessions(chat));
    ASSERT_TRUE(sessions);
    ASSERT_EQ(sessions->size(), 1);
    const QString session = QString::number(sessions->front().id);
    const auto page = run(chatApi.apiFetchMessages(chat, session, 1, 100));
    ASSERT_TRUE(page) << page.error().text().toStdString();
    ASSERT_EQ(page->messages.size(), 2);
    EXPECT_EQ(page->messages.at(1).replyTo->id, page->messages.at(0).id);
    const auto history = server.chat().callsTo(ChatEndpoint::History).back();
    EXPECT_EQ(history.queryNames(), (QStringList{"session_id", "page", "limit"}));
    // Without a page and a limit the query has no such names at all, so the service's own defaults
    // apply.
    ASSERT_TRUE(run(chatApi.apiFetchMessages(chat, session)));
    EXPECT_EQ(server.chat().callsTo(ChatEndpoint::History).back().queryNames(),
              QStringList{"session_id"});

    // The cursor wins over the session: with both given only after_cursor is sent, with just a
    // session it is session_id, and with neither the query is empty.
    ASSERT_TRUE(run(chatApi.apiPoll(chat, std::nullopt, session)));
    ASSERT_TRUE(run(chatApi.apiPoll(chat, 1, session)));
    ASSERT_TRUE(run(chatApi.apiPoll(chat)));
    const auto polls = server.chat().callsTo(ChatEndpoint::Poll);
    EXPECT_EQ(polls[0].queryNames(), QStringList{"session_id"});
    EXPECT_EQ(polls[1].queryNames(), QStringList{"after_cursor"});
    EXPECT_EQ(polls[1].queryValue(QStringLiteral("after_cursor")), QStringLiteral("1"));
    EXPECT_TRUE(polls[2].query.isEmpty());

    ASSERT_TRUE(run(chatApi.apiEndSession(chat)));
    // Ending a session sends no body, not even an empty JSON object.
    EXPECT_TRUE(server.chat().callsTo(ChatEndpoint::EndSession).front().body.isEmpty());
}

TEST_F(ChatApiTest, PollsAfterTheCursorAndReportBadRowsAndSessionChanges) {
    const ChatApi chatApi = api();
    const qint64 chat = connectedChat(chatApi);
    server.chat().addAgentMessage(QStringLiteral("one"));
    server.chat().addAgentMessage(QStringLiteral("two"));
    server.chat().addBadPollRow();
    const auto first = run(chatApi.apiPoll(chat));
    ASSERT_TRUE(first) << first.error().text().toStdString();
    // One bad row does not spoil the poll: the two good messages are delivered, and the third row
    // is reported in dropped with the reason.
    EXPECT_EQ(first->messages.size(), 2);
    ASSERT_EQ(first->dropped.size(), 1);
    EXPECT_TRUE(
        first->dropped[0].startsWith(QLatin1String("ParseException: Malformed message JSON: ")));

    const qint64 session = first->session.sessionId;
    server.chat().startNewSession();
    // Polling from the first cursor skips the messages already seen, so only the session id tells
    // the caller that a new session began. The cursor may stay where it is but must not go back.
    const auto second = run(chatApi.apiPoll(chat, first->cursor));
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->messages.isEmpty());
    EXPECT_NE(second->session.sessionId, session);
    EXPECT_GE(second->cursor, first->cursor);
}

TEST_F(ChatApiTest, SpacesWithOneFileSendNoContentField) {
    const ChatApi chatApi = api();
    const qint64 chat = connectedChat(chatApi);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The quotes in the name have to survive the part's header, where the file name is itself a
    // quoted value.
    const QString path = dir.filePath(QStringLiteral("notes \"1\".txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The content imitates a line break followed by a boundary line. A body split at the wrong
    // place would cut the upload short, so the bytes are compared in full below.
    file.write("the file's bytes\r\n--not a boundary");
    // Closing writes the buffered bytes to disk before the upload opens the same path.
    file.close();

    // Text made only of spaces counts as no text. Unlike the JSON send, which keeps content as
    // null, the form leaves the field out.
    const auto sent = run(chatApi.apiSendMessageWithFiles(chat, QStringLiteral("c-9"), {path}, 4,
                                                          QStringLiteral("   ")));
    ASSERT_TRUE(sent) << sent.error().text().toStdString();
    const auto call = server.chat().callsTo(ChatEndpoint::Send).front();
    QStringList fields;
    for (const auto& part : call.form) fields << part.name;
    EXPECT_EQ(fields, (QStringList{"client_id", "reply_to_message_id", "files"}));
    EXPECT_EQ(call.form[1].data, "4");
    const auto& upload = call.form[2];
    EXPECT_EQ(upload.fileName, QStringLiteral("notes \"1\".txt"));
    // The type is the general one even for a .txt name, so it is not derived from the extension.
    EXPECT_EQ(upload.contentType, "application/octet-stream");
    EXPECT_EQ(upload.data, "the file's bytes\r\n--not a boundary");
    EXPECT_TRUE(call.header("Content-Type").startsWith("multipart/form-data; boundary="));
    EXPECT_EQ(call.header("Authorization"), "Bearer chat-token-1");
    EXPECT_EQ(call.header("Accept-Language"), "zh");
    EXPECT_EQ(call.header("X-Parlo-SDK-Version"), "kestro_chat/1.0.0");
}

TEST_F(ChatApiTest, AnUnreadableFileFailsBeforeAnythingIsSent) {
    const ChatApi chatApi = api();
    const qint64 chat = connectedChat(chatApi);
    const auto sent = run(chatApi.apiSendMessageWithFiles(
        chat, QStringLiteral("c-9"), {QStringLiteral("/nonexistent/kestro/file.png")}));
    ASSERT_FALSE(sent);
    // The File kind sets this apart from a failed upload: the path could not be read, and the
    // service saw no send.
    EXPECT_EQ(sent.error().kind, ChatErrorKind::File);
    EXPECT_EQ(server.chat().hits(ChatEndpoint::Send), 0);
}

TEST_F(ChatApiTest, AnUnauthorizedUploadIsNotRetried) {
    const ChatApi chatApi = api();
    const qint64 chat = connectedChat(chatApi);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'z'));
    file.close();
    server.chat().addFault(ChatEndpoint::Send, ChatFault::unauthorized(1));

    const auto sent = run(chatApi.apiSendMessageWithFiles(chat, QStringLiteral("c-1"), {path}));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().status, 401);
    // Unlike apiConnect, an upload takes the first 401 as final. The token is not invalidated
    // either, so the cache still holds the refused one for the next call.
    EXPECT_EQ(server.chat().hits(ChatEndpoint::Send), 1);
    EXPECT_EQ(invalidations, 0);
    EXPECT_EQ(tokens.cachedToken(), QStringLiteral("chat-token-1"));
}

TEST_F(ChatApiTest, AnAnswerPastTheLimitTimesOut) {
    // The chat is connected under the fixture's usual limit. A second api is made after the
    // change, because the shorter limit is taken up when the options are built.
    const qint64 chat = connectedChat(api());
    requestTimeout = 1s;
    const ChatApi chatApi = api();
    server.chat().addFault(ChatEndpoint::Poll, ChatFault::delayed(4s));
    const auto polled = run(chatApi.apiPoll(chat));
    ASSERT_FALSE(polled);
    EXPECT_EQ(polled.error().text(), QStringLiteral("NetworkException: Request timed out"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("b");
    file.close();
    server.chat().addFault(ChatEndpoint::Send, ChatFault::delayed(4s));
    // Sending one byte is over long before 5s and the answer is held back for 4s, so a limit of 1s
    // has to end the call.
    const ChatApi uploading = api({.uploadSend = 5s, .uploadAnswer = 1s});
    const auto sent = run(uploading.apiSendMessageWithFiles(chat, QStringLiteral("c-1"), {path}));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().text(), QStringLiteral("NetworkException: Request timed out"));
}

TEST_F(ChatApiTest, ARequestMayOutlastTheClientsOwnLimitWithinItsOwn) {
    // Declared before chatApi, whose options point to it, so it is destroyed after it.
    ChatHttpClient quick(QStringLiteral("chat.kestro.test"), 100ms);
    auto made = options();
    made.httpClient = &quick;
    made.requestTimeout = 5s;
    const ChatApi chatApi(made);
    const qint64 chat = connectedChat(chatApi);
    // The hold lies between the two limits: 600ms is past the client's 100ms but well within the
    // request's 5s. The poll succeeds only if the limit of the request replaces that of the
    // client.
    server.chat().setPollHold(600ms);  // a long poll with nothing new
    const auto polled = run(chatApi.apiPoll(chat));
    EXPECT_TRUE(polled) << polled.error().text().toStdString();
}

TEST_F(ChatApiTest, ThePollTravelsOverTheOwnTransport) {
    base = server.chatTunnelBaseUrl();
    const ChatApi chatApi = api();
    const qint64 chat = connectedChat(chatApi);
    server.chat().addAgentMessage(QStringLiteral("hello over tcp"));
    // A cursor of 0 is a real value and is sent as after_cursor, unlike a missing one, which
    // leaves the name out.
    const auto polled = run(chatApi.apiPoll(chat, 0));
    ASSERT_TRUE(polled) << polled.error().text().toStdString();
    ASSERT_EQ(polled->messages.size(), 1);
    EXPECT_EQ(polled->messages[0].content, QStringLiteral("hello over tcp"));
    // This covers the token and connect calls as well as the poll, so none of them slipped past
    // the tunnel to the direct address.
    for (const auto& call : server.chat().calls()) EXPECT_EQ(call.mount, QStringLiteral("tunnel"));
    const auto poll = server.chat().callsTo(ChatEndpoint::Poll).front();
    EXPECT_EQ(poll.queryNames(), QStringList{"after_cursor"});
    EXPECT_EQ(poll.header("Authorization"), "Bearer chat-token-1");
    const auto token = server.chat().callsTo(ChatEndpoint::Token).front();
    EXPECT_EQ(memberNames(*token.json).first(), QStringLiteral("token"));

    // No uploads on this road: it fails before anything is sent.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const auto sent = run(chatApi.apiSendMessageWithFiles(chat, QStringLiteral("c-1"), {path}));
    ASSERT_FALSE(sent);
    // The file exists and can be opened, so the failure is of the Network kind and not of the File
    // kind.
    EXPECT_EQ(sent.error().kind, ChatErrorKind::Network);
    EXPECT_EQ(server.chat().hits(ChatEndpoint::Send), 0);
}

TEST_F(ChatApiTest, TheProxyPathServesTheSameChat) {
    base = server.chatProxyBaseUrl();
    const ChatApi chatApi = api();
    const qint64 chat = connectedChat(chatApi);
    ASSERT_TRUE(
        run(chatApi.apiSendMessage(chat, QStringLiteral("via proxy"), QStringLiteral("c-3"))));
    // Token, connect and send all have to arrive by the proxy; just one call that ignored the base
    // address would show here as another mount.
    for (const auto& call : server.chat().calls()) EXPECT_EQ(call.mount, QStringLiteral("proxy"));
}

}  // namespace
}  // namespace kestro::support_chat
