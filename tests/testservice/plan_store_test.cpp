/*
 * Checks the answers that the plan routes build from a PlanStore, with no server in between: the
 * answer functions get a request's parameters directly as JSON. A lookup function turns the token
 * into an account status, and the `uid` in it decides whose plans are read or changed. Each test
 * makes its own store, so state carries over only between the calls within one test.
 */
#include "testservice/plan_store.h"

#include "testservice/plan_routes.h"

#include <gtest/gtest.h>

namespace kestro::testservice {
namespace {

using core::Json;

// Two accounts, told apart by their tokens.
std::optional<Json> statusOf(const QString& token) {
    if (token == QLatin1String("ta")) return Json{{"status", "ok"}, {"user", {{"uid", "1"}}}};
    if (token == QLatin1String("tb")) return Json{{"status", "ok"}, {"user", {{"uid", "2"}}}};
    // None means that nobody is signed in with this token; the routes turn it into "invalid
    // token".
    return std::nullopt;
}

TEST(PlanStore, KeepsEachAccountsPlansApart) {
    PlanStore plans;
    const PlanAccountLookup lookup = statusOf;
    const Json switched = planSwitchAnswer(plans, lookup, {{"token", "ta"}, {"oid", "1-2"}});
    EXPECT_EQ(switched["user"]["oid"], "1-2");
    EXPECT_EQ(switched["user"]["endtime"], "2099-06-01 00:00:00");
    EXPECT_EQ(plans.account("1").currentOid, "1-2");
    // Account 2 was not touched by the switch and still has its starting entitlement. The ids
    // begin with the account's uid, so `1-1` is foreign to it.
    EXPECT_EQ(plans.account("2").currentOid, "2-1");

    // Another account's entitlement, a disabled one and a refusal set by the test.
    EXPECT_EQ(planSwitchAnswer(plans, lookup, {{"token", "tb"}, {"oid", "1-1"}})["reason"],
              "invalid oid");
    EXPECT_EQ(planSwitchAnswer(plans, lookup, {{"token", "tb"}, {"oid", "2-3"}})["reason"],
              "invalid oid");
    // Set only after the two checks above, whose "invalid oid" this refusal could otherwise
    // replace.
    plans.switchRefusal = QStringLiteral("locked");
    EXPECT_EQ(planSwitchAnswer(plans, lookup, {{"token", "tb"}, {"oid", "2-2"}})["reason"],
              "locked");
    EXPECT_EQ(planAccessesAnswer(plans, lookup, {{"token", "nobody"}})["reason"], "invalid token");
    EXPECT_EQ(planAccessesAnswer(plans, lookup, {{"token", "tb"}})["accesses"].size(), 3u);
}

TEST(PlanStore, CountsCheckInsUpToTheLimit) {
    PlanStore plans;
    const PlanAccountLookup lookup = statusOf;
    // Uses up the limit of three, so the next check-in is refused.
    for (int i = 1; i <= 3; ++i) {
        const Json answer = checkInAnswer(plans, lookup, {{"token", "ta"}});
        EXPECT_EQ(answer["status"], "ok");
        EXPECT_EQ(answer["current_user_checkin_count"], i);
    }
    plans.account("1").errorKey = QStringLiteral("vip");
    const Json refused = checkInAnswer(plans, lookup, {{"token", "ta"}});
    EXPECT_EQ(refused["reason"], "already checkin");
    EXPECT_EQ(refused["error_key"], "vip");
    EXPECT_EQ(refused["next_available_checkin_time"], "2099-01-02 08:30:00");
    // Reading the counters, as a legacy query text too, changes nothing.
    const Json read = checkInAnswer(plans, lookup, {{"token", "ta"}, {"skip_checkin", "true"}});
    EXPECT_EQ(read["status"], "ok");
    EXPECT_EQ(read["current_user_checkin_count"], 3);
    // Account 1 is at its limit, yet account 2 starts counting at 1.
    EXPECT_EQ(checkInAnswer(plans, lookup, {{"token", "tb"}})["current_user_checkin_count"], 1);
    plans.account("2").checkInAllowed = false;
    EXPECT_EQ(checkInAnswer(plans, lookup, {{"token", "tb"}})["reason"], "not access");
}

TEST(PlanStore, TheCatalogueByMethod) {
    PlanStore plans;
    EXPECT_EQ(planCatalogueAnswer(plans, {{"method", "point"}})["prices"].size(), 2u);
    // An empty method and an absent one both mean no filter: five prices, against two for `point`.
    EXPECT_EQ(planCatalogueAnswer(plans, {{"method", ""}})["prices"].size(), 5u);
    EXPECT_EQ(planCatalogueAnswer(plans, Json::object())["prices"].size(), 5u);
}

}  // namespace
}  // namespace kestro::testservice
