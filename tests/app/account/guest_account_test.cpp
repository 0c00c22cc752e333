/*
 * Checks how a guest account is read from a reply, requested from the service and installed in the
 * user model. The first two tests feed JSON straight into guestAccountFromReply, one with a full
 * reply and one with a damaged entry per case. The others send real requests to the test service,
 * whose guest state lets a test preset a refusal or leave out the traffic and then inspect the
 * bodies and tokens. The tunnel values in those requests come from a hook that the fixture answers
 * out of its own member.
 */
#include "app/account/guest_account.h"

#include "app/account/guest_account_reply.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/device_facts.h"
#include "app/service/api_result.h"
#include "tests/app/account/account_service_fixture.h"
#include "tests/support/run_task.h"

namespace kestro::account {
namespace {

using core::Json;
using testing::runTask;

// A complete reply whose values need converting: the uid is a number, the flow a text, the dates
// name no time zone, and the roles carry blanks and a trailing comma.
Json fullGuestReply() {
    return Json{{"status", "ok"},
                {"guest",
                 {{"token",
                   {{"token", "gt-1"},
                    {"app", "kestro"},
                    {"uid", 3001},
                    {"created", "2026-03-01 08:00:00"},
                    {"roles", " guest , trial ,"}}},
                  {"access",
                   {{"oid", "plan-9"},
                    {"type", "free_signup"},
                    {"end", "2026-03-02 08:00:00"},
                    {"flow", "1048576"}}}}}};
}

TEST(GuestAccountFromReply, ReadsTheGuestFields) {
    const Json reply = fullGuestReply();
    const UserAccount account = guestAccountFromReply(reply);
    EXPECT_EQ(account.data, reply);
    EXPECT_EQ(account.token, QStringLiteral("gt-1"));
    EXPECT_EQ(account.app, QStringLiteral("kestro"));
    EXPECT_EQ(account.uid, QStringLiteral("3001"));  // numbers are taken as their text
    EXPECT_EQ(account.oid, QStringLiteral("plan-9"));
    EXPECT_EQ(account.type, QStringLiteral("free_signup"));
    EXPECT_EQ(account.flow, 1048576.0);
    ASSERT_TRUE(account.endTime);
    // "2026-03-02 08:00:00" has to be read as UTC, so the local zone of the machine cannot shift
    // the end of the plan.
    EXPECT_EQ(account.endTime->toUTC(), QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC));
    ASSERT_TRUE(account.init);
    EXPECT_EQ(account.init->toUTC(), QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC));
    // Split at its commas, " guest , trial ," gives three pieces: two names to trim and an empty
    // one that must not become a role.
    EXPECT_EQ(account.roles, (QSet<QString>{QStringLiteral("guest"), QStringLiteral("trial")}));
    // A guest has no name, contacts or devices.
    EXPECT_FALSE(account.name);
    EXPECT_FALSE(account.email);
    EXPECT_FALSE(account.deviceCount);
    EXPECT_TRUE(account.tokens.empty());
}

