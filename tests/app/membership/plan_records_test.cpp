/*
 * Checks how plan and purchased-access records are read from loosely typed JSON, written back and
 * priced for display. Numbers may arrive as text, and some values are JSON packed inside a string,
 * so many cases feed odd input and expect a default instead of a failure. Which store items a plan
 * carries depends also on the bundle id and the distribution channel, which a small helper sets up
 * in an execution context of its own for each case. The price cases change the default locale and
 * set it to the C locale at the end.
 */
#include "app/core/base/app_identity.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/service_registry.h"
#include "app/membership/plan.h"
#include "app/membership/plan_access.h"
#include "app/membership/price_format.h"
#include "app/platform/package_info.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace kestro::membership {
namespace {

using core::Json;

// The text must be valid JSON, since the parse result is dereferenced unchecked; it is meant for
// the literals in these tests.
Json recordJson(const char* text) { return *core::parseJson(QByteArray(text)); }

TEST(ParsePlan, ReadsNumbersFlagsAndTheIdTolerantly) {
    struct Case {
        const char* name;
        const char* entry;
        std::function<void(const Plan&)> check;
    };
    // Weight falls back to 100 when it is absent, no number or NaN, while a time too large for its
    // integer becomes 0. Fractions are cut, not rounded: 3600.9 gives 3600 and 12.99 gives 12. The
    // bonus is time less time_display and may go below zero: 100 - 160 = -60. The price is itself
    // JSON text, so its quotes are escaped.
    const Case cases[] = {
        {"weight abc", R"({"weight":"abc"})", [](const Plan& p) { EXPECT_EQ(p.weight, 100); }},
        {"no weight", R"({})", [](const Plan& p) { EXPECT_EQ(p.weight, 100); }},
        {"weight text", R"({"weight":"5.7"})",
         [](const Plan& p) { EXPECT_DOUBLE_EQ(p.weight, 5.7); }},
        {"weight nan", R"({"weight":"nan"})", [](const Plan& p) { EXPECT_EQ(p.weight, 100); }},
        {"time truncated", R"({"time":"3600.9"})", [](const Plan& p) { EXPECT_EQ(p.time, 3600); }},
        {"negative time", R"({"time":-5})", [](const Plan& p) { EXPECT_EQ(p.time, -5); }},
        {"huge time", R"({"time":1e30})", [](const Plan& p) { EXPECT_EQ(p.time, 0); }},
        {"rmb of the price", R"({"price":"{\"rmb\":\"12.99\"}"})",
         [](const Plan& p) { EXPECT_EQ(p.rmb, 12); }},
        {"bonus below zero", R"({"time":100,"price":"{\"time_display\":160}"})",
         [](const Plan& p) { EXPECT_EQ(p.bonusTime, -60); }},
        {"ID without id", R"({"ID":77})", [](const Plan& p) { EXPECT_EQ(p.id, "77"); }},
        {"id before ID", R"({"id":"a","ID":"b"})", [](const Plan& p) { EXPECT_EQ(p.id, "a"); }},
        {"no type", R"({"pid":3})",
         [](const Plan& p) {
             // An absent type stays unset instead of becoming an empty text, whereas a numeric pid
             // is turned into text.
             EXPECT_EQ(p.type, std::nullopt);
             EXPECT_EQ(p.pid, "3");
         }},
        {"name map", R"({"name":"{\"en\":\"Month\",\"cn\":\"月\"}"})",
         [](const Plan& p) { EXPECT_EQ(planDisplayName(p.name), "Month"); }},
        {"plain name", R"({"name":"Week"})",
         [](const Plan& p) { EXPECT_EQ(planDisplayName(p.name), "Week"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(parsePlan(recordJson(c.entry)));
    }
}

TEST(ParsePlan, PriceFlagsAreTruthyConfigValues) {
    for (const char* on : {"yes", "1", "on", "true", "TRUE", "Yes"}) {
        SCOPED_TRACE(on);
        // The flags sit inside the price, which has to be a string holding JSON, so the inner
        // object is dumped to text first.
        Json entry{
            {"price",
             core::dumpJson(Json{{"show_discount_rate", on}, {"popular", on}}).toStdString()}};
        const Plan plan = parsePlan(entry);
        EXPECT_TRUE(plan.showDiscountRate);
        EXPECT_TRUE(plan.popular);
        // The key is absent from the price here, and an absent flag reads as false.
        EXPECT_FALSE(plan.recommended);
    }
    // Case does not matter above, but spaces do: " true" is not trimmed and counts as off.
    for (const char* off : {"0", "no", " true", "off"}) {
        SCOPED_TRACE(off);
        Json entry{{"price", core::dumpJson(Json{{"show_discount_rate", off}}).toStdString()}};
        EXPECT_FALSE(parsePlan(entry).showDiscountRate);
    }
}

TEST(ParsePlan, APriceThatIsNoJsonObjectTextEndsTheFilling) {
    // Three ways to spoil the price: text of an array, an object that was not packed into text,
    // and text that does not parse. The id and weight filled before it are kept; time and link
    // come after it and stay 0 although the entry holds 50 and 2.
    for (const char* entry : {R"({"id":"1","weight":3,"price":"[1]","time":50,"link":2})",
                              R"({"id":"1","weight":3,"price":{"rmb":5},"time":50,"link":2})",
                              R"({"id":"1","weight":3,"price":"{not json","time":50,"link":2})"}) {
        SCOPED_TRACE(entry);
        const Plan plan = parsePlan(recordJson(entry));
        EXPECT_EQ(plan.id, "1");
        EXPECT_EQ(plan.weight, 3);
        EXPECT_EQ(plan.price, std::nullopt);
        EXPECT_EQ(plan.time, 0);
        EXPECT_EQ(plan.link, 0);
    }
    // A record that is not an object gives a plan with nothing but defaults.
    EXPECT_EQ(parsePlan(recordJson("[1,2]")), Plan());
}

TEST(PlanToJson, WritesTheEighteenKeysInOrder) {
    Plan plan = parsePlan(recordJson(
        R"({"id":"9","pid":"4","type":"vip","method":"point","weight":2,"price":"{\"rmb\":30,\"points\":\"500\"}",)"
        R"("time":86400,"flow":10,"link":3,"name":"Day","desc":"d"})"));
    const Json json = planToJson(plan);
    std::vector<std::string> keys;
    // The order is part of the result, so the keys are gathered as they are iterated and compared
    // as a list. The type is read from the entry but is not among the keys written.
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "id", "pid", "name", "weight", "price", "method", "rmb", "rmb_display",
                        "time_display", "show_discount_rate", "show_unit_price", "popular",
                        "recommended", "time", "bonusTime", "flow", "link", "desc"}));
    // The price goes out as a nested object, not as the text it came in.
    EXPECT_EQ(json["price"]["points"], "500");
    // The price has no time_display, which then counts as 0, so the whole time of 86400 appears as
    // bonus.
    EXPECT_EQ(json["bonusTime"], 86400);
    EXPECT_TRUE(planText(plan).startsWith(QStringLiteral("Plan {\"id\":\"9\"")));
}

