/*
 * Checks the model that holds the signed-in account and the effects of changing it: caches, stored
 * flags, analytics, configuration values and the audience words derived from it. Tests build a
 * model through the fixture, install records with setUser and read the effects from the fixture's
 * counters and logs. What setUser does depends on whether the uid changes, so several tests
 * install the same user twice or sign out in between. Others put an entry into the keychain before
 * a model is built, because restoring reads it from there. Logout and the inbox are run through
 * the same model.
 */
#include "app/account/user_model.h"

#include "app/core/base/app_identity.h"
#include "app/core/base/app_log.h"
#include "app/core/base/language_values.h"
#include "app/core/config/config_ports.h"
#include "tests/app/account/account_fixture.h"

#include <QSignalSpy>

namespace kestro::account {
namespace {

using core::Json;
using testing::runTask;
using testing::spinUntil;
using namespace std::chrono_literals;

TEST_F(AccountTest, SignedInThenNoneChangesUidClearsCachesAndSendsNoTokenWhileConnected) {
    auto model = restoredModel();
    model->setUser(validUser());
    // The first sign-in is a change of uid from none to 42, which causes one push and one message
    // refresh. These counts are the baseline for the sign-out below.
    EXPECT_EQ(pushes_, 1);
    EXPECT_EQ(messageRefreshes_, 1);
    EXPECT_EQ(analyticsLog_->userIds.back(), QStringLiteral("42"));
    EXPECT_EQ(core::logAttributes()["uid"], "42");
    ASSERT_NE(currentUser(), nullptr);
    EXPECT_EQ(currentUser()->uid, QStringLiteral("42"));

    // Fill two caches that belong to the user, so that the sign-out has something to clear.
    model->setPointsHistory({Json{{"id", 1}}});
    model->setAgentInfo(agentInfoFromJson(Json{{"status", "approved"}}));
    // With the VPN connected the sign-out must not push again, so the count stays at 1 while the
    // messages are still refreshed.
    vpn().connected = true;
    model->setUser(std::nullopt);
    EXPECT_EQ(pushes_, 1);
    EXPECT_EQ(messageRefreshes_, 2);
    EXPECT_EQ(analyticsLog_->userIds.back(), std::nullopt);
    EXPECT_TRUE(model->pointsHistory().empty());
    EXPECT_FALSE(model->agentInfo());
    // The agent status also goes to analytics as a default value, so clearing the cache has to
    // null it there too.
    EXPECT_TRUE(analyticsLog_->defaults.back()["agent_status"].is_null());
    EXPECT_EQ(currentUser(), nullptr);
    EXPECT_EQ(model->userSegment(), QStringLiteral("anonymous"));
}

TEST_F(AccountTest, SameUidTwiceSendsNoTokenAndKeepsCaches) {
    auto model = restoredModel();
    model->setUser(validUser());
    model->setPointsHistory({Json{{"id", 1}}});
    // An equal uid is treated as an update of the same user: no push, no refresh, and the points
    // history stays.
    model->setUser(validUser());
    EXPECT_EQ(pushes_, 1);
    EXPECT_EQ(messageRefreshes_, 1);
    EXPECT_EQ(checkInRefreshes_, 1);
    EXPECT_EQ(model->pointsHistory().size(), 1u);
}

TEST_F(AccountTest, NewRecordKeepsCountersItDoesNotCarry) {
    auto model = restoredModel();
    auto first = validUser();
    first.deviceCount = 3;
    first.checkedInCount = 1;
    first.checkInLimit = 5;
    model->setUser(first);

    // This reply has no check-in fields and an empty token list, which reads as no device count.
    // The three counters must come over from the record held before.
    model->setUser(userAccountFromReply(
        Json::parse(R"({"status": "ok", "token": {"token": "tk"}, "user": {"uid": "42",
                       "name": "ada"}, "tokens": []})")));
    EXPECT_EQ(model->user()->deviceCount, 3);
    EXPECT_EQ(model->user()->checkedInCount, 1);
    EXPECT_EQ(model->user()->checkInLimit, 5);

    // Values that a record does carry win over the held ones: 3 devices become 1 and the limit of
    // 5 becomes 7.
    auto withDevices = validUser();
    withDevices.deviceCount = 1;
    withDevices.checkInLimit = 7;
    model->setUser(withDevices);
    EXPECT_EQ(model->user()->deviceCount, 1);
    EXPECT_EQ(model->user()->checkInLimit, 7);
}

TEST_F(AccountTest, SegmentsFollowValidityFlagsAndPlan) {
    auto model = restoredModel();
    struct Case {
        const char* name;
        std::function<std::optional<UserAccount>()> user;
        bool isNew;
        bool neverPurchased;
        const char* want;
    };
    // Wraps a change into a function that builds the account when it is called. The end times 500
    // ms ahead are thus taken when their case runs, not when the table is built, and cannot run
    // out during earlier cases.
    const auto with = [](auto change) {
        return [change] {
            auto account = validUser();
            change(account);
            return std::optional(account);
        };
    };
    // The rows show the precedence. Without a name, or with uid "0", the user is a guest; a new
    // user is "new" even with a valid vip plan. A refusal with reason "not flow" still counts as
    // signed in and falls to free. A plan with 500 ms left counts as ended, since less than a
    // second is taken as no time.
    const Case cases[] = {
        {"no record", [] { return std::optional<UserAccount>(); }, false, true, "anonymous"},
        {"guest without name", with([](UserAccount& a) { a.name.reset(); }), false, true, "guest"},
        {"uid 0", with([](UserAccount& a) { a.uid = QStringLiteral("0"); }), false, true, "guest"},
        {"refused", with([](UserAccount& a) { a.data["status"] = "fail"; }), false, true, "guest"},
        {"new", with([](UserAccount&) {}), true, true, "new"},
        {"vip", with([](UserAccount&) {}), false, true, "vip"},
        {"not flow, never bought", with([](UserAccount& a) {
             a.data = Json{{"status", "fail"}, {"reason", "not flow"}};
         }),
         false, true, "free"},
        {"not flow, bought", with([](UserAccount& a) {
             a.data = Json{{"status", "fail"}, {"reason", "not flow"}};
         }),
         false, false, "free_purchased"},
        {"ends in 500 ms",
         with([](UserAccount& a) { a.endTime = QDateTime::currentDateTime().addMSecs(500); }),
         false, true, "free"},
        {"ends in 500 ms, bought",
         with([](UserAccount& a) { a.endTime = QDateTime::currentDateTime().addMSecs(500); }),
         false, false, "free_purchased"},
        {"no end time", with([](UserAccount& a) { a.endTime.reset(); }), false, true, "free"},
        {"empty type", with([](UserAccount& a) { a.type.clear(); }), false, true, "free"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->setUser(c.user());
        // Both flags are set for each case because the model is shared, and after setUser because
        // taking in a record can reset the new-user flag.
        model->setIsNewUser(c.isNew);
        model->setUserNeverPurchased(c.neverPurchased);
        EXPECT_EQ(model->userSegment(), QString::fromLatin1(c.want));
    }
}

TEST_F(AccountTest, RemainingPlanTimeIsZeroUnderOneSecond) {
    auto model = restoredModel();
    EXPECT_EQ(model->remainingPlanTime(), 0ms);
    // The second argument is the time until the plan ends. A plan ending now and one that ended an
    // hour ago both give zero, not a negative time.
    model->setUser(validUser(QStringLiteral("1"), 0s));
    EXPECT_EQ(model->remainingPlanTime(), 0ms);
    model->setUser(validUser(QStringLiteral("1"), -3600s));
    EXPECT_EQ(model->remainingPlanTime(), 0ms);
    model->setUser(validUser(QStringLiteral("1"), 3600s));
    // The bound leaves 100 seconds for the time that passes between building the record and
    // asking.
    EXPECT_GT(model->remainingPlanTime(), 3500s);
}

TEST_F(AccountTest, FlagIsStoredOnlyWhenTheSegmentChanges) {
    auto model = restoredModel();
    model->setIsNewUser(true);  // nobody signed in: "anonymous" either way
    EXPECT_TRUE(model->isNewUser());
    // A write that must not happen cannot be waited for, so the test gives a stray one 50 ms to
    // show up.
    runTask(core::sleepFor(50ms));
    EXPECT_FALSE(preferences().hasPreference(QStringLiteral("isNewUser")));

    model->setIsNewUser(false);
    model->setUser(validUser());
    // Signing in may load menus too, so the count is taken after it and just the step caused by
    // the flag is compared.
    const int menusBefore = menuLoads_;
    model->setIsNewUser(true);
    EXPECT_EQ(model->userSegment(), QStringLiteral("new"));
    EXPECT_EQ(menuLoads_, menusBefore + 1);
    EXPECT_EQ(analyticsLog_->userProperties.back(),
              std::make_pair(QStringLiteral("user_type"), std::optional(QStringLiteral("new"))));
    // The preference is written in the background, so the test polls for it.
    ASSERT_TRUE(spinUntil(
        [&] { return preferences().getPreferenceBool(QStringLiteral("isNewUser")) == true; }));
    // Clearing the flag removes the preference instead of storing false.
    model->setIsNewUser(false);
    ASSERT_TRUE(
        spinUntil([&] { return !preferences().hasPreference(QStringLiteral("isNewUser")); }));

    // A later model reads the stored flag.
    ASSERT_TRUE(runTask(preferences().setPreferenceBool(QStringLiteral("userNeverPurchased"), true))
                    .value_or(false));
    // The value was written straight to the preferences, so the new model has to pick it up while
    // restoring.
    EXPECT_TRUE(restoredModel()->userNeverPurchased());
}

TEST_F(AccountTest, RestoreInstallsAStoredRecordAndNotifies) {
    auto stored = validUser();
    stored.roles = {QStringLiteral("tester")};
    // The entry must be in place before the model is built, as the fixture hands out a model that
    // has already finished restoring.
    storeEntry(QStringLiteral("user"), userAccountToJson(stored));
    auto model = restoredModel();
    ASSERT_TRUE(model->user());
    EXPECT_EQ(model->user()->uid, QStringLiteral("42"));
    EXPECT_TRUE(model->isLoggedInAndValid());
    EXPECT_TRUE(model->userHasRole(QStringLiteral("tester")));
    EXPECT_FALSE(model->isAdminUser());
    EXPECT_EQ(model->accountIdentifier(), QStringLiteral("ada"));

    // Read again on request, with a notification.
    model->setUser(std::nullopt);
    QSignalSpy changed(model.get(), &UserModel::changed);
    const auto again = runTask(model->restoreStoredUser());
    // The outer optional comes from runTask and the inner one from the restore. Setting no user
    // above left the keychain entry alone, so the record is found again.
    ASSERT_TRUE(again && *again);
    EXPECT_EQ((*again)->uid, QStringLiteral("42"));
    EXPECT_EQ(changed.count(), 1);
}

// Without "data" the stored record is not a signed-in user, yet its roles are kept apart in
// storedRoles. isAdminUser also looks there, while userHasRole asks the installed record, so the
// two answers differ. Logout of an administrator depends on this form.
TEST_F(AccountTest, RestoreOfARecordWithoutDataKeepsOnlyItsRoles) {
    storeEntry(QStringLiteral("user"),
               Json{{"uid", "42"}, {"name", "ada"}, {"token", "tk"}, {"roles", "admin"}});
    auto model = restoredModel();
    EXPECT_FALSE(model->user());
    EXPECT_EQ(model->storedRoles(), QSet<QString>{QStringLiteral("admin")});
    EXPECT_TRUE(model->isAdminUser());
    EXPECT_FALSE(model->userHasRole(QStringLiteral("admin")));
}

TEST_F(AccountTest, RestoreSurvivesDamagedOrMissingEntries) {
    for (const char* entry : {"", "not json", "[1, 2]", R"({"data": 3})"}) {
        SCOPED_TRACE(entry);
        // These texts decrypt properly and fail later: empty, no JSON, JSON that is no object, and
        // an object with a wrong "data". The model must still report itself as restored, or
        // callers waiting for that would hang.
        keychain_->setEntry(options_.keychain.accountName, QStringLiteral("user"),
                            core::encryptForStore(QString::fromLatin1(entry)));
        auto model = restoredModel();
        EXPECT_TRUE(model->isRestored());
    }
    // This entry was not encrypted, so reading it already fails at the decryption.
    keychain_->setEntry(options_.keychain.accountName, QStringLiteral("user"),
                        QStringLiteral("garbage"));
    EXPECT_FALSE(restoredModel()->user());
}

TEST_F(AccountTest, PlanIsLinkedOnceAndCarriedOverForTheSameOid) {
    int lookups = 0;
    // The hook's result has two levels. A filled optional holding a null pointer means the lookup
    // took place and found no access; an empty optional, used further down, means there was
    // nothing to look in.
    accountHooks().findPlanAccess = [&](const QString&) {
        ++lookups;
        return std::optional<std::shared_ptr<const membership::PlanAccess>>(nullptr);
    };
    auto model = restoredModel();
    auto account = validUser();
    account.oid = QStringLiteral("o1");
    model->setUser(account);
    EXPECT_EQ(lookups, 1);
    // A null access leaves the plan empty, which is why the next setUser looks it up again
    // although the oid is the same.
    EXPECT_FALSE(model->user()->plan);

    // Raise the flag so that its reset by the relinking can be seen.
    model->setIsNewUser(true);
    ASSERT_EQ(model->userSegment(), QStringLiteral("new"));
    const int checkIns = checkInRefreshes_;
    model->setUser(account);  // same uid, plan looked up again: relinked
    EXPECT_EQ(lookups, 2);
    EXPECT_EQ(checkInRefreshes_, checkIns + 1);
    EXPECT_FALSE(model->isNewUser());

    // Without a view tree nothing is looked up and nothing is relinked.
    accountHooks().findPlanAccess = [&](const QString&) {
        ++lookups;
        return std::optional<std::shared_ptr<const membership::PlanAccess>>();
    };
    model->setUser(account);
    EXPECT_EQ(checkInRefreshes_, checkIns + 1);
}

TEST_F(AccountTest, PublishesTheSignedInUserToTheConfiguration) {
    auto model = restoredModel();
    EXPECT_TRUE(core::configPorts().userRecord().empty());
    // Just token, name and uid are published; roles, plan and the rest of the record stay out of
    // the configuration.
    model->setUser(validUser());
    EXPECT_EQ(core::configPorts().userRecord(),
              (Json{{"token", "tk"}, {"name", "ada"}, {"uid", "42"}}));
    model->setUser(std::nullopt);
    EXPECT_TRUE(core::configPorts().userRecord().empty());
}

TEST_F(AccountTest, AudienceWords) {
    // The channel decides how the store words in the table match.
    core::setDistributionChannel(QStringLiteral("store_mac"));
    auto model = restoredModel();
    auto vip = validUser();
    model->setUser(vip);
    model->setUserNeverPurchased(true);
    struct Case {
        // The word is Json, not text, so that null and numbers can be passed; they match nobody.
        Json word;
        bool want;
    };
    // Channel words take the wildcards * and ?, but without one the whole name must match, so
    // "store" fails against "store_mac". Words about the user ignore case and separators:
    // "LoggedIn" works like "logged_in".
    const Case cases[] = {
        {"macos", true},  {"store_mac", true},  {"store_*", true},      {"sto?e_mac", true},
        {"store", false}, {"VIP", true},        {"LoggedIn", true},     {"logged_out", false},
        {"free", false},  {"appreview", false}, {Json(nullptr), false}, {Json(7), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word.dump());
        EXPECT_EQ(matchesAudience(c.word, model.get()), c.want);
    }
    model->setUser(std::nullopt);
    EXPECT_TRUE(matchesAudience("logged-out", model.get()));
    EXPECT_FALSE(matchesAudience("loggedin", model.get()));
    auto bought = vip;
    bought.data["reason"] = "not time";
    model->setUser(bought);
    model->setUserNeverPurchased(false);
    EXPECT_TRUE(matchesAudience("free_purchased", model.get()));
    EXPECT_TRUE(matchesAudience("FreePurchased", model.get()));

    // No model given and none in the view.
    EXPECT_FALSE(matchesAudience("loggedout"));
    EXPECT_TRUE(matchesAudience("macos"));
    // With this hook in place the matcher finds the model by itself; that model still holds the
    // signed-in user from above.
    accountHooks().viewUserModel = [&] { return model.get(); };
    AudienceMatcher matcher;
    EXPECT_TRUE(matcher.matches("loggedin"));
}

TEST_F(AccountTest, LogoutOfAnAdministratorKeepsARecordWithoutData) {
    service::setValidHost(true);
    auto model = restoredModel();
    auto admin = validUser();
    admin.roles = {QStringLiteral("admin")};
    model->setUser(admin);
    // setUser does not stand in for saving here: the record is stored explicitly so that logout
    // has an entry to rewrite.
    ASSERT_TRUE(runTask(model->saveUser(admin)).value_or(false));
    vpn().connected = true;
    int chatClears = 0;
    accountHooks().clearChatToken = [&] { ++chatClears; };
    QSignalSpy changed(model.get(), &UserModel::changed);
    bool calledBack = false;
    ASSERT_TRUE(
        runTask(logout(*model, {.keepServerToken = true, .onDone = [&] { calledBack = true; }})));
    EXPECT_TRUE(calledBack);
    // Logout touches several parts of the model but must notify its observers once.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(chatClears, 1);
    EXPECT_FALSE(model->user());

    const auto stored = core::parseJsonObject(storedEntry(QStringLiteral("user"))->toUtf8());
    ASSERT_TRUE(stored);
    // The entry is kept with "data" emptied. On the next start it therefore restores the roles but
    // no user, which the restarted model confirms.
    EXPECT_EQ((*stored)["data"], Json::object());
    EXPECT_EQ((*stored)["roles"], Json::array({"admin"}));
    auto restarted = restoredModel();
    EXPECT_FALSE(restarted->user());
    EXPECT_TRUE(restarted->isAdminUser());
}

// Forgetting the user locally must not depend on reaching a server. Without the admin role nothing
// is worth keeping, so the entry is deleted outright.
TEST_F(AccountTest, LogoutOfAUserDeletesTheEntryEvenWithoutAHost) {
    auto model = restoredModel();
    model->setUser(validUser());
    ASSERT_TRUE(runTask(model->saveUser(*model->user())).value_or(false));
    ASSERT_FALSE(service::validHost());  // offline: no server host found yet
    bool calledBack = false;
    ASSERT_TRUE(
        runTask(logout(*model, {.keepServerToken = true, .onDone = [&] { calledBack = true; }})));
    EXPECT_TRUE(calledBack);
    EXPECT_FALSE(model->user());
    EXPECT_FALSE(storedEntry(QStringLiteral("user")));
    EXPECT_FALSE(restoredModel()->user());
}

TEST_F(AccountTest, InboxIsSortedNewestFirstAndCountsUnreadOfTheUser) {
    auto model = restoredModel();
    // The read state is stored per uid, so "7" belongs to somebody else and its m2 must not appear
    // as read for user 42.
    accountHooks().readMessageReadState = [] {
        return Json::parse(R"({"42": {"m1": {"at": 1}, "m3": true}, "7": {"m2": {}}})");
    };
    EXPECT_TRUE(model->loadReadMessageMap().empty());  // nobody signed in
    model->setUser(validUser(QStringLiteral("42")));
    const Json read = model->loadReadMessageMap();
    // An entry that is just true is brought into the same shape as the others, an empty map.
    EXPECT_EQ(read, Json::parse(R"({"m1": {"at": 1}, "m3": {}})"));
    model->setReadMessageMap(read);

    QSignalSpy changed(model.get(), &UserModel::changed);
    model->setInboxMessages(Json::parse(R"([
        {"id": "m0"},
        {"id": "m1", "date": "2026-01-01T00:00:00.000Z"},
        {"id": "m2", "date": "2026-03-01T00:00:00.000Z"},
        {"id": "m3", "date": null},
        {"id": "m4", "date": "2026-02-01T00:00:00.000Z"}])"));
    EXPECT_EQ(changed.count(), 1);
    std::vector<std::string> order;
    // Messages are kept per language, and a plain list is filed under the current one.
    for (const auto& message : model->inbox()[core::toStd(core::currentLanguage.get())]) {
        order.push_back(message["id"].get<std::string>());
    }
    ASSERT_EQ(order.size(), 5u);
    // m0 and m3 have no usable date and come after the dated messages. Their order among
    // themselves is not fixed, so just the first three are compared.
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
              (std::vector<std::string>{"m2", "m4", "m1"}));
    EXPECT_EQ(model->unreadCount(), 3);  // m0, m2, m4

    model->setUser(std::nullopt);  // another user: caches go
    EXPECT_EQ(model->unreadCount(), 0);
    EXPECT_TRUE(model->inbox().empty());
}

}  // namespace
}  // namespace kestro::account