TEST(GuestAccountFromReply, MissingFieldsTakeTheirGuestDefaults) {
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        std::function<void(const UserAccount&)> check;
    };
    // A missing or unreadable flow has to become 0.0 rather than an absent value, and a missing
    // type becomes "free". An unreadable end or a null uid leaves its field absent.
    const std::vector<Case> cases = {
        {"no flow: no traffic, not unlimited", [](Json& r) { r["guest"]["access"].erase("flow"); },
         [](const UserAccount& a) { EXPECT_EQ(a.flow, 0.0); }},
        {"a flow that is no number", [](Json& r) { r["guest"]["access"]["flow"] = "lots"; },
         [](const UserAccount& a) { EXPECT_EQ(a.flow, 0.0); }},
        {"a flow as a number", [](Json& r) { r["guest"]["access"]["flow"] = 2048; },
         [](const UserAccount& a) { EXPECT_EQ(a.flow, 2048.0); }},
        {"no type", [](Json& r) { r["guest"]["access"].erase("type"); },
         [](const UserAccount& a) { EXPECT_EQ(a.type, QStringLiteral("free")); }},
        {"no token map", [](Json& r) { r["guest"].erase("token"); },
         [](const UserAccount& a) {
             // The token is a plain string and turns empty, while app, uid and init are optionals
             // and turn absent.
             EXPECT_TRUE(a.token.isEmpty());
             EXPECT_FALSE(a.app);
             EXPECT_FALSE(a.uid);
             EXPECT_FALSE(a.init);
             EXPECT_TRUE(a.roles.isEmpty());
             EXPECT_EQ(a.oid, QStringLiteral("plan-9"));  // the access map still counts
         }},
        {"the guest entry is a text", [](Json& r) { r["guest"] = "gt-1"; },
         [](const UserAccount& a) {
             // An entry of the wrong JSON kind must not throw: token, type and flow take the same
             // defaults as when their maps lack them.
             EXPECT_TRUE(a.token.isEmpty());
             EXPECT_EQ(a.type, QStringLiteral("free"));
             EXPECT_EQ(a.flow, 0.0);
         }},
        {"an unreadable end", [](Json& r) { r["guest"]["access"]["end"] = "soon"; },
         [](const UserAccount& a) { EXPECT_FALSE(a.endTime); }},
        {"null values", [](Json& r) { r["guest"]["token"]["uid"] = nullptr; },
         [](const UserAccount& a) { EXPECT_FALSE(a.uid); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case edits a fresh full reply, so the changes do not add up from case to case.
        Json reply = fullGuestReply();
        c.change(reply);
        c.check(guestAccountFromReply(reply));
    }
}

// The message of the guest request's failure; none when it succeeded.
QCoro::Task<std::optional<QString>> refusalOf(service::ApiClient& client) {
    std::optional<QString> message;
    try {
        auto fetch = fetchGuestAccount(client);
        // A failed request throws here, at the co_await. Only an ApiException becomes a message;
        // another exception passes on to whoever awaits this task.
        const UserAccount account = co_await fetch;
        Q_UNUSED(account);
    } catch (const service::ApiException& error) {
        message = error.message();
    }
    co_return message;
}

// The guest request against the test service, with the tunnel values the hook hands over.
class GuestRequestTest : public AccountServiceTest {
protected:
    void SetUp() override {
        AccountServiceTest::SetUp();
        core::deviceName.set(QStringLiteral("Ada's Desk"));
        core::deviceModelId.set(QStringLiteral("Desk1,2"));
        core::deviceModelName.set(QStringLiteral("Desk Pro"));
        core::deviceId.set(QStringLiteral("guest-device"));
        // Reads tunnel_ at the time of the call, so a test can change the values between two
        // requests, and counts how often they are asked for.
        accountHooks().tunnelProperties = [this]() -> QCoro::Task<TunnelProperties> {
            ++propertyReads_;
            TunnelProperties values = tunnel_;  // a member given to co_return would be moved
            co_return values;
        };
    }

    TunnelProperties tunnel_{QStringLiteral("sv-7"), QStringLiteral("core-sign-7")};
    int propertyReads_ = 0;
};

TEST_F(GuestRequestTest, SendsTheTunnelValuesAndDeviceWithoutTheAppSignature) {
    const auto account = runTask(fetchGuestAccount(client()));
    ASSERT_TRUE(account);
    EXPECT_EQ(propertyReads_, 1);
    ASSERT_EQ(service_.guests().requests.size(), 1u);
    const Json& body = service_.guests().requests.front();
    // The empty default turns a missing key into a failed comparison instead of an exception.
    EXPECT_EQ(body.value("security_version", ""), "sv-7");
    EXPECT_EQ(body.value("sign", ""), "core-sign-7");
    EXPECT_EQ(body.value("device_name", ""), "Ada's Desk");
    EXPECT_EQ(body.value("device_brand", ""), "apple");
    EXPECT_EQ(body.value("device_model", ""), "Desk1,2");  // the identifier, not the name
    EXPECT_FALSE(body.contains("timestamp"));              // the app's signature is off
    EXPECT_EQ(body.value("device", ""), "guest-device");   // the common parameters are there
    EXPECT_EQ(account->token, service_.guests().tokens.front());
    EXPECT_EQ(account->type, QStringLiteral("free"));
    EXPECT_GT(account->flow.value_or(0), 0.0);
}

TEST_F(GuestRequestTest, RefusalsCarryTheServerReason) {
    for (const char* reason : {"over limit guest", "not found pid", "invalid client ip"}) {
        service_.guests().refusal = QLatin1String(reason);
        const auto message = runTask(refusalOf(client()));
        ASSERT_TRUE(message);
        EXPECT_EQ(*message, QString::fromLatin1(reason));
    }
    // Without the tunnel's values the servers refuse the request.
    service_.guests().refusal.clear();
    // With the preset refusal cleared, the service judges the request itself, so "invalid request"
    // comes from the two empty tunnel values. The last check covers the whole test: none of its
    // four requests may have produced a token.
    tunnel_ = {};
    const auto message = runTask(refusalOf(client()));
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, QStringLiteral("invalid request"));
    EXPECT_TRUE(service_.guests().tokens.empty());
}

