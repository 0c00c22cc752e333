/*
 * Checks loading a user's entitlements into AccessModel and what that load does to the signed-in
 * account. A load fetches the answer, splits the entries into enabled and disabled lists with the
 * newest payment first, links the current one to the user's plan and updates the new-user and
 * never-purchased flags. The tests queue answers on the test service, run the load and count the
 * change signals, because who gets told is part of the contract. Overlapping loads, failures and
 * resets during a load must not leave stale lists or a stuck loading state.
 */
#include "app/membership/access_model.h"

#include "app/membership/plan_access.h"
#include "membership_fixture.h"

#include <QSignalSpy>

namespace kestro::membership {
namespace {

using namespace std::chrono_literals;

const QString kModelAccessPath = QStringLiteral("/api/v3/user/access/get");
// Stands for the moment the account was created; the pay times in the flag cases are offsets from
// it.
const QDateTime kModelInit =
    QDateTime::fromString(QStringLiteral("2026-01-10T08:00:00Z"), Qt::ISODate);

// The text carries no zone and is written in UTC. It also has whole seconds only, so a payment
// 1900 ms after 08:00:00 is sent as 08:00:01.
QString modelServerDate(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Without a pay time the paytime key is left out, not sent as null. The amount is JSON text inside
// a string, and the default "{}" names no sum.
Json modelEntry(const QString& oid, const char* state, std::optional<QDateTime> paid,
                const char* amount = "{}") {
    Json access{{"oid", core::toStd(oid)}, {"state", state}, {"link", 1}, {"payamount", amount}};
    if (paid) access["paytime"] = core::toStd(modelServerDate(*paid));
    return access;
}

class AccessModelTest : public MembershipTest {
protected:
    // Queues one answer for the next request. A null argument leaves the accesses key out
    // altogether, which is a different case from an empty list. When nothing is queued, the
    // service answers with its own sample plans.
    void answerWith(Json accesses) {
        Json data{{"status", "ok"}};
        if (!accesses.is_null()) data["accesses"] = std::move(accesses);
        service_.queue(kModelAccessPath, {200, core::dumpJson(Json{{"data", data}}).toUtf8()});
    }
    void load() { loadWith(token_); }
    // A fatal assertion in a helper ends just the helper; the calling test goes on to its own
    // checks.
    void loadWith(const QString& token) { ASSERT_TRUE(runTask(loadMyPlans(token, access_, 5s))); }
    // An entry without an oid shows as "-", so it still takes its place when the order is
    // compared.
    static QStringList modelOids(const AccessModel::AccessList& list) {
        QStringList out;
        for (const auto& access : list) out << access->oid.value_or(QStringLiteral("-"));
        return out;
    }

    // Each test runs on a new fixture object, so this model starts out empty every time.
    AccessModel access_;
};

TEST_F(AccessModelTest, LoadsBothListsNewestFirstAndLinksTheCurrentEntitlement) {
    QSignalSpy accessChanged(&access_, &AccessModel::changed);
    QSignalSpy userChanged(model_.get(), &account::UserModel::changed);
    load();
    EXPECT_EQ(modelOids(access_.enabledAccesses()), (QStringList{"1001-2", "1001-1"}));
    EXPECT_EQ(modelOids(access_.disabledAccesses()), (QStringList{"1001-3"}));
    EXPECT_FALSE(access_.loading());
    EXPECT_EQ(accessChanged.count(), 1);
    ASSERT_TRUE(model_->user()->plan);
    // The plan is linked to 1001-1 although 1001-2 stands first in the list, so being the newest
    // does not decide the link.
    EXPECT_EQ(model_->user()->plan->oid, "1001-1");
    EXPECT_EQ(model_->user()->plan->access->link, 3);
    EXPECT_EQ(userChanged.count(), 1);
    // The lookup covers the disabled list as well, and an unknown oid gives a null pointer.
    EXPECT_EQ(access_.findAccess(QStringLiteral("1001-3"))->state, "disable");
    EXPECT_EQ(access_.findAccess(QStringLiteral("nope")), nullptr);
    EXPECT_FALSE(model_->userNeverPurchased());  // the samples were paid for

    // The same link again tells the account nobody.
    load();
    // The account model signals when the link changes, while the access model signals after each
    // of these loads, hence 1 here and 2 below.
    EXPECT_EQ(userChanged.count(), 1);
    EXPECT_EQ(accessChanged.count(), 2);
}

// A user counts as new when there is exactly one entry, it has the plan's own oid and a pay time,
// and that time is at most one second after the account's creation. Earlier payments qualify too:
// -100 s and 1 s pass, 2 s does not. A disabled entry counts as a second one. Never-purchased
// turns false in the row whose amount holds a sum. If no entry with a known state remains, both
// flags stay as they were.
TEST_F(AccessModelTest, DecidesTheNewUserAndNeverPurchasedFlags) {
    struct Case {
        const char* name;
        bool hasInit;
        Json accesses;
        std::optional<bool> newUser;  // none: left as it was
        std::optional<bool> neverPurchased;
    };
    const QString own = QStringLiteral("1001-1");
    std::vector<Case> cases;
    cases.push_back({"paid with the account", true,
                     Json::array({modelEntry(own, "enable", kModelInit.addSecs(1))}), true, true});
    cases.push_back({"paid earlier", true,
                     Json::array({modelEntry(own, "enable", kModelInit.addSecs(-100))}), true,
                     true});
    cases.push_back({"paid 2 s later", true,
                     Json::array({modelEntry(own, "enable", kModelInit.addSecs(2))}), false, true});
    cases.push_back({"1.9 s later truncates to 1", true,
                     Json::array({modelEntry(own, "enable", kModelInit.addMSecs(1900))}), true,
                     true});
    cases.push_back(
        {"no pay time", true, Json::array({modelEntry(own, "enable", std::nullopt)}), false, true});
    cases.push_back({"another oid", true,
                     Json::array({modelEntry(QStringLiteral("x"), "enable", kModelInit)}), false,
                     true});
    cases.push_back({"a second entry", true,
                     Json::array({modelEntry(own, "enable", kModelInit),
                                  modelEntry(own, "disable", kModelInit)}),
                     false, true});
    cases.push_back({"no account creation time", false,
                     Json::array({modelEntry(own, "enable", kModelInit, R"({"rmb":"8"})")}), false,
                     false});
    cases.push_back({"only unknown states", true,
                     Json::array({modelEntry(own, "pending", kModelInit)}), std::nullopt,
                     std::nullopt});
    cases.push_back({"no accesses key", true, Json(), std::nullopt, std::nullopt});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto user = signedInUser();
        // The creation time is held as local time while pay times arrive in UTC, so the one-second
        // limit works only if both are compared as moments and not as clock readings.
        if (c.hasInit) user.init = kModelInit.toLocalTime();
        // Each load changes the shared user model, so a fresh user is set for every row.
        model_->setUser(user);
        // Markers the load must either replace or leave alone.
        model_->setIsNewUser(true);
        model_->setUserNeverPurchased(false);
        answerWith(c.accesses);
        load();
        // The fallback values equal the markers set before the load, so a row without an
        // expectation checks that the load left that flag untouched.
        EXPECT_EQ(model_->isNewUser(), c.newUser.value_or(true));
        EXPECT_EQ(model_->userNeverPurchased(), c.neverPurchased.value_or(false));
    }
}

// States are matched without regard to case, so "Enable" and "DISABLE" count. The entry c is
// "expired" and ends up in neither list. In both lists the entry without a pay time follows those
// that have one.
TEST_F(AccessModelTest, EntriesWithoutPayTimeComeLastAndUnknownStatesAreDropped) {
    const QDateTime base = kModelInit;
    answerWith(
        Json::array({modelEntry("a", "enable", std::nullopt), modelEntry("b", "Enable", base),
                     modelEntry("c", "expired", base), modelEntry("d", "enable", base.addDays(3)),
                     modelEntry("e", "disable", std::nullopt), modelEntry("f", "DISABLE", base)}));
    load();
    EXPECT_EQ(modelOids(access_.enabledAccesses()), (QStringList{"d", "b", "a"}));
    EXPECT_EQ(modelOids(access_.disabledAccesses()), (QStringList{"f", "e"}));
}

TEST_F(AccessModelTest, ASecondLoadWhileOneRunsIsDropped) {
    // The 300 ms delay keeps the first load waiting for its answer while the second is started.
    service_.queue(kModelAccessPath,
                   {200,
                    core::dumpJson(Json{{"data", service_.plans().accessesData("1001")}}).toUtf8(),
                    {},
                    300ms});
    auto first = loadMyPlans(token_, access_, 5s);
    // Loading is already set when loadMyPlans returns, which is what lets the next call see that
    // one is running.
    EXPECT_TRUE(access_.loading());
    auto second = loadMyPlans(token_, access_, 5s);
    // The dropped load is finished at once and sends no request, so the service is hit a single
    // time.
    EXPECT_TRUE(second.isReady());
    ASSERT_TRUE(runTask(std::move(first)));
    EXPECT_EQ(service_.hits(kModelAccessPath), 1);
    EXPECT_EQ(access_.enabledAccesses().size(), 2u);
}

TEST_F(AccessModelTest, FailuresKeepTheListsAndInvalidTokenSignsOut) {
    load();
    QSignalSpy changed(&access_, &AccessModel::changed);
    service_.queue(kModelAccessPath, {500, "{}"});
    load();
    EXPECT_EQ(access_.enabledAccesses().size(), 2u);
    EXPECT_FALSE(access_.loading());
    // Listeners are told about the failure even though the lists did not change, since the loading
    // state did.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(forcedLogouts_.isEmpty());

    // No account holds the empty token: the server says "invalid token".
    loadWith(QString());
    EXPECT_EQ(forcedLogouts_, (QStringList{"invalid token"}));
    EXPECT_EQ(changed.count(), 1);  // the sign-out takes over
    EXPECT_FALSE(access_.loading());

    // Without a view the load fails after the fetch and only tells the listeners.
    account::accountHooks().viewUserModel = [] { return nullptr; };
    load();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(access_.enabledAccesses().empty());
}

TEST_F(AccessModelTest, ResetEmptiesWithoutNotifying) {
    load();
    // Created after the load, so it counts signals from the reset alone. Code that resets the
    // model has to tell its listeners itself.
    QSignalSpy changed(&access_, &AccessModel::changed);
    resetAccessModel(access_);
    EXPECT_TRUE(access_.enabledAccesses().empty());
    EXPECT_TRUE(access_.disabledAccesses().empty());
    EXPECT_TRUE(access_.lastAnswer().empty());
    EXPECT_EQ(changed.count(), 0);
}

// A reset makes the running load outdated. Whatever that load brings back later, an answer or an
// error, must not fill the lists, signal a change or end the loading state of the load that
// replaced it.
TEST_F(AccessModelTest, ALoadAnsweredAfterAResetIsDroppedAndANewOneRuns) {
    // The stale answer lists one entitlement of the user who left, the fresh one the two of
    // the user now held.
    const Json leftUsers{
        {"data",
         {{"status", "ok"}, {"accesses", Json::array({modelEntry("left-1", "enable", kModelInit)})}}}};
    const QByteArray plans =
        core::dumpJson(Json{{"data", service_.plans().accessesData("1001")}}).toUtf8();
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the stale load fails" : "the stale load answers");
        resetAccessModel(access_);
        QSignalSpy changed(&access_, &AccessModel::changed);
        service_.queue(kModelAccessPath, {fails ? 500 : 200,
                                          fails ? QByteArray("{}") : core::dumpJson(leftUsers).toUtf8(),
                                          {},
                                          300ms});
        // Hits add up over both passes of the loop, so the wait compares with the count before
        // this load.
        const int asked = service_.hits(kModelAccessPath);
        auto stale = loadMyPlans(token_, access_, 5s);
        // The stale request has to reach the service before the next answer is queued; otherwise
        // it would not be certain which load gets which answer.
        ASSERT_TRUE(testing::spinUntil([&] { return service_.hits(kModelAccessPath) > asked; }));
        resetAccessModel(access_);  // signed out while the answer is on its way
        // The reset must also release the loading state, or the fresh load would be dropped as a
        // second one.
        EXPECT_FALSE(access_.loading());
        service_.queue(kModelAccessPath, {200, plans, {}, 300ms});
        auto fresh = loadMyPlans(token_, access_, 5s);
        ASSERT_TRUE(runTask(std::move(fresh)));
        // The stale load is run to its end before the checks, so anything it wrote would show up
        // in them.
        ASSERT_TRUE(runTask(std::move(stale)));
        EXPECT_EQ(modelOids(access_.enabledAccesses()), (QStringList{"1001-2", "1001-1"}));
        EXPECT_FALSE(access_.loading());
        EXPECT_EQ(changed.count(), 1);  // the fresh load's alone
        EXPECT_TRUE(forcedLogouts_.isEmpty());
    }
}

// An error without a message reaches the callback with the translated "unexpected_error" text, and
// one with a message keeps it. The first call passes false and signals no change; the second
// passes true and signals one.
TEST_F(AccessModelTest, HandleAccessApiErrorReplacesAMissingMessage) {
    // Filled by the callback through a reference and read right after each call, so the handler
    // has to invoke the callback before it returns.
    std::optional<QString> seen;
    QSignalSpy changed(&access_, &AccessModel::changed);
    handleAccessApiError(access_, service::ApiException(std::nullopt, QString(), std::nullopt),
                         false, [&](const service::ApiException& e) { seen = e.message(); });
    EXPECT_EQ(seen, core::Translator::instance().translate(QStringLiteral("unexpected_error")));
    EXPECT_EQ(changed.count(), 0);

    hasNavigator_ = false;  // no view: the sign-out falls through to the error callback
    handleAccessApiError(access_,
                         service::ApiException(std::nullopt, QStringLiteral("invalid user"), {}),
                         true, [&](const service::ApiException& e) { seen = e.message(); });
    EXPECT_EQ(seen, "invalid user");
    EXPECT_EQ(changed.count(), 1);
}

}  // namespace
}  // namespace kestro::membership
