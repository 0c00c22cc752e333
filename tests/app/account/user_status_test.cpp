/*
 * Runs the refresh of the account state against a local test service, from the signed request to
 * the installed and stored record. The fixture points the client at the service and signs a user
 * in; refresh() then drives one request and gathers which callbacks ran. The tests cover an
 * accepted answer, answers that arrive after the user has changed, refusals and broken answers,
 * and the forced sign-out. After a finished refresh they also look at the shared freshness marks,
 * because an in-flight mark left behind would affect later requests.
 */
#include "app/core/base/deployment_profile.h"
#include "app/service/api_result.h"
#include "app/service/freshness_marks.h"
#include "tests/app/account/account_fixture.h"
#include "testservice/api_signature.h"
#include "testservice/test_service.h"

#include <QSignalSpy>

namespace kestro::account {
namespace {

using core::Json;
using testing::runTask;
using testservice::TestService;
using namespace std::chrono_literals;

const QString kStatusPath = QStringLiteral("/api/v3/user/get");

testservice::TestServiceOptions serviceOptions() {
    testservice::TestServiceOptions options;
    // The service and the client in SetUp must use the same signing values, or the service could
    // not verify the requests.
    options.signing = testservice::testSigningValues();
    return options;
}

// The account state against the test service on 127.0.0.1.
class UserStatusTest : public AccountTest {
protected:
    void SetUp() override {
        // The service uses a certificate from its own test authority. The profile naming that
        // authority must be set before its certificates are installed, and both must precede the
        // first request.
        core::setDeploymentProfile(core::DeploymentProfile(
            Json{{"root_certificates", {TestService::caCertificatePath().toStdString()}}}));
        service::installProfileRootCertificates();
        ASSERT_TRUE(service_.start()) << qPrintable(service_.error());
        const QString host = service_.baseUrl().toString();
        service::serverApiVersion.set(QStringLiteral("3"));
        service::currentHostList() = {host};
        service::setChosenHost(host);
        service::setValidHost(true);
        client().setSigning(testservice::testSigningValues());
        model_ = restoredModel();
        // The model starts with uid 42 although the token belongs to the service's account 1001.
        // The change of uid then shows that an answer was really installed.
        auto signedIn = validUser(QStringLiteral("42"));
        signedIn.token = token_;
        model_->setUser(signedIn);
    }
    // The profile is global to the process and would otherwise reach the tests that run next.
    void TearDown() override { core::setDeploymentProfile(core::DeploymentProfile()); }

    // Optionals tell a callback that did not run from one that ran with an empty value, and the
    // counter would reveal a second call of onFinally.
    struct Outcome {
        std::optional<UserAccount> success;
        std::optional<QString> error;
        int finally = 0;
    };
    // Replaces the three callbacks and the time limit of the options passed in. The callbacks
    // refer to the local outcome, which works because runTask drives the refresh to its end before
    // this returns.
    Outcome refresh(UserStatusOptions options = {}) {
        Outcome outcome;
        options.timeLimit = 5s;
        options.onSuccess = [&](const UserAccount& account) { outcome.success = account; };
        options.onError = [&](const service::ApiException& e) { outcome.error = e.message(); };
        options.onFinally = [&] { ++outcome.finally; };
        EXPECT_TRUE(runTask(refreshUserStatus(*model_, std::move(options))));
        return outcome;
    }
    // A key without an entry reads as false, so this also holds before the first request.
    bool inFlight() { return client().freshness().inFlight.value(QStringLiteral("user_status")); }
    // The marks are spread over several tables, so the key is searched for in each of them.
    bool fetched(const QString& key) {
        const auto& marks = client().freshness().fetchedAt;
        for (const auto& table : marks) {
            if (table.contains(key)) return true;
        }
        return false;
    }