TEST_F(GuestRequestTest, AnArrivedGuestIsInstalledStoredAndAnnounced) {
    int notified = 0;
    QObject::connect(model_.get(), &UserModel::changed, [&notified] { ++notified; });
    std::optional<UserAccount> given;
    int failures = 0;
    ASSERT_TRUE(runTask(model_->requestGuestAccount(
        [&failures](const service::ApiException&) { ++failures; },
        [&](const UserAccount& account) {
            given = account;
            EXPECT_EQ(notified, 0);  // the success callback runs before the listeners
        })));
    EXPECT_EQ(failures, 0);
    ASSERT_TRUE(given);
    EXPECT_EQ(notified, 1);
    ASSERT_TRUE(model_->user());
    EXPECT_EQ(model_->user()->token, service_.guests().tokens.front());
    EXPECT_FALSE(model_->isLoggedInAndValid());  // a guest has no name
    EXPECT_EQ(model_->userSegment(), QStringLiteral("guest"));
    // The guest is kept in the secure store under "user", the same entry that deleting an account
    // removes.
    const auto stored = storedEntry(QStringLiteral("user"));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->contains(service_.guests().tokens.front()));
}

TEST_F(GuestRequestTest, AFailureKeepsTheRecordAndDoesNotNotify) {
    // The record is installed before the listener is connected, so its own change is not counted.
    // Its token "tk" has to be still there at the end.
    model_->setUser(validUser());
    service_.guests().refusal = QStringLiteral("record not found");
    int notified = 0;
    QObject::connect(model_.get(), &UserModel::changed, [&notified] { ++notified; });
    std::optional<QString> message;
    bool succeeded = false;
    ASSERT_TRUE(runTask(model_->requestGuestAccount(
        [&message](const service::ApiException& error) { message = error.message(); },
        [&succeeded](const UserAccount&) { succeeded = true; })));
    EXPECT_EQ(message, QStringLiteral("record not found"));
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(notified, 0);
    ASSERT_TRUE(model_->user());
    EXPECT_EQ(model_->user()->token, QStringLiteral("tk"));
}

TEST_F(GuestRequestTest, AGuestWithoutTrafficReadsNothingLeft) {
    service_.guests().withFlow = false;
    // Both callbacks may be null. The reply has no flow, which is read as 0.0, and that makes the
    // remaining traffic "0 B".
    ASSERT_TRUE(runTask(model_->requestGuestAccount(nullptr, nullptr)));
    ASSERT_TRUE(model_->user());
    EXPECT_EQ(connection::remainingTrafficText(model_.get()), QStringLiteral("0 B"));
}

}  // namespace
}  // namespace kestro::account
