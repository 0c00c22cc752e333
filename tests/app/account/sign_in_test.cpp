/*
 * Tests signing in, removing devices, signing out and applying plan updates, from request bodies
 * and reply reading up to whole operations against the test service. Each operation takes
 * callbacks for success, error or being dropped, and the fixture records them in an Outcome.
 * Sign-in and device removal are guarded by the client's "user_status" mark: they are dropped
 * while it is set, and it must be clear again when they end. Signing out goes ahead regardless of
 * the mark and may reach the server later than it ends locally.
 */
#include "app/account/sign_in.h"

#include "app/account/account_timings.h"
#include "app/account/device_removal.h"
#include "app/account/sign_in_calls.h"
#include "app/account/sign_in_reply.h"
#include "app/core/base/device_facts.h"
#include "app/core/config/translator.h"
#include "tests/app/account/account_service_fixture.h"

#include <QSignalSpy>

namespace kestro::account {
namespace {

using core::Json;
using testing::runTask;
using testing::spinUntil;
using namespace std::chrono_literals;

const QString kSignInPath = QStringLiteral("/api/v3/user/signin");
const QString kLimitPath = QStringLiteral("/api/v3/user/check-device-limit");
const QString kDeletePath = QStringLiteral("/api/v3/user/token/delete");
const QString kPassword = testservice::AccountStore::kSamplePassword;

// Returns the keys in the object's own order, because the bodies are checked for order too.
QStringList keysOf(const Json& object) {
    QStringList keys;
    for (const auto& [key, value] : object.items()) keys << QString::fromStdString(key);
    return keys;
}

TEST(SignInBody, CarriesWhatEachWayInNeedsInTheServersOrder) {
    core::ExecutionContext context(QStringLiteral("sign-in-body"));
    core::ExecutionContext::Scope scope(context);
    core::deviceName.set(QStringLiteral("Ada's Mac"));
    core::deviceModelName.set(QStringLiteral("MacBook Pro"));
    // These follow the fields of each sign-in body, with the model first, unlike in the bodies of
    // the QR calls.
    const QStringList facts = {"device_model", "device_name", "device_os_version"};
    struct Case {
        const char* name;
        SignInRequest request;
        QStringList keys;
        Json expected;  // the values checked
    };
    // The request values are name, password, QR token and the id of a device to remove. A phone
    // number is sent as digits, so "+86 138 0013 8000" becomes "8613800138000" and the typed form
    // goes along as original_username. The e-mail address is sent as typed and needs no such
    // field. An empty QR token or id counts as not given and leaves no key.
    const Case cases[] = {
        {"QR",
         {std::nullopt, std::nullopt, QStringLiteral("qr-1"), QStringLiteral("77")},
         QStringList{"login_method", "qr_token", "tid"} + facts,
         {{"login_method", "qr"}, {"qr_token", "qr-1"}, {"tid", "77"}}},
        {"phone",
         {QStringLiteral("+86 138 0013 8000"), kPassword, std::nullopt, std::nullopt},
         QStringList{"name", "password", "type", "original_username"} + facts,
         {{"name", "8613800138000"},
          {"type", "phone"},
          {"original_username", "+86 138 0013 8000"}}},
        {"e-mail typed as sent",
         {QStringLiteral("ada@example.com"), kPassword, std::nullopt, std::nullopt},
         QStringList{"name", "password", "type"} + facts,
         {{"name", "ada@example.com"}, {"type", "email"}}},
        {"empty tid",
         {QStringLiteral("ada_lovelace"), kPassword, QString(), QString()},
         QStringList{"name", "password", "type"} + facts,
         {{"type", "username"}, {"device_name", "Ada's Mac"}, {"device_model", "MacBook Pro"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json body = signInBody(c.request);
        // The whole list is compared, so an extra field fails the case as much as a missing one.
        EXPECT_EQ(keysOf(body), c.keys);
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(body[key], value) << key;
    }
    // The device limit check keeps the name fields but sends no device facts. Bare digits still
    // count as a phone number and bring original_username with them.
    const Json limit = deviceLimitBody(signInAccountOf(QStringLiteral("13800138000")), kPassword);
    EXPECT_EQ(keysOf(limit), (QStringList{"name", "password", "type", "original_username"}));
}

TEST(SignInReasonKeys, MostSpecificFirstAndQrReasonsOnlyWhereTheyApply) {
    using Call = SignInCall;
    // The fallback shared by the reasons about the account itself, running from the most specific
    // text to the general one.
    const QStringList credential = {"user_account_login_credential_invalid",
                                    "email_login_credential_invalid", "login_credential_invalid"};
    struct Case {
        const char* reason;
        Call call;
        // Unset means that the reason has no row for this call, which differs from a row with its
        // own keys.
        std::optional<QStringList> keys;
    };
    // The call decides whether a QR reason applies. An expired code is known to both kinds of
    // sign-in but not to the device limit check, and "invalid token" is known to the QR sign-in
    // alone. A reached device limit gets its single key without the credential fallback, since the
    // password was not the problem. Matching depends on case, so "Not Found" has no row.
    const Case cases[] = {
        {"suspicious activity", Call::PasswordSignIn,
         QStringList{"login_account_suspicious_activity", "email_suspicious_activity",
                     "account_suspicious_activity"} +
             credential},
        {"not active user", Call::DeviceLimitCheck,
         QStringList{"login_account_inactive", "email_inactive", "account_inactive"} + credential},
        {"not found", Call::PasswordSignIn, credential},
        {"not found email", Call::DeviceLimitCheck, credential},
        {"invalid user or password", Call::PasswordSignIn, credential},
        {"invalid link", Call::DeviceLimitCheck, QStringList{"device_limit_reached"}},
        {"expired qr token", Call::QrSignIn, QStringList{"qr_expired"}},
        {"expired qr token", Call::PasswordSignIn, QStringList{"qr_expired"}},
        {"expired qr token", Call::DeviceLimitCheck, std::nullopt},
        {"unconfirmed qr token", Call::QrSignIn, QStringList{"qr_unconfirmed"}},
        {"invalid token", Call::QrSignIn, QStringList{"qr_invalid_token"}},
        {"invalid token", Call::PasswordSignIn, std::nullopt},
        {"Not Found", Call::PasswordSignIn, std::nullopt},
        {"banned", Call::PasswordSignIn, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(signInReasonKeys(QString::fromLatin1(c.reason), QStringLiteral("email"), c.call),
                  c.keys);
    }
    // A reason without a row is shown as it is; no reason, no text.
    EXPECT_EQ(signInReasonText(QStringLiteral("banned"), QStringLiteral("email"), Call::QrSignIn),
              QStringLiteral("banned"));
    EXPECT_EQ(signInReasonText(QString(), QStringLiteral("email"), Call::QrSignIn), QString());
    // QStringList::value gives an empty text past the end, so a list that became too short fails
    // the comparison instead of reading out of range.
    EXPECT_EQ(requiredFieldsKeys(QStringLiteral("phone")).value(3),
              QStringLiteral("phone_login_required_fields"));
}

TEST(SignInReply, ReadsFailuresRefusalsAndDeviceLists) {
    // An error member at the top means that the request failed. This is kept apart from a refusal,
    // where the server did answer but said no.
    const Json failed{{"error", {{"code", 500}, {"message", "down"}}}};
    EXPECT_EQ(readSignInReply(failed).kind, SignInReply::Kind::Failed);
    EXPECT_EQ(readSignInReply(failed).error["message"], "down");
    // The list mixes maps with a number and a text, so that four entries come down to two usable
    // devices.
    const Json limit = Json::parse(
        R"({"data": {"status": "fail", "reason": "invalid link", "tokens": [{"id": 3}, 7, "x", {"id": 4}]}})");
    const SignInReply refused = readSignInReply(limit);
    EXPECT_EQ(refused.kind, SignInReply::Kind::Refused);
    EXPECT_EQ(refused.reason, QStringLiteral("invalid link"));
    EXPECT_EQ(refused.tokens.size(), 2u);  // the maps only
    // Data of the wrong kind counts as a refusal. An answer is accepted when its data is a map
    // with status "ok".
    EXPECT_EQ(readSignInReply(Json::parse(R"({"data": "text"})")).kind, SignInReply::Kind::Refused);
    EXPECT_EQ(readSignInReply(Json::array()).kind, SignInReply::Kind::Refused);
    EXPECT_EQ(readSignInReply(Json::parse(R"({"data": {"status": "ok"}})")).kind,
              SignInReply::Kind::Accepted);

    // The id arrives as a number and is kept as text, the form in which it is later sent back to
    // remove the device.
    const DeviceRow row = readDeviceRow(Json::parse(
        R"({"id": 12, "device": "d", "device_name": "", "platform": ["x"], "last_used": "1999-12-31 23:00:00"})"));
    EXPECT_EQ(row.tokenId, QStringLiteral("12"));
    EXPECT_FALSE(row.name);      // empty counts as missing
    EXPECT_FALSE(row.platform);  // a list is no text
    ASSERT_TRUE(row.lastUsed);
    // The time has to be taken as UTC. Read as local time five hours behind UTC, 23:00 on 31
    // December would become 04:00 on 1 January 2000.
    EXPECT_EQ(row.lastUsed->toUTC().date().year(), 1999);
    EXPECT_FALSE(readDeviceRow(Json::parse(R"({"last_used": "soon"})")).lastUsed);
}

// Takes the account by value, so the coroutine owns its copy for as long as it runs.
QCoro::Task<UserAccount> planAnswer(UserAccount account) { co_return account; }

QCoro::Task<UserAccount> planRefusal() {
    throw service::ApiException(std::nullopt, QStringLiteral("plan refused"), std::nullopt);
    // Not reached, but the co_return makes this a coroutine. The exception is therefore kept in
    // the task and appears when the task is awaited, not when the function is called.
    co_return UserAccount{};
}

// The sign-in calls and the user model's operations against the test service.
class SignInTest : public AccountServiceTest {
protected:
    void SetUp() override {
        AccountServiceTest::SetUp();
        // The service lists devices by this id, and a test below looks for it in the list after
        // signing in.
        core::deviceId.set(QStringLiteral("this-device"));
    }

    struct Outcome {
        std::optional<UserAccount> success;
        std::optional<QString> error;
        bool dropped = false;
        // Counts which kinds of callback ran, not how often. A result of 1 means that the
        // operation ended in one way and not, say, in both an error and a drop.
        [[nodiscard]] int callbacks() const {
            return int(success.has_value()) + int(error.has_value()) + int(dropped);
        }
    };
    // The callbacks keep a reference to the outcome, so it must outlive the task they are given
    // to.
    AccountCallbacks record(Outcome& outcome) {
        AccountCallbacks callbacks;
        callbacks.onSuccess = [&outcome](const UserAccount& user) { outcome.success = user; };
        callbacks.onError = [&outcome](const service::ApiException& e) {
            outcome.error = e.message();
        };
        callbacks.onDropped = [&outcome] { outcome.dropped = true; };
        return callbacks;
    }
    // The optional id names a device to remove in the same request, which is how an account at its
    // limit gets in.
    Outcome login(const QString& name, const QString& password,
                  std::optional<QString> tokenId = std::nullopt) {
        Outcome outcome;
        EXPECT_TRUE(runTask(loginWithPassword(*model_, name, password, tokenId, record(outcome))));
        return outcome;
    }
    // The first part is set on success and the second on error. An empty list and no list are
    // different results: the first says that the account has room.
    std::pair<std::optional<Json>, std::optional<QString>> checkLimit(const QString& name,
                                                                      const QString& password) {
        std::optional<Json> devices;
        std::optional<QString> error;
        DeviceLimitCallbacks callbacks;
        callbacks.onSuccess = [&devices](const Json& list) { devices = list; };
        callbacks.onError = [&error](const service::ApiException& e) { error = e.message(); };
        EXPECT_TRUE(runTask(runDeviceLimitCheck(*model_, name, password, std::move(callbacks))));
        return {devices, error};
    }
    static QString text(const char* key) {
        return core::Translator::instance().translate(QString::fromLatin1(key));
    }
};

TEST_F(SignInTest, PasswordSignInInstallsTheStatusOfTheNewToken) {
    // Connected before the sign-in, so that no change signal is missed.
    QSignalSpy changed(model_.get(), &UserModel::changed);
    const auto [devices, limitError] = checkLimit(QStringLiteral("tester"), kPassword);
    ASSERT_TRUE(devices) << qPrintable(limitError.value_or(QString()));
    EXPECT_TRUE(devices->empty());

    // The limit check used the account name and the sign-in uses the e-mail address; both lead to
    // the same user.
    const Outcome outcome = login(QStringLiteral("tester@example.com"), kPassword);
    ASSERT_TRUE(outcome.success) << qPrintable(outcome.error.value_or(QString()));
    EXPECT_EQ(outcome.callbacks(), 1);
    EXPECT_TRUE(model_->isLoggedInAndValid());
    EXPECT_EQ(model_->user()->uid, QStringLiteral("1001"));
    EXPECT_EQ(model_->user()->tokens.size(), 1u);
    EXPECT_EQ(model_->user()->tokens[0]["device"], "this-device");
    // Once the sign-in has ended the mark must be gone, or the next guarded operation would be
    // dropped.
    EXPECT_FALSE(inFlight());
    EXPECT_GE(changed.count(), 1);
    // The record is read back from storage to show that the new token was saved and not just held
    // in memory.
    const auto stored = core::parseJsonObject(storedEntry(QStringLiteral("user"))->toUtf8());
    ASSERT_TRUE(stored);
    EXPECT_EQ(core::fromStd((*stored)["token"].get<std::string>()), model_->user()->token);
    // The user status went out with the token the sign-in issued and the device list.
    const auto status = bodiesOf(QStringLiteral("/api/v3/user/get"));
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(core::fromStd(status.back()["token"].get<std::string>()), model_->user()->token);
    EXPECT_EQ(status.back()["devices"], true);
}

TEST_F(SignInTest, AnAccountAtItsLimitNamesItsDevicesAndAChosenOneMakesRoom) {
    const auto [devices, error] = checkLimit(QStringLiteral("crowded"), kPassword);
    // Being at the limit is a success for this check, which hands over the devices to choose from.
    // The sign-in without a choice is what gets refused.
    ASSERT_TRUE(devices) << qPrintable(error.value_or(QString()));
    ASSERT_EQ(devices->size(), 2u);
    EXPECT_EQ(login(QStringLiteral("crowded"), kPassword).error, text("device_limit_reached"));

    // The id is a JSON value, and the request wants it as text.
    const QString chosen = core::jsonText((*devices)[0]["id"]);
    const Outcome outcome = login(QStringLiteral("crowded"), kPassword, chosen);
    ASSERT_TRUE(outcome.success) << qPrintable(outcome.error.value_or(QString()));
    EXPECT_EQ(bodiesOf(kSignInPath).back()["tid"], chosen.toStdString());
    QStringList left;
    for (const auto& device : model_->user()->tokens) left << core::jsonText(device["id"]);
    EXPECT_FALSE(left.contains(chosen));
    // Two devices, less the chosen one, plus this one.
    EXPECT_EQ(left.size(), 2);
}

TEST_F(SignInTest, RefusalsAndFailuresReachTheErrorCallbackAndEndTheGuard) {
    struct Case {
        const char* name;
        QString account;
        std::optional<testservice::HttpAnswer> signInAnswer;
        QString expected;  // empty: any non-empty text
    };
    // Without a prepared answer the service judges the login itself. An "invalid token" reply to a
    // password sign-in has no row and is shown as it came, while a refusal with no reason gets the
    // general error text.
    const Case cases[] = {
        {"wrong password", QStringLiteral("tester"), std::nullopt,
         text("login_credential_invalid")},
        {"unknown account", QStringLiteral("nobody"), std::nullopt,
         text("login_credential_invalid")},
        {"invalid token of a password sign-in", QStringLiteral("tester"),
         testservice::HttpAnswer{200, R"({"data": {"status": "fail", "reason": "invalid token"}})"},
         QStringLiteral("invalid token")},
        {"no reason", QStringLiteral("tester"),
         testservice::HttpAnswer{200, R"({"data": {"status": "fail"}})"}, text("unexpected_error")},
        {"server error", QStringLiteral("tester"),
         testservice::HttpAnswer{500, R"({"message": "x"})"}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.signInAnswer) service_.queue(kSignInPath, *c.signInAnswer);
        // A prepared answer is paired with the right password, so the error can only come from
        // that answer.
        const QString password = c.signInAnswer ? kPassword : QStringLiteral("wrong-pass");
        const Outcome outcome = login(c.account, password);
        EXPECT_EQ(outcome.callbacks(), 1);
        ASSERT_TRUE(outcome.error);
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(*outcome.error, c.expected);
        }
        EXPECT_FALSE(outcome.error->isEmpty());
        // Checked in every round, since a mark left behind would make the next case end as dropped
        // instead of failed.
        EXPECT_FALSE(inFlight());
        EXPECT_FALSE(model_->user());
    }
}

TEST_F(SignInTest, LocalChecksFailBeforeAnyRequest) {
    // The number of requests is compared instead of expecting none, because setting up may already
    // have sent some.
    const int before = service_.requests().size();
    EXPECT_EQ(checkLimit(QStringLiteral("tester"), QString()).second,
              text("login_required_fields"));
    // The semicolon is what makes this name unacceptable.
    EXPECT_EQ(checkLimit(QStringLiteral("tes;ter"), kPassword).second, text("invalid_character"));
    EXPECT_EQ(login(QString(), kPassword).error, text("login_required_fields"));
    EXPECT_EQ(service_.requests().size(), before);
    // A QR sign-in needs neither: the unknown QR token is the server's to refuse.
    Outcome qr;
    ASSERT_TRUE(
        runTask(loginWithQr(*model_, QStringLiteral("unknown-qr"), std::nullopt, record(qr))));
    EXPECT_EQ(qr.error, text("qr_invalid_token"));
    EXPECT_FALSE(bodiesOf(kSignInPath).back().contains("name"));
}

TEST_F(SignInTest, ASignInWhileAUserStatusRequestRunsIsDroppedSilently) {
    // Stands in for a request started elsewhere, so no real one has to be kept open.
    service::setInFlight(client(), QStringLiteral("user_status"), true);
    const int before = service_.requests().size();
    const Outcome outcome = login(QStringLiteral("tester"), kPassword);
    EXPECT_TRUE(outcome.dropped);
    EXPECT_EQ(outcome.callbacks(), 1);
    EXPECT_EQ(service_.requests().size(), before);
    EXPECT_TRUE(inFlight());  // still the other request's
}

TEST_F(SignInTest, DeviceRemovalKeepsTheRecordWhenTheServerRefuses) {
    // The chosen device 11 makes room, which leaves 12 and this device in the list.
    ASSERT_TRUE(login(QStringLiteral("crowded"), kPassword, QStringLiteral("11")).success);
    const auto before = *model_->user();
    ASSERT_EQ(before.tokens.size(), 2u);

    // Refused: the record stays as it was.
    service_.queue(kDeletePath, {200, R"({"data": {"status": "fail", "reason": "not allowed"}})"});
    Outcome refused;
    ASSERT_TRUE(
        runTask(unbindDevice(*model_, QStringLiteral("12"), std::nullopt, record(refused))));
    EXPECT_EQ(refused.error, QStringLiteral("not allowed"));
    // The list may be shortened only after the server agrees, or the record would hide a device
    // that is still signed in.
    EXPECT_EQ(model_->user()->tokens, before.tokens);
    EXPECT_FALSE(inFlight());

    Outcome removed;
    ASSERT_TRUE(
        runTask(unbindDevice(*model_, QStringLiteral("12"), std::nullopt, record(removed))));
    ASSERT_TRUE(removed.success) << qPrintable(removed.error.value_or(QString()));
    EXPECT_EQ(model_->user()->tokens.size(), 1u);
    // One deletion, because the refused attempt did not reach the store. The size is asserted
    // before the entry is read.
    ASSERT_EQ(service_.accounts().deletions().size(), 1);
    EXPECT_EQ(service_.accounts().deletions()[0].tid, QStringLiteral("12"));

    // With the mark set again, a removal is dropped in the same way as a sign-in.
    service::setInFlight(client(), QStringLiteral("user_status"), true);
    Outcome dropped;
    ASSERT_TRUE(
        runTask(unbindDevice(*model_, QStringLiteral("12"), std::nullopt, record(dropped))));
    EXPECT_TRUE(dropped.dropped);
    EXPECT_EQ(dropped.callbacks(), 1);
}

TEST_F(SignInTest, SignOutEndsTheServerSignInEvenWhileAStatusRequestRuns) {
    ASSERT_TRUE(login(QStringLiteral("tester"), kPassword).success);
    // The id is taken before signing out, since the user is gone afterwards and the deletion has
    // to be matched to it.
    const QString tokenId = core::jsonString(model_->user()->data["token"], "id");
    ASSERT_FALSE(tokenId.isEmpty());
    vpn().connected = true;
    service::setInFlight(client(), QStringLiteral("user_status"), true);
    // The stored record cannot be deleted: the later steps run all the same.
    keychain_->failNextCalls(100);
    std::optional<bool> connectedAtDone;
    // The connection is read inside the callback, to show that the VPN was already down when
    // onDone ran and not just some time later.
    ASSERT_TRUE(runTask(logout(*model_, {.onDone = [&] { connectedAtDone = vpn().connected; }})));
    // Storage has to work again before the second sign-in, which saves its record.
    keychain_->failNextCalls(0);
    EXPECT_EQ(connectedAtDone, std::optional<bool>(false));
    EXPECT_FALSE(model_->user());
    // The sign-out task can end before the server has handled the deletion, so the test waits for
    // it to appear.
    ASSERT_TRUE(spinUntil([&] { return !service_.accounts().deletions().isEmpty(); }));
    EXPECT_EQ(service_.accounts().deletions()[0].tid, tokenId);
    EXPECT_TRUE(inFlight());  // the other request's mark is left alone

    // The server already ended a refused sign-in: nothing is sent.
    service::setInFlight(client(), QStringLiteral("user_status"), false);
    ASSERT_TRUE(login(QStringLiteral("tester"), kPassword).success);
    ASSERT_TRUE(runTask(logout(*model_, {.keepServerToken = true})));
    // The absence of a request can't be waited for, so this leaves time for a wrong one to show
    // up. The count then has to stay at one.
    testing::spinFor(100ms);
    EXPECT_EQ(service_.accounts().deletions().size(), 1);
}

TEST_F(SignInTest, AnOfflineSignOutHappensHereAtOnceAndReachesTheServerLater) {
    // Looks for a host every 20 ms, so the pauses of 100 ms below cover several rounds.
    accountTimings().offlineSignOutRecheck = 20ms;
    ASSERT_TRUE(login(QStringLiteral("tester"), kPassword).success);
    const QString tokenId = core::jsonString(model_->user()->data["token"], "id");
    ASSERT_FALSE(tokenId.isEmpty());
    // Done after the sign-in, which needs the service, and before the sign-out, which must manage
    // without it.
    service::setValidHost(false);
    bool done = false;
    ASSERT_TRUE(runTask(logout(*model_, {.onDone = [&] { done = true; }})));
    EXPECT_TRUE(done);
    EXPECT_FALSE(model_->user());
    // Signing out does not wait for the server: the stored record is gone while nobody can be told
    // yet.
    EXPECT_FALSE(storedEntry(QStringLiteral("user")));
    testing::spinFor(100ms);
    EXPECT_TRUE(service_.accounts().deletions().isEmpty());  // nobody to tell yet

    // A host is found: the server hears of the sign-out once.
    service::setValidHost(true);
    ASSERT_TRUE(spinUntil([&] { return !service_.accounts().deletions().isEmpty(); }));
    EXPECT_EQ(service_.accounts().deletions()[0].tid, tokenId);
    // Several more rounds pass here, which would reveal a deletion that is sent again after it has
    // succeeded.
    testing::spinFor(100ms);
    EXPECT_EQ(service_.accounts().deletions().size(), 1);
    // The timings are reached through a shared reference, so the defaults are put back for the
    // tests that follow.
    accountTimings() = AccountTimings{};
}

TEST_F(SignInTest, AnAdministratorsSignOutKeepsOnlyTheRoles) {
    ASSERT_TRUE(login(QStringLiteral("tester"), kPassword).success);
    auto admin = *model_->user();
    admin.roles = {QStringLiteral("admin")};
    // The role is added to the signed-in record by hand; the rest of the record is as the service
    // gave it.
    model_->setUser(admin);
    ASSERT_TRUE(runTask(logout(*model_, {.keepServerToken = true})));
    const auto stored = core::parseJsonObject(storedEntry(QStringLiteral("user"))->toUtf8());
    // Other users have no stored record after signing out. For an administrator one stays, cut
    // down to what the role needs.
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["roles"], Json::array({"admin"}));
    // The token is emptied to a text while the personal fields become null, so the two are checked
    // differently.
    EXPECT_EQ((*stored)["token"], "");
    for (const char* key : {"uid", "name", "email", "phone"})
        EXPECT_TRUE((*stored)[key].is_null()) << key;
    // A second model built from storage shows the effect of a restart: the remaining record does
    // not count as a user, yet the administrator role is still known.
    const auto restarted = restoredModel();
    EXPECT_FALSE(restarted->user());
    EXPECT_TRUE(restarted->isAdminUser());
}

TEST_F(SignInTest, APlanRequestsRecordIsInstalledAndItsFailureHandled) {
    ASSERT_TRUE(login(QStringLiteral("tester"), kPassword).success);
    // A copy of the current record, token included, which is why the sent token can be compared
    // with the model's after the update.
    auto update = *model_->user();
    update.data["reason"] = "not time";
    update.data["status"] = "fail";
    std::optional<QString> sentToken;
    std::optional<UserAccount> done;
    // The request function receives the current token and returns a task. Its account is then
    // installed in the model and handed to the last callback.
    ASSERT_TRUE(runTask(applyUserUpdate(
        *model_,
        [&](QString token) {
            sentToken = token;
            return planAnswer(update);
        },
        [&](const UserAccount& user) { done = user; })));
    EXPECT_EQ(sentToken, model_->user()->token);
    ASSERT_TRUE(done);
    EXPECT_EQ(accountDataText(*model_->user(), "reason"), QStringLiteral("not time"));

    std::optional<QString> error;
    // The success callback is left empty. The exception thrown in the task has to arrive at the
    // error callback instead of leaving applyUserUpdate.
    ASSERT_TRUE(runTask(applyUserUpdate(
        *model_, [](QString) { return planRefusal(); }, {},
        [&](const service::ApiException& e) { error = e.message(); })));
    EXPECT_EQ(error, QStringLiteral("plan refused"));
    // The failed request changes nothing: the reason installed by the first update is still there.
    EXPECT_EQ(accountDataText(*model_->user(), "reason"), QStringLiteral("not time"));
}

}  // namespace
}  // namespace kestro::account