    // Members are initialised in the order of declaration and token_ asks service_ for its value,
    // so service_ has to stay above it. The model comes last and is thus destroyed before the
    // service.
    TestService service_{serviceOptions()};
    // A sign-in of the service's "tester" account on this device.
    QString token_ =
        service_.accounts().issueToken(QStringLiteral("tester"), QStringLiteral("test-device"));
    std::unique_ptr<UserModel> model_;
};

TEST_F(UserStatusTest, InstallsStoresAndMarksTheAnswer) {
    QSignalSpy changed(model_.get(), &UserModel::changed);
    UserStatusOptions options;
    options.withDevices = true;
    const auto outcome = refresh(options);
    ASSERT_TRUE(outcome.success) << qPrintable(outcome.error.value_or(QString()));
    EXPECT_EQ(outcome.finally, 1);
    EXPECT_EQ(model_->user()->uid, QStringLiteral("1001"));
    EXPECT_EQ(model_->user()->token, token_);  // completed from the request
    EXPECT_EQ(model_->user()->deviceCount, 1);
    EXPECT_EQ(model_->userSegment(), QStringLiteral("vip"));
    // Installing and storing the answer must reach observers as a single change.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(inFlight());
    EXPECT_TRUE(fetched(QStringLiteral("user_status")));
    // Asking for devices sets a mark of its own beside the general one, so that a later request
    // for devices can tell whether they were included.
    EXPECT_TRUE(fetched(QStringLiteral("user_status_device")));
    const auto stored = core::parseJsonObject(storedEntry(QStringLiteral("user"))->toUtf8());
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["uid"], "1001");

    const auto body = core::parseJson(service_.requests().back().body);
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["token"], token_.toStdString());
    EXPECT_EQ((*body)["devices"], true);

    // Fresh enough: no second request.
    options.maxAge = std::chrono::minutes(1);
    // refresh() received a copy, so options still asks for devices. The marks just set are younger
    // than the one-minute limit, and the hit count must not move.
    const int hits = service_.hits(kStatusPath);
    refresh(options);
    EXPECT_EQ(service_.hits(kStatusPath), hits);
}

TEST_F(UserStatusTest, AnAnswerForAUserWhoLeftMeanwhileIsDropped) {
    enum class Meanwhile { SignedOut, OtherUser, NewerRecord };
    for (const Meanwhile meanwhile :
         {Meanwhile::SignedOut, Meanwhile::OtherUser, Meanwhile::NewerRecord}) {
        SCOPED_TRACE(static_cast<int>(meanwhile));
        // Each round signs the same user in again, because the round before left another user,
        // another record or nobody.
        auto held = validUser(QStringLiteral("42"));
        held.token = token_;
        model_->setUser(held);
        Outcome outcome;
        UserStatusOptions options;
        options.timeLimit = 5s;
        options.onSuccess = [&](const UserAccount& account) { outcome.success = account; };
        options.onFinally = [&] { ++outcome.finally; };
        const int hits = service_.hits(kStatusPath);
        // The task is kept instead of being run to its end at once, which leaves room to change
        // the model while the refresh is pending.
        auto refreshing = refreshUserStatus(*model_, std::move(options));
        // The user leaves, or a newer record of theirs comes in, before the answer is in.
        if (meanwhile == Meanwhile::OtherUser) {
            auto other = validUser(QStringLiteral("77"));
            other.token = QStringLiteral("another-token");
            model_->setUser(other);
        } else if (meanwhile == Meanwhile::NewerRecord) {
            // Uid and token stay the same and just the oid differs. Comparing users by uid would
            // let the old answer overwrite this newer record.
            auto switched = held;
            switched.oid = QStringLiteral("switched-plan");
            model_->setUser(switched);
        } else {
            model_->setUser(std::nullopt);
        }
        ASSERT_TRUE(runTask(std::move(refreshing)));
        // The request did reach the service, so the missing success comes from dropping the answer
        // and not from skipping the call.
        EXPECT_EQ(service_.hits(kStatusPath), hits + 1);
        EXPECT_FALSE(outcome.success);
        // A dropped answer still ends the refresh properly: onFinally runs once and the in-flight
        // mark is gone.
        EXPECT_EQ(outcome.finally, 1);
        EXPECT_FALSE(inFlight());
        if (meanwhile == Meanwhile::OtherUser) {
            ASSERT_TRUE(model_->user());
            EXPECT_EQ(model_->user()->uid, QStringLiteral("77"));
        } else if (meanwhile == Meanwhile::NewerRecord) {
            ASSERT_TRUE(model_->user());
            EXPECT_EQ(model_->user()->oid, QStringLiteral("switched-plan"));
        } else {
            EXPECT_FALSE(model_->user());
        }
    }
}