// A context of its own per case, so that the store-channel answer is decided afresh.
class StoreChannelCase {
public:
    StoreChannelCase(const char* bundleId, const char* channel) : scope_(context_) {
        // The scope has been entered by the time this body runs, so the package info lands in the
        // new context. Both settings must be in place before the store-channel question is first
        // asked there.
        core::services().registerInstance(
            std::make_unique<platform::PackageInfo>(platform::PackageInfo{
                {}, QStringLiteral("1.0.0"), QStringLiteral("1"), QString::fromLatin1(bundleId)}));
        core::setDistributionChannel(QString::fromLatin1(channel));
    }

private:
    // Declared before the scope because the scope is built from it; in reverse order of
    // destruction the scope is left before the context goes away.
    core::ExecutionContext context_{QStringLiteral("store-channel")};
    core::ExecutionContext::Scope scope_;
};

TEST(ParsePlan, ChannelItemsOnlyInStoreBuildsByTheFirstListedKey) {
    // The keys are tried from the narrowest: channel::bundle, then the bundle, then the channel.
    // The first that holds a list wins and nothing is merged, so this text gives a and b but
    // neither c nor d.
    const char* all =
        R"({"macappstore::com.quorvane.macos":["a","b"],"com.quorvane.macos":["c"],"macappstore":["d"]})";
    const char* bundleAndChannel = R"({"com.quorvane.macos":["c"],"macappstore":[4]})";
    // The narrowest key holds a plain text instead of a list, so it is passed over and the
    // channel's list is used; its number 4 becomes the text "4".
    const char* channelOnly = R"({"macappstore::com.quorvane.macos":"x","macappstore":[4]})";
    struct Case {
        const char* bundle;
        const char* channel;
        const char* desc;
        QSet<QString> items;
    };
    // The last case has a channel key that would match, yet yields nothing: an unknown bundle is
    // no store build, and without one the description is not used for items. The same holds for
    // the seo channel. A description that is no JSON gives an empty set.
    const Case cases[] = {
        {"com.quorvane.macos", "macappstore", all, {"a", "b"}},
        {"com.quorvane.macos", "macappstore", bundleAndChannel, {"c"}},
        {"com.quorvane.macos", "macappstore", channelOnly, {"4"}},
        {"com.quorvane.macos", "macappstore", "not json", {}},
        {"com.quorvane.macos", "seo", all, {}},
        {"com.nettlewick.appstore",
         "brix_appstore",
         R"({"brix_appstore::com.nettlewick.appstore":["z"]})",
         {"z"}},
        {"org.example.other", "macappstore", all, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bundle) + " " + c.channel + " " + c.desc);
        // Must live until the end of the loop body, because the parsing below asks for the store
        // channel in this context.
        StoreChannelCase build(c.bundle, c.channel);
        EXPECT_EQ(core::isStoreChannelBuild(),
                  std::string(c.channel) != "seo" && std::string(c.bundle) != "org.example.other");
        EXPECT_EQ(parsePlan(Json{{"desc", c.desc}}).channelItems, c.items);
    }
}

