/*
 * Runs the token service against the test chat service and checks when it reuses a token, how it
 * reports refusals and malformed answers, what it sends, and what happens when no answer comes.
 * The service reads its address, client id and time through functions that capture the fixture, so
 * a test can change those members between two fetches. The count of token requests tells a cached
 * answer from a fresh one. Faults are queued before the fetch they are meant to spoil.
 */
#include "app/support_chat/chat_token_service.h"

#include "tests/app/support_chat/chat_fixture.h"

namespace kestro::support_chat {
namespace {

using chat_testing::ChatEndpoint;
using chat_testing::ChatFault;
using core::Json;
using namespace std::chrono_literals;

// A token service whose clock the test sets.
class ChatTokenTest : public chat_testing::ChatServiceTest {
protected:
    // The returned service holds functions that point back into this fixture, so it must not
    // outlive it.
    ChatTokenService clocked() {
        ChatTokenService::Sources sources{[this] { return base; }, [this] { return clientId; }, 5s,
                                          &http};
        // A default QDateTime is invalid, so the real clock runs until a test sets a time; from
        // then on time stands still until the test changes it.
        sources.now = [this] { return now.isValid() ? now : QDateTime::currentDateTime(); };
        return ChatTokenService(std::move(sources));
    }

    ChatResult<QString> fetch(ChatTokenService& service, const ChatIdentity& who) {
        return run(service.fetchChatToken(who));
    }

