/*
 * Drives the chat handler of the test service directly and checks what a chat client sees once a
 * world of test data is loaded, and that spoilt chat data is refused as a whole. A small customer
 * class builds the calls and keeps the token, chat id and session id from signing in, so connectAs
 * has to come before paging, polling or sending. One test walks through a loaded world in a fixed
 * order, carrying the poll cursor from step to step. The other spoils a fresh copy of the data for
 * each case and then looks for traces of it in the chat.
 */
#include "app/core/base/json.h"
#include "tests/support/run_task.h"
#include "testservice/chat_service.h"
#include "testservice/test_service.h"
#include "testservice/test_world.h"
#include "testservice/world_areas.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslSocket>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace kestro::testservice {
namespace {

using core::Json;
using kestro::testing::spinUntil;

// A customer of the chat, talking to the service as the client does: the calls go to the
// service's handler with the direct road's address, as the HTTPS mount hands them.
class ChatCustomer {
public:
    explicit ChatCustomer(TestService& service) : service_(service) {}

    // The answer comes back unparsed, so callers can read a body that is not wrapped in "data". A
    // null body means a call without one: neither the bytes nor the JSON of the call are then set.
    ChatAnswer call(const QByteArray& method, const QString& path,
                    QList<QPair<QString, QString>> query = {}, const Json& body = nullptr) {
        ChatCall made;
        made.mount = QStringLiteral("direct");
        made.origin = service_.chatBaseUrl();
        made.method = method;
        made.path = path;
        made.query = std::move(query);
        made.headers = {{"Content-Type", "application/json"},
                        {"X-Parlo-Client-Id", "client-7"},
                        {"X-Parlo-SDK-Version", "kestro_chat/1.0.0"}};
        // The token call is made while the token is empty and so carries no Authorization header;
        // later calls do.
        if (!token_.isEmpty()) made.headers.append({"Authorization", "Bearer " + token_.toUtf8()});
        if (!body.is_null()) {
            made.body = core::dumpJson(body).toUtf8();
            made.json = body;
        }
        // The handler is given the endpoint ready-made, so it is worked out here from the end of
        // the path. Sending and history share the path ending in "/messages", so only the method
        // tells them apart: POST is Send, GET is History.
        if (path.endsWith(QLatin1String("/token")))
            made.endpoint = ChatEndpoint::Token;
        else if (path.endsWith(QLatin1String("/connect")))
            made.endpoint = ChatEndpoint::Connect;
        else if (path.endsWith(QLatin1String("/poll")))
            made.endpoint = ChatEndpoint::Poll;
        else if (path.endsWith(QLatin1String("/sessions")))
            made.endpoint = ChatEndpoint::Sessions;
        else if (method == "POST")
            made.endpoint = ChatEndpoint::Send;
        else
            made.endpoint = ChatEndpoint::History;
        return service_.chat().handle(std::move(made));
    }
    // A status of 300 or more marks the test as failed but does not stop it; a body that cannot be
    // parsed gives null.
    static Json data(const ChatAnswer& answer) {
        EXPECT_LT(answer.status, 300) << answer.body.toStdString();
        auto parsed = core::parseJson(answer.body);
        return parsed ? (*parsed)["data"] : Json(nullptr);
    }
    // Signs in to the chat as customer `sub`; the connect answer.
    Json connectAs(const QString& sub) {
        const Json login{{"token", "app-token"},
                         {"external_id", core::toStd(sub)},
                         {"login_state", "logged_in"},
                         {"platform", "macos"}};
        // Without this, a second sign-in on the same object would send the previous customer's
        // token along.
        token_.clear();
        const auto issued = core::parseJson(
            call("POST", QStringLiteral("/api/v1/client/customers/token"), {}, login).body);
        // The token stands at the top level of its answer, not under "data", which is why this
        // answer is parsed here and does not go through data().
        token_ = issued ? core::jsonString(*issued, "token") : QString();
        const Json connected = data(call("POST", QStringLiteral("/api/v1/users/connect"), {},
                                         {{"sub", core::toStd(sub)},
                                          {"login_state", "logged_in"},
                                          {"metadata", Json::object()}}));
        // Zero stands for an id missing from the answer, so a test can check for it before
        // building paths.
        chat = connected.value("chat_id", qint64(0));
        session = connected.value("session_id", qint64(0));
        return connected;
    }
    // With chat 7 and the tail "poll" this gives /api/v1/users/chats/7/poll.
    QString chatPath(const char* tail) const {
        return QStringLiteral("/api/v1/users/chats/%1/%2").arg(chat).arg(QLatin1String(tail));
    }
    // The session is a parameter so that earlier sessions can be read too. Page 1 holds the newest
    // messages, and within a page the oldest comes first.
    Json page(qint64 inSession, int number) {
        return data(call("GET", chatPath("messages"),
                         {{"session_id", QString::number(inSession)},
                          {"page", QString::number(number)},
                          {"limit", "100"}}));
    }
    // Keeps the order of the messages and drops their ids, so the histories of two customers can
    // be compared.
    static QStringList contents(const Json& messages) {
        QStringList texts;
        for (const Json& message : messages) texts << core::jsonString(message, "content");
        return texts;
    }

