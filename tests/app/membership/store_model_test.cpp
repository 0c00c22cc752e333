/*
 * Tests how the store model loads, sorts, keeps and forgets the plans. A load asks the service for
 * one kind, where an empty kind means the whole catalogue, sorts the answer and splits it into
 * points, VIP and other plans, then signals the change once. Freshness marks, kept by kind and
 * language, decide whether a load asks the service at all. The tests steer this through a test
 * service with queued answers, an adjustable clock and the shared current language.
 */
#include "app/membership/store_model.h"

#include "app/core/base/language_values.h"
#include "app/service/freshness_marks.h"
#include "membership_fixture.h"

#include <QSignalSpy>

namespace kestro::membership {
namespace {

using namespace std::chrono_literals;

const QString kStorePlanPath = QStringLiteral("/api/v3/plan/get");

Plan storePlanOf(const char* pid, double weight, qint64 rmb) {
    Plan plan;
    plan.pid = QString::fromLatin1(pid);
    plan.weight = weight;
    plan.rmb = rmb;
    return plan;
}

// Reduces plans to their pids, so order and content are compared at once; a plan without a pid
// shows as "-".
QStringList storePids(const StoreModel::PlanList& plans) {
    QStringList out;
    for (const auto& plan : plans) out << plan.pid.value_or(QStringLiteral("-"));
    return out;
}

// Lower weights come first, then higher prices, then larger pids. In the first row b leads with 50
// against 100, and c precedes a because 20 is dearer than 10.
TEST(SortPlans, WeightThenDearerThenLargerPid) {
    struct Case {
        const char* name;
        StoreModel::PlanList plans;
        QStringList want;
    };
    // Pids compare as numbers: 12 precedes 7, where a comparison as text would put 7 first. A pid
    // that is no number counts as 0, so "x" falls between 3 and -1.
    const Case cases[] = {
        {"weights and prices",
         {storePlanOf("a", 100, 10), storePlanOf("b", 50, 0), storePlanOf("c", 100, 20)},
         {"b", "c", "a"}},
        {"pids as numbers", {storePlanOf("7", 1, 5), storePlanOf("12", 1, 5)}, {"12", "7"}},
        {"a pid that is no number counts 0",
         {storePlanOf("x", 1, 5), storePlanOf("3", 1, 5), storePlanOf("-1", 1, 5)},
         {"3", "x", "-1"}},
    };
    // Copies each row, because sortPlans() sorts in place and the table is const.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        sortPlans(c.plans);
        EXPECT_EQ(storePids(c.plans), c.want);
    }
}

class StoreModelTest : public MembershipTest {
protected:
    // Runs a load to its end. True means that the task finished, not that plans arrived: a load
    // the service refuses returns true as well.
    bool load(const QString& kind, StoreLoadOptions options = {}) {
        return runTask(loadStorePlans(store_, kind, token_, std::move(options)));
    }
    StoreModel store_;
};

TEST_F(StoreModelTest, SortsTheCatalogueIntoItsThreeLists) {
    QSignalSpy changed(&store_, &StoreModel::changed);
    StoreModel::PlanList given;
    StoreLoadOptions options;
    options.onSuccess = [&](const StoreModel::PlanList& plans) { given = plans; };
    ASSERT_TRUE(load(QString(), options));
    EXPECT_EQ(storePids(store_.pointsPlans()), (QStringList{"32", "31"}));
    EXPECT_EQ(storePids(store_.vipPlans()), (QStringList{"21", "22"}));
    EXPECT_EQ(storePids(store_.otherPlans()), (QStringList{"23"}));
    // The callback gets the whole catalogue in one sorted list, and each of the three lists keeps
    // that order for its own plans.
    EXPECT_EQ(storePids(given), (QStringList{"32", "31", "23", "21", "22"}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(store_.loading());
    EXPECT_EQ(store_.pointsPlans().front().price->value("points", ""), "3000");
    const auto requests = service_.requests();
    ASSERT_FALSE(requests.isEmpty());
    // The kind travels as "method". The fallback "?" tells a missing member from one sent empty.
    EXPECT_EQ(core::parseJson(requests.last().body)->value("method", "?"), "");
}

// The new plan has the type "vip" but the method "point", and the method decides: it replaces the
// points list, while the other two keep the plans of the full load.
TEST_F(StoreModelTest, APointsLoadLeavesTheOtherListsAlone) {
    ASSERT_TRUE(load(QString()));
    service_.plans().catalogue() =
        Json::array({{{"pid", "40"}, {"method", "point"}, {"type", "vip"}}});
    ASSERT_TRUE(load(kPointsPlanKind));
    EXPECT_EQ(storePids(store_.pointsPlans()), (QStringList{"40"}));
    EXPECT_EQ(storePids(store_.vipPlans()), (QStringList{"21", "22"}));
    EXPECT_EQ(storePids(store_.otherPlans()), (QStringList{"23"}));
    EXPECT_EQ(core::parseJson(service_.requests().last().body)->value("method", "?"), "point");
}

TEST_F(StoreModelTest, WithinTheAgeLimitNothingIsFetchedAndNoCallbackRuns) {
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-05-01T10:00:00Z"), Qt::ISODate);
    // The clock reads the local variable by reference, so moving it on ages the marks without any
    // waiting.
    client().setClock([&now] { return now; });
    int successes = 0;
    StoreLoadOptions options;
    options.ageLimit = 10min;
    options.onSuccess = [&](const StoreModel::PlanList&) { ++successes; };
    ASSERT_TRUE(load(kPointsPlanKind, options));
    // Nine minutes are within the limit of ten, so the second load asks nothing and runs no
    // callback. Two more make eleven, and the third load fetches again.
    now = now.addSecs(9 * 60);
    ASSERT_TRUE(load(kPointsPlanKind, options));
    EXPECT_EQ(service_.hits(kStorePlanPath), 1);
    EXPECT_EQ(successes, 1);
    now = now.addSecs(2 * 60);
    ASSERT_TRUE(load(kPointsPlanKind, options));
    EXPECT_EQ(service_.hits(kStorePlanPath), 2);
    EXPECT_EQ(successes, 2);
    // Another kind has marks of its own.
    ASSERT_TRUE(load(QString(), options));
    EXPECT_EQ(service_.hits(kStorePlanPath), 3);
}

// An answer in the old language must not be announced. The load notices the change, asks again in
// the new language and signals once, after the second request.
TEST_F(StoreModelTest, ALanguageChangeDuringTheLoadLoadsAgainBeforeNotifying) {
    service_.queue(
        kStorePlanPath,
        {200, core::dumpJson(Json{{"data", service_.plans().plansData("")}}).toUtf8(), {}, 300ms});
    // Starts at -1, a count no request can give, so a signal that never came would show.
    int hitsWhenNotified = -1;
    QSignalSpy changed(&store_, &StoreModel::changed);
    QObject::connect(&store_, &StoreModel::changed,
                     [&] { hitsWhenNotified = service_.hits(kStorePlanPath); });
    auto loading = loadStorePlans(store_, QString(), token_);
    // The first request has to be out before the language changes; otherwise it would already
    // carry the new language and no second one would follow.
    ASSERT_TRUE(testing::spinUntil([&] { return service_.hits(kStorePlanPath) == 1; }));
    core::currentLanguage.set(QStringLiteral("zh_hans"));
    ASSERT_TRUE(runTask(std::move(loading)));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(hitsWhenNotified, 2);
    EXPECT_EQ(core::parseJson(service_.requests().last().body)->value("lang", "?"), "zh_hans");
    // The language is shared by all tests, so it is set back.
    core::currentLanguage.set(QStringLiteral("en"));
}

// One load is made in each language, with a different kind, and the reset has to clear both marks
// whatever the current language. It signals nothing.
TEST_F(StoreModelTest, ResetForgetsEveryKindInEveryLanguage) {
    StoreLoadOptions options;
    options.ageLimit = 1h;
    ASSERT_TRUE(load(kPointsPlanKind, options));
    core::currentLanguage.set(QStringLiteral("zh_hans"));
    ASSERT_TRUE(load(QString(), options));
    core::currentLanguage.set(QStringLiteral("en"));
    QSignalSpy changed(&store_, &StoreModel::changed);
    resetStoreModel(store_);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(store_.pointsPlans().empty());
    EXPECT_TRUE(store_.vipPlans().empty());
    EXPECT_TRUE(store_.lastAnswer().empty());
    for (const char* language : {"en", "zh_hans"}) {
        for (const QString& kind : {kPointsPlanKind, QString()}) {
            // The marks are seconds old against an age of one hour, so for the two loaded pairs a
            // refresh can be due only because their marks are gone.
            service::RefreshOptions due;
            due.useServerMark = false;
            due.maxAge = 1h;
            due.language = QString::fromLatin1(language);
            due.suffix = kind;
            EXPECT_TRUE(service::needsRefresh(client(), QStringLiteral("plans"), due)) << language;
        }
    }
}

// The service refuses with status 200 and a reason in the body. The plans loaded before stay, no
// change is signalled, and the reason goes to the callback.
TEST_F(StoreModelTest, FailuresGoToTheErrorCallbackWithoutNotifying) {
    ASSERT_TRUE(load(QString()));
    QSignalSpy changed(&store_, &StoreModel::changed);
    QStringList errors;
    StoreLoadOptions options;
    options.onError = [&](const service::ApiException& e) { errors << e.message(); };
    service_.queue(kStorePlanPath, {200, R"({"data":{"status":"fail","reason":"no prices"}})"});
    ASSERT_TRUE(load(QString(), options));
    EXPECT_EQ(errors, (QStringList{"no prices"}));
    EXPECT_EQ(store_.vipPlans().size(), 2u);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(store_.loading());
    // The mark of a running load has to be cleared after a failure too, or the plans would go on
    // counting as being loaded.
    EXPECT_FALSE(client().freshness().inFlight.value(QStringLiteral("plans")));

    // "invalid token" without a view: dropped entirely.
    hasNavigator_ = false;
    service_.queue(kStorePlanPath, {200, R"({"data":{"status":"fail","reason":"invalid token"}})"});
    ASSERT_TRUE(load(QString(), options));
    // Still the one error from before: the refused token led to a logout and did not reach the
    // callback.
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(forcedLogouts_, (QStringList{"invalid token"}));
}

// The closing callback runs before the error callback, so the latter finds the clean-up done.
// Unlike a failed load, this call signals a change.
TEST_F(StoreModelTest, HandleStoreApiErrorRunsOnFinallyFirst) {
    QStringList order;
    QSignalSpy changed(&store_, &StoreModel::changed);
    handleStoreApiError(
        store_, service::ApiException(std::nullopt, QStringLiteral("down"), std::nullopt),
        [&](const service::ApiException& e) { order << e.message(); }, true,
        [&] { order << QStringLiteral("finally"); });
    EXPECT_EQ(order, (QStringList{"finally", "down"}));
    EXPECT_EQ(changed.count(), 1);
}

}  // namespace
}  // namespace kestro::membership