    QDateTime now;
    QString clientId = QStringLiteral("client-7");
};

TEST_F(ChatTokenTest, TheCacheHoldsWhileNowIsBeforeTheExpiryForTheSameExternalId) {
    ChatTokenService service = clocked();
    ASSERT_TRUE(fetch(service, identity()));
    ASSERT_TRUE(service.expiresAt());
    // Copied once, because a later fetch can replace the service's own expiry while the steps
    // below stay tied to this first one.
    const QDateTime expiry = *service.expiresAt();
    struct Step {
        const char* name;
        QDateTime now;
        QString externalId;
        int tokenRequests;  // after the step
    };
    // The counts include the opening fetch. The first step is answered from the cache and leaves
    // 1. The cache holds one identity at a time, so 2002 pushes out 1001, and going back to 1001
    // costs a third request.
    const std::vector<Step> steps = {
        {"a second before the expiry", expiry.addSecs(-1), QStringLiteral("1001"), 1},
        {"signed in as someone else", expiry.addSecs(-1), QStringLiteral("2002"), 2},
        {"back to the device id", expiry.addSecs(-1), QStringLiteral("1001"), 3},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        now = step.now;
        const auto token = fetch(service, identity(step.externalId));
        ASSERT_TRUE(token) << token.error().text().toStdString();
        EXPECT_EQ(server.chat().hits(ChatEndpoint::Token), step.tokenRequests);
        EXPECT_EQ(service.cachedExternalId(), step.externalId);
        EXPECT_EQ(service.cachedToken(), *token);
    }
    // At the expiry itself the token is no longer used.
    now = *service.expiresAt();
    ASSERT_TRUE(fetch(service, identity()));
    EXPECT_EQ(server.chat().hits(ChatEndpoint::Token), 4);
    // Nothing but the external id counts: another name or login state uses the cache.
    now = service.expiresAt()->addSecs(-1);
    // A changed name or login state alone therefore causes no request until the token expires or
    // is cleared.
    ChatIdentity renamed = identity();
    renamed.name = QStringLiteral("grace");
    renamed.loginState = ParloLoginState::Guest;
    ASSERT_TRUE(fetch(service, renamed));
    EXPECT_EQ(server.chat().hits(ChatEndpoint::Token), 4);
    // The token is still a second short of its expiry here, so the fifth request comes from the
    // clearing alone.
    service.clearChatToken();
    EXPECT_FALSE(service.cachedToken());
    ASSERT_TRUE(fetch(service, identity()));
    EXPECT_EQ(server.chat().hits(ChatEndpoint::Token), 5);
}

TEST_F(ChatTokenTest, RefusalsMapToStatusCodeAndMessageAndKeepTheOldToken) {
    ChatTokenService service = clocked();
    const auto first = fetch(service, identity());
    ASSERT_TRUE(first);
    struct Case {
        const char* name;
        ChatFault fault;
        int status;
        std::optional<QString> code;
        const char* message;
    };
    // The code X comes from the body. Where the body gives none, 403 becomes CUSTOMER_INACTIVE and
    // 502 INTERNAL_ERROR, while 404 and 201 carry no code. Without a message the text is built
    // from the status. The 201 row has a well-formed token and is still refused, so the status
    // decides before the body does.
    const std::vector<Case> cases = {
        {"403 empty", ChatFault::emptyBody(403), 403, QStringLiteral("CUSTOMER_INACTIVE"),
         "Failed to fetch parlo token: 403"},
        {"401", ChatFault::unauthorized(), 401, QStringLiteral("UNAUTHORIZED"), "token rejected"},
        {"502 without code", ChatFault::withAnswer(502, R"({"message":"gateway"})"), 502,
         QStringLiteral("INTERNAL_ERROR"), "gateway"},
        {"404 with code", ChatFault::withAnswer(404, R"({"code":"X","message":"M"})"), 404,
         QStringLiteral("X"), "M"},
        {"404 not JSON", ChatFault::plainText(404, "nothing here"), 404, std::nullopt,
         "Failed to fetch parlo token: 404"},
        {"201 is no success",
         ChatFault::withAnswer(201, R"({"token":"t","expires_at":"2099-01-01T00:00:00Z"})"), 201,
         std::nullopt, "Failed to fetch parlo token: 201"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.chat().addFault(ChatEndpoint::Token, c.fault);
        // Another external id than the cached 1001, so the cache cannot answer and the request
        // meets the fault.
        const auto refused = fetch(service, identity(QStringLiteral("2002")));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, ChatErrorKind::Http);
        EXPECT_EQ(refused.error().status, c.status);
        EXPECT_EQ(refused.error().code, c.code);
        EXPECT_EQ(refused.error().message, QString::fromUtf8(c.message));
        // Token and external id must stay a pair: if a refusal changed only the id, 2002 would
        // later be handed the token of 1001.
        EXPECT_EQ(service.cachedToken(), *first);
        EXPECT_EQ(service.cachedExternalId(), QStringLiteral("1001"));
    }
    const int requests = server.chat().hits(ChatEndpoint::Token);
    EXPECT_EQ(fetch(service, identity()).value(), *first);  // still cached
    EXPECT_EQ(server.chat().hits(ChatEndpoint::Token), requests);
}

TEST_F(ChatTokenTest, AMalformedAnswerFailsAndStoresNothing) {
    ChatTokenService service = clocked();
    struct Case {
        const char* name;
        QByteArray body;
        ChatErrorKind kind;
    };
    // Format stands for text that cannot be read, as JSON or as a date; Type for JSON that was
    // read but has the wrong shape. A missing expiry is thus Type, and "tomorrow" is Format.
    const std::vector<Case> cases = {
        {"not JSON", "<html>", ChatErrorKind::Format},
        {"a list", "[]", ChatErrorKind::Type},
        {"token a number", R"({"token":5,"expires_at":"2099-01-01T00:00:00Z"})",
         ChatErrorKind::Type},
        {"no expiry", R"({"token":"t"})", ChatErrorKind::Type},
        {"expiry no date", R"({"token":"t","expires_at":"tomorrow"})", ChatErrorKind::Format},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.chat().addFault(ChatEndpoint::Token, ChatFault::withAnswer(200, c.body));
        // The same identity each time: had an earlier case stored its token, this fetch would
        // succeed from the cache and the test would stop.
        const auto token = fetch(service, identity());
        ASSERT_FALSE(token);
        EXPECT_EQ(token.error().kind, c.kind);
        EXPECT_FALSE(service.cachedToken());
    }
}

TEST_F(ChatTokenTest, TheRequestLeavesOutEmptyMembersAndReadsUtf8) {
    ChatTokenService service = clocked();
    // Cleared after the service was built, which still counts because the id is read through a
    // function.
    clientId.clear();
    ChatIdentity anonymous = identity(QStringLiteral("device-1"));
    anonymous.name.clear();
    anonymous.brand.clear();
    anonymous.loginState = ParloLoginState::LoggedOut;
    server.chat().addFault(
        ChatEndpoint::Token,
        ChatFault::withAnswer(200, R"({"token":"tök-1","expires_at":"2099-01-01T00:00:00Z"})"));
    const auto token = fetch(service, anonymous);
    ASSERT_TRUE(token) << token.error().text().toStdString();
    EXPECT_EQ(*token, QStringLiteral("tök-1"));

    const auto call = server.chat().callsTo(ChatEndpoint::Token).front();
    // The whole object is compared, so an empty name or brand sent as "" would fail just as a
    // wrong value would.
    EXPECT_EQ(*call.json, (Json{{"token", "app-token"},
                                {"external_id", "device-1"},
                                {"login_state", "logged_out"},
                                {"device", "device-1"},
                                {"platform", "macos"}}));
    // Unlike the empty body members, the empty client id is still sent; the flag tells an empty
    // header from an absent one.
    bool sawClientId = false;
    for (const auto& [name, value] : call.headers) {
        if (name == "X-Parlo-Client-Id") {
            sawClientId = true;
            EXPECT_TRUE(value.isEmpty());
        }
    }
    EXPECT_TRUE(sawClientId);
    // The service checks the order of the headers and members: a real token comes back.
    ASSERT_TRUE(fetch(service, identity()));
    EXPECT_EQ(service.cachedToken(), QStringLiteral("chat-token-1"));
}

TEST_F(ChatTokenTest, NoAnswerWithinTheLimitIsANetworkError) {
    // The limit of 1 s must stay below the 4 s delay of the answer; the 5 s of clocked() would let
    // the answer arrive in time.
    ChatTokenService::Sources sources{[this] { return base; }, [] { return QString(); }, 1s, &http};
    ChatTokenService service(std::move(sources));
    server.chat().addFault(ChatEndpoint::Token, ChatFault::delayed(4s));
    const auto token = fetch(service, identity());
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().text(), QStringLiteral("NetworkException: Request timed out"));

    // The same service follows the new address at its next fetch, and the timeout left no token
    // that could answer instead.
    base = QStringLiteral("https://127.0.0.1:%1").arg(testservice::TunnelServer::refusedPort());
    const auto refused = fetch(service, identity());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ChatErrorKind::Network);
    EXPECT_FALSE(refused.error().message.isEmpty());
}

}  // namespace
}  // namespace kestro::support_chat