TEST_F(UserStatusTest, RefusalsAndFailuresLeaveTheRecord) {
    struct Case {
        const char* name;
        testservice::HttpAnswer answer;
        // An empty text means that an error is expected but its wording is left open.
        const char* error;  // null: accepted
    };
    // A refusal with reason "not flow" is accepted, since the user is known and merely has no plan
    // left. Uid "0" is reported as an invalid token whatever the reason says. An "ok" without a
    // token map counts as a failure, and so does an answer without data.
    const Case cases[] = {
        {"plan ran out",
         {200, R"({"data": {"status": "fail", "reason": "not flow",
             "token": {"id": 2}, "user": {"uid": "42", "name": "ada"}}})"},
         nullptr},
        {"other reason",
         {200, R"({"data": {"status": "fail", "reason": "banned",
             "token": {"token": "x"}, "user": {"uid": "42", "name": "ada"}}})"},
         "banned"},
        {"no user",
         {200, R"({"data": {"status": "fail", "reason": "x",
             "user": {"uid": "0"}}})"},
         "invalid token"},
        {"ok without token map",
         {200, R"({"data": {"status": "ok",
             "user": {"uid": "42", "name": "ada"}}})"},
         ""},
        {"no data", {200, R"({"nothing": 1})"}, ""},
        {"server error", {500, R"({"reason": "down"})"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = validUser(QStringLiteral("42"));
        model_->setUser(before);
        // The queued answer takes the place of the service's own for the next request to this
        // path.
        service_.queue(kStatusPath, c.answer);
        const auto outcome = refresh();
        EXPECT_FALSE(inFlight());
        EXPECT_EQ(outcome.finally, 1);
        if (!c.error) {
            ASSERT_TRUE(outcome.success);
            EXPECT_TRUE(model_->isLoggedInAndValid());
            // The accepted answer's token map has an id but no token text, so the token from the
            // request is kept.
            EXPECT_EQ(model_->user()->token, QStringLiteral("tk"));
            EXPECT_EQ(model_->userSegment(), QStringLiteral("free_purchased"));
            continue;
        }
        EXPECT_FALSE(outcome.success);
        ASSERT_TRUE(outcome.error);
        // Looks at the first character, so the exact comparison is skipped for an empty text; the
        // check below still demands some message.
        if (*c.error) {
            EXPECT_EQ(*outcome.error, QString::fromLatin1(c.error));
        }
        EXPECT_FALSE(outcome.error->isEmpty());
        EXPECT_EQ(model_->user()->data, before.data);
    }
}

TEST_F(UserStatusTest, InvalidTokenGoesToTheForcedSignOut) {
    QStringList forced;
    accountHooks().forceLogout = [&](const QString& message) {
        forced << message;
        // Returning true tells the refresh that the sign-out was taken over, and onError stays
        // silent. In the table above no such hook is set, and the same refusal arrives at onError.
        return true;
    };
    service_.queue(kStatusPath, {200, R"({"data": {"status": "fail", "user": {"uid": "0"}}})"});
    const auto outcome = refresh();
    EXPECT_EQ(forced, QStringList{QStringLiteral("invalid token")});
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(outcome.success);
}

// With its errors hidden the refusal is neither shown nor forced, but stays readable.
TEST_F(UserStatusTest, HiddenErrorsKeepTheRefusalAsTheReason) {
    QStringList forced;
    accountHooks().forceLogout = [&](const QString& message) {
        forced << message;
        return true;
    };
    service_.queue(kStatusPath, {200, R"({"data": {"status": "fail", "user": {"uid": "0"}}})"});
    // Keeps the whole exception, since refresh() records just its message and the reason matters
    // here.
    std::optional<service::ApiException> failure;
    UserStatusOptions options;
    options.showErrors = false;
    options.onError = [&](const service::ApiException& e) { failure = e; };
    ASSERT_TRUE(runTask(refreshUserStatus(*model_, std::move(options))));
    EXPECT_TRUE(forced.isEmpty());
    ASSERT_TRUE(failure);
    // The message shown to a user differs from the internal reason, which callers can still read
    // to recognise the refusal.
    EXPECT_NE(failure->message(), QStringLiteral("invalid token"));
    EXPECT_EQ(failure->reason(), QStringLiteral("invalid token"));
}

}  // namespace
}  // namespace kestro::account