TEST(StoreChannelBuild, FollowsTheBundleTable) {
    const std::pair<const char*, const char*> table[] = {
        {"net.oxlet.appstore", "appstore"},           {"com.quorvane.app", "googleplay"},
        {"com.quorvane.store", "googleplay"},         {"com.quorvane.macos", "macappstore"},
        {"com.nettlewick.appstore", "brix_appstore"}, {"com.nettlewick.app", "googleplay"},
    };
    for (const auto& [bundle, channel] : table) {
        SCOPED_TRACE(bundle);
        {
            // The inner block ends this context before the next one begins, so the second answer
            // cannot come from the first.
            StoreChannelCase build(bundle, channel);
            EXPECT_TRUE(core::isStoreChannelBuild());
        }
        // The bundle is known but the channel is not its own. For the bundle paired with
        // "appstore" this also shows that sharing a beginning is not enough; the whole name has to
        // match.
        StoreChannelCase other(bundle, "appstore_other");
        EXPECT_FALSE(core::isStoreChannelBuild());
    }
}

TEST(ParsePlanAccess, FixesTheSecondsLeftAtParseTime) {
    // A fixed moment is passed in so that the results do not depend on the clock.
    const QDateTime now =
        QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00Z"), Qt::ISODate);
    struct Case {
        const char* end;
        qint64 seconds;
    };
    // End times carry no zone and are read as UTC. Part seconds are cut: half a second ahead gives
    // 0, 1.999 seconds give 1. One day and one hour ahead is 25 * 3600 = 90000. An end that is
    // past, absent or unreadable gives 0 and not a negative number.
    const Case cases[] = {
        {"2026-03-01 12:00:00.500", 0}, {"2026-03-01 11:00:00", 0},     {nullptr, 0},
        {"2026-03-02 13:00:00", 90000}, {"2026-03-01 12:00:01.999", 1}, {"garbage", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end ? c.end : "none");
        Json entry{{"oid", "o"}};
        if (c.end) entry["end"] = c.end;
        EXPECT_EQ(parsePlanAccess(entry, now).remainingSeconds, c.seconds);
    }
}