    // Both ids belong to the latest sign-in and are overwritten by the next; copy them first if
    // they are needed afterwards.
    qint64 chat = 0;
    qint64 session = 0;

private:
    // Only a reference, so the service has to outlive the customer.
    TestService& service_;
    QString token_;
};

class WorldChat : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can count on a started
    // service with its world loaded.
    void SetUp() override {
        ASSERT_TRUE(service.start()) << service.error().toStdString();
        QString error;
        ASSERT_TRUE(service.useWorld(&error)) << error.toStdString();
    }

    // Declared before the customer, which takes a reference to it and is destroyed first.
    TestService service;
    ChatCustomer customer{service};
};

TEST_F(WorldChat, ANewCustomerFindsPagesOfHistoryAQuoteAPictureAnEarlierSessionAndAnAgent) {
    const Json connected = customer.connectAs(QStringLiteral("1003"));
    EXPECT_EQ(connected["has_older_sessions"], true);
    // The interval comes from the world; a service without one answers 5, as the data test below
    // checks.
    EXPECT_EQ(connected["policy"]["poll_interval"], 2);
    ASSERT_NE(customer.chat, 0);
    const auto contents = &ChatCustomer::contents;
    const auto data = &ChatCustomer::data;

    // The current session fills more than one page: the newest page ends with the agent's
    // question, the older one starts the session.
    const Json newest = customer.page(customer.session, 1);
    // The session holds 110 messages: with a limit of 100, page 1 has 100 and page 2 the remaining
    // 10.
    ASSERT_EQ(newest.size(), 100u);
    EXPECT_EQ(contents(newest).last(), "Great. Is there anything else I can help with?");
    const Json older = customer.page(customer.session, 2);
    ASSERT_EQ(older.size(), 10u);
    EXPECT_EQ(contents(older).first(), "Connection check 1: the Tokyo node answers.");
    EXPECT_EQ(older.front()["created_at"], "2026-12-02T09:00:00.000Z");
    // A page past the end is a successful, empty answer, not an error.
    EXPECT_TRUE(customer.page(customer.session, 3).empty());

    // The agent's answer quotes the customer's question; the customer's picture is a PNG on
    // the service's own address.
    const Json* answer = nullptr;
    // Both pointers lead into newest, which therefore has to stay unchanged while they are used.
    // If several messages match, the last one wins.
    const Json* withPicture = nullptr;
    for (const Json& message : newest) {
        if (message.contains("reply_to")) answer = &message;
        // Reading a key of a const JSON value requires the key to exist, so this relies on every
        // message having "attachments", even when the list is empty.
        if (!message["attachments"].empty()) withPicture = &message;
    }
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ((*answer)["author_type"], "agent");
    EXPECT_EQ((*answer)["reply_to"]["content"],
              "Since this morning the Frankfurt VIP node is much slower than usual.");
    EXPECT_EQ((*answer)["reply_to_message_id"], (*answer)["reply_to"]["id"]);
    ASSERT_NE(withPicture, nullptr);
    const Json& attachment = (*withPicture)["attachments"][0];
    EXPECT_EQ(attachment["file_type"], "image");
    EXPECT_EQ(attachment["file_name"], "speed-test.png");
    const QUrl pictureUrl(core::jsonString(attachment, "file_url"));
    EXPECT_EQ(pictureUrl.host(), "127.0.0.1");
    // Declared before the reply, so that the reply is destroyed first.
    QNetworkAccessManager manager;
    QNetworkRequest request(pictureUrl);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // This replaces the default list of authorities, so the certificate has to be vouched for by
    // the test service's own one.
    tls.setCaCertificates(QSslCertificate::fromPath(TestService::caCertificatePath()));
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    ASSERT_TRUE(spinUntil([&] { return reply->isFinished(); }));
    // The format is fixed: data that is not a PNG, or a failed download, gives a null image of
    // size 0 by 0 and fails the next check.
    const QImage picture = QImage::fromData(reply->readAll(), "PNG");
    EXPECT_EQ(picture.size(), QSize(320, 200));

    // An earlier session, ended by the agent, before the current one.
    const Json sessions = data(customer.call("GET", customer.chatPath("sessions")));
    // Sessions are listed oldest first; the count is asserted before the entries are indexed.
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0]["is_active"], false);
    EXPECT_EQ(sessions[0]["ended_by_type"], "agent");
    EXPECT_EQ(sessions[1]["id"], customer.session);
    EXPECT_EQ(sessions[1]["is_active"], true);
    EXPECT_EQ(customer.page(sessions[0]["id"].get<qint64>(), 1).size(), 4u);

    // The first poll brings nothing of the history again; a sent message comes back with the
    // agent's answer at the next poll.
    const Json first = data(customer.call("GET", customer.chatPath("poll"),
                                          {{"session_id", QString::number(customer.session)}}));
    EXPECT_TRUE(first["messages"].empty());
    const qint64 cursor = first["cursor"].get<qint64>();
    // A poll without a cursor starts at the id of the newest message, so later polls bring only
    // what follows it.
    EXPECT_EQ(cursor, newest.back()["id"].get<qint64>());
    // Sent only after the cursor was taken, so the next poll holds exactly this message and its
    // answer. The nested braces become a JSON object because each inner pair starts with a string.
    data(customer.call("POST", customer.chatPath("messages"), {},
                       {{"content", "Is London free too?"}, {"client_id", "c-1"}}));
    const Json next = data(customer.call("GET", customer.chatPath("poll"),
                                         {{"after_cursor", QString::number(cursor)}}));
    ASSERT_EQ(next["messages"].size(), 2u);
    EXPECT_EQ(next["messages"][0]["client_id"], "c-1");
    EXPECT_EQ(next["messages"][1]["author_type"], "agent");
    EXPECT_TRUE(core::jsonString(next["messages"][1], "content").startsWith("Thanks, Mia"));

    // Each new customer gets the same history of their own.
    const qint64 firstChat = customer.chat;
    customer.connectAs(QStringLiteral("1001"));
    EXPECT_NE(customer.chat, firstChat);
    // Texts are compared, not ids. Equality also shows that the message sent in the first chat did
    // not leak into this one.
    EXPECT_EQ(contents(customer.page(customer.session, 1)), contents(newest));
}