TEST(ParsePlanAccess, FillsTheFieldsAndThePaidAmountApart) {
    const Json entry = recordJson(
        R"({"app":"brix","oid":12,"pid":"3","type":"vip","state":"Enable","payno":"P9",)"
        R"("paytime":"2026-01-10 08:00:00","time":"2592000.7","end":"2099-01-01 00:00:00",)"
        R"("flow":5,"link":"2","name":"{\"en\":\"VIP\"}","payamount":"not json"})");
    // No moment is passed, so the seconds left are measured from the present; the end in 2099
    // keeps them above zero.
    const PlanAccess access = parsePlanAccess(entry);
    EXPECT_EQ(access.oid, "12");
    // The state is put into small letters, so "Enable" in the record compares equal to "enable".
    EXPECT_EQ(access.state, "enable");
    EXPECT_EQ(access.payno, "P9");
    ASSERT_TRUE(access.paytime);
    EXPECT_EQ(access.paytime->toUTC(),
              QDateTime::fromString(QStringLiteral("2026-01-10T08:00:00Z"), Qt::ISODate));
    EXPECT_EQ(access.time, 2592000);
    EXPECT_EQ(access.link, 2);
    EXPECT_GT(access.remainingSeconds, 0);
    EXPECT_EQ(planDisplayName(access.name), "VIP");
    // An unreadable paid amount costs only itself: the fields checked above are filled all the
    // same, unlike a plan, whose filling stops at a bad price.
    EXPECT_EQ(access.payamount, std::nullopt);
    EXPECT_EQ(access.paidRmb, 0);

    Json paid = entry;
    paid["payamount"] = R"({"rmb":"12.5"})";
    // The amount is cut to whole units, 12.5 to 12, as for the price of a plan.
    EXPECT_EQ(parsePlanAccess(paid).paidRmb, 12);
    // A record that is no map still reads its paid amount as none and keeps every default.
    EXPECT_EQ(parsePlanAccess(Json::array()), PlanAccess());
}

TEST(FormatPrice, UsesTheCurrencyInCapitalsAndUpToTwoDecimals) {
    // The grouping comma in "1,234.5" comes from the locale, so the test fixes one instead of
    // relying on the machine's.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        double amount;
        const char* currency;
        std::optional<int> precision;
        const char* want;
    };
    // The code rmb is written as CNY; others are just put in capitals. Without a precision there
    // are at most two decimals and closing zeros are dropped, so 0.999 rounds to 1.00 and shows as
    // 1. A given precision is exact: 7 with 2 gives 7.00, and 2.345 with 0 gives 2.
    const Case cases[] = {
        {12.5, "rmb", std::nullopt, "CNY12.5"},
        {12, "rmb", std::nullopt, "CNY12"},
        {3.14159, "RMB", std::nullopt, "CNY3.14"},
        {7, "rmb", 2, "CNY7.00"},
        {1234.5, "usd", std::nullopt, "USD1,234.5"},
        {0.999, "eur", std::nullopt, "EUR1"},
        {2.345, "usd", 0, "USD2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(formatPrice(c.amount, QString::fromLatin1(c.currency), c.precision),
                  QString::fromLatin1(c.want));
    }
    // With neither currency nor precision given, the amount is taken as CNY.
    EXPECT_EQ(formatPrice(5), QStringLiteral("CNY5"));
    QLocale::setDefault(QLocale::c());
}

}  // namespace
}  // namespace kestro::membership