TEST(WorldChatData, UnusableChatDataIsRefusedByPlaceAndChangesNothing) {
    const Json world = TestWorld::area(QStringLiteral("chat"));
    // The cases below edit entries in place; on data without them, indexing would create new ones
    // and spoil something other than intended.
    ASSERT_TRUE(world.contains("sessions"));
    struct Case {
        const char* name;
        std::function<void(Json&)> spoil;
        const char* place;
    };
    // Each case breaks one thing, so the place reported can only come from that. A missing or bad
    // field is reported at the entry holding it: without its start, the first session is named as
    // sessions[0].
    const Case cases[] = {
        {"sessions no list", [](Json& d) { d["sessions"] = "x"; }, "sessions"},
        {"no start", [](Json& d) { d["sessions"][0].erase("start"); }, "sessions[0]"},
        {"local start", [](Json& d) { d["sessions"][0]["start"] = "2026-11-03T14:00:00"; },
         "sessions[0]"},
        {"open earlier session", [](Json& d) { d["sessions"][0].erase("ended_by"); },
         "sessions[0]"},
        {"out of order", [](Json& d) { d["sessions"][1]["start"] = "2026-01-01T00:00:00Z"; },
         "sessions[1]"},
        {"unknown author", [](Json& d) { d["sessions"][0]["messages"][0]["from"] = "robot"; },
         "sessions[0].messages[0]"},
        {"empty text", [](Json& d) { d["sessions"][0]["messages"][1]["text"] = ""; },
         "sessions[0].messages[1]"},
        {"quote of nothing", [](Json& d) { d["sessions"][1]["messages"][3]["quotes"] = "missing"; },
         "sessions[1].messages[3]"},
        {"picture not png",
         [](Json& d) { d["sessions"][1]["messages"][2]["picture"]["name"] = "x.gif"; },
         "sessions[1].messages[2].picture"},
        {"picture too large",
         [](Json& d) {
             // Only one side is large: 5000 by 10 is 50,000 pixels, fewer than the 64,000 of the
             // 320 by 200 picture, so a limit on area alone would not catch it.
             d["sessions"][1]["messages"][2]["picture"]["size"] = Json::array({5000, 10});
         },
         "sessions[1].messages[2].picture"},
        {"filler without agent", [](Json& d) { d["sessions"][1]["filler"].erase("agent"); },
         "sessions[1].filler"},
        {"reply no text", [](Json& d) { d["agent_reply"] = 3; }, "agent_reply"},
        {"interval zero", [](Json& d) { d["poll_interval"] = 0; }, "poll_interval"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so the damage does not add up.
        Json spoilt = world;
        c.spoil(spoilt);
        // Not started: the calls below go straight to the handler and need no connection.
        TestService service;
        QString error;
        EXPECT_FALSE(applyChatWorld(service, spoilt, &error));
        // The colon makes the place exact: "sessions[1]: " does not match an error at
        // sessions[1].messages[3].
        EXPECT_TRUE(error.startsWith(QLatin1String(c.place) + QStringLiteral(": ")))
            << error.toStdString();
        // Nothing reached the chat: a new customer's chat is empty, polled at the service's
        // own interval, and nobody answers.
        ChatCustomer customer(service);
        const Json connected = customer.connectAs(QStringLiteral("1003"));
        EXPECT_EQ(connected["has_older_sessions"], false);
        EXPECT_EQ(connected["policy"]["poll_interval"], 5);
        EXPECT_TRUE(customer.page(customer.session, 1).empty());
        customer.call("POST", customer.chatPath("messages"), {},
                      {{"content", "hello"}, {"client_id", "c-1"}});
        // Cursor 0 asks for everything from the start, so the single message is the customer's own
        // "hello"; leftover history or an agent's answer would raise the count.
        const Json polled = ChatCustomer::data(customer.call(
            "GET", customer.chatPath("poll"), {{"after_cursor", QStringLiteral("0")}}));
        EXPECT_EQ(polled["messages"].size(), 1u);
    }
}

}  // namespace
}  // namespace kestro::testservice
