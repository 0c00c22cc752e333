/*
 * Tests the rewards helpers that turn server JSON, remote config and failure reasons into records,
 * labels, links and decisions. Many of the tests walk a table of inputs with expected results, and
 * SCOPED_TRACE puts the current row into the message when one fails. Link and withdrawal switches
 * are read from the shared RemoteConfig, which the fixture empties before each test, so a test
 * sets just the keys it needs. History entries take a longer path: each raw entry is first
 * normalized, which gives it a date, an activity and an item, then sorted by that date, and its
 * text is built from the activity.
 */
#include "app/account/agent_info.h"
#include "app/account/withdrawal_option.h"
#include "app/core/config/remote_config.h"
#include "app/membership/agent_calls.h"
#include "app/membership/pages/reward_dialogs.h"
#include "app/membership/plan.h"
#include "app/membership/points_history.h"
#include "app/membership/points_redemption.h"
#include "app/membership/price_format.h"
#include "app/membership/query_link.h"
#include "app/membership/withdrawals.h"
#include "membership_fixture.h"

namespace kestro::membership {
namespace {

class RewardsRecords : public MembershipTest {
protected:
    void SetUp() override {
        MembershipTest::SetUp();
        // This runs after the base SetUp, so it also drops whatever values the config held by
        // then. The rows for an absent key depend on it: a value left over from another test would
        // turn "absent" into "set".
        core::RemoteConfig::current().values = Json::object();
    }
    // Returns a reference into the shared config, so an assignment through it is seen at once by
    // the code under test.
    static Json& config() { return core::RemoteConfig::current().values; }
};

// The first argument is a config key, not an address: the base link is looked up under it and the
// pairs are appended. A base that already has a query is continued with "&", so "r?src=app" plus
// u=1001 gives "r?src=app&u=1001".
TEST_F(RewardsRecords, QueryLinksEncodeTheirPairsInOrder) {
    config()["plain"] = "https://kestrovpn.example/r";
    config()["query"] = "https://kestrovpn.example/r?src=app";
    config()["empty"] = "";
    struct Case {
        const char* key;
        QueryParameters parameters;
        const char* want;
    };
    // Encoding is that of a form: a space becomes "+", "&" becomes "%26" and "é" its two UTF-8
    // bytes "%C3%A9", while "~-._" stay as they are. A key set to an empty base still yields
    // "?u=7", but an absent key or an empty parameter list yields no link at all. The pairs z, a,
    // m keep the order given and are not sorted.
    const Case cases[] = {
        {"plain", {{"u", "1001"}}, "https://kestrovpn.example/r?u=1001"},
        {"query", {{"u", "1001"}}, "https://kestrovpn.example/r?src=app&u=1001"},
        {"plain", {{"v", "a b&c"}}, "https://kestrovpn.example/r?v=a+b%26c"},
        {"plain", {{"k y", "é~-._"}}, "https://kestrovpn.example/r?k+y=%C3%A9~-._"},
        {"empty", {{"u", "7"}}, "?u=7"},
        {"absent", {{"u", "7"}}, ""},
        {"plain", {}, ""},
        {"plain", {{"z", "1"}, {"a", "2"}, {"m", "3"}}, "https://kestrovpn.example/r?z=1&a=2&m=3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(buildQueryLink(QString::fromLatin1(c.key), c.parameters),
                  QString::fromUtf8(c.want));
    }
}

// The value may be a plain flag or an object with a "withdraw" member. Nothing set, or an object
// without that member, leaves withdrawal on, while text that is neither a true flag nor readable
// JSON, such as "{broken", turns it off.
TEST_F(RewardsRecords, WithdrawalIsOfferedByFlagOrObjectAndWhenAbsent) {
    struct Case {
        std::optional<Json> value;
        bool want;
    };
    // Each string here is a JSON string value, so the object rows arrive as text that has to be
    // parsed a second time before "withdraw" can be read.
    const Case cases[] = {
        {std::nullopt, true},
        {Json("true"), true},
        {Json("false"), false},
        {Json("off"), false},
        {Json("1"), true},
        {Json(R"({"withdraw": false})"), false},
        {Json(R"({"withdraw": "on"})"), true},
        {Json(R"({"withdraw": true})"), true},
        {Json(R"({"other": 1})"), true},
        {Json("{broken"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value->dump() : "absent");
        // Each row starts from an empty config; otherwise the key of the row before would still be
        // there.
        config() = Json::object();
        if (c.value) config()["agent_feature_status"] = *c.value;
        EXPECT_EQ(agentWithdrawEnabled(), c.want);
    }
}

// Numbers become text (12 gives "12"), and null or missing fields become empty text, so callers
// need not tell the two apart.
TEST_F(RewardsRecords, ResellerRecordsReadEveryFieldAsText) {
    const auto info = account::agentInfoFromAnswer(Json{
        {"agent", {{"id", 12}, {"uid", "1001"}, {"status", "in_review"}, {"email", nullptr}}}});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->id, "12");
    EXPECT_EQ(info->email, "");
    EXPECT_EQ(info->usdtWalletAddress, "");
    EXPECT_FALSE(account::isAgentActive(info));
    EXPECT_TRUE(account::isAgentInReview(info));
    // The "agent" member must be an object. A bare string there, or an answer without the member,
    // gives no record rather than an empty one.
    EXPECT_FALSE(account::agentInfoFromAnswer(Json{{"agent", "active"}}));
    EXPECT_FALSE(account::agentInfoFromAnswer(Json{{"status", "ok"}}));
    // A status outside the known ones, here "suspended", is neither active nor in review, so code
    // that handles just those two must expect a third outcome.
    const auto other = account::agentInfoFromJson(Json{{"status", "suspended"}});
    EXPECT_FALSE(account::isAgentActive(other));
    EXPECT_FALSE(account::isAgentInReview(other));
    EXPECT_FALSE(account::isAgentActive(std::nullopt));
}

// Of the four entries only the plain string is dropped; objects with bad or missing fields stay
// and fall back to zero or empty values. The options therefore close up, and index 1 below is the
// third entry of the answer.
TEST_F(RewardsRecords, WithdrawalOptionsSkipWhatIsNotAnObject) {
    const auto options = account::withdrawalOptionsFromAnswer(Json::parse(R"({"options": [
        {"id": 7, "points": "500", "rmb": "35", "currency": "usdt"},
        "plain text",
        {"id": "8", "points": 12.5, "amount": "x", "rmb": "y"},
        {"points": 30, "amount": 3}
    ]})"));
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].id, "7");
    EXPECT_EQ(options[0].points, 500);
    // This entry has no "amount", so the value comes from "rmb", and the text "35" is read as a
    // number.
    EXPECT_EQ(options[0].amount, 35);
    EXPECT_EQ(options[0].currency, "usdt");
    // Points must be whole: 12.5 counts as 0 and is not rounded. The amount is 0 as well, since
    // neither "x" nor "y" is a number.
    EXPECT_EQ(options[1].points, 0);
    EXPECT_EQ(options[1].amount, 0);
    EXPECT_EQ(options[1].currency, std::nullopt);
    EXPECT_EQ(options[2].id, "");
    EXPECT_EQ(options[2].amount, 3);
    EXPECT_TRUE(account::withdrawalOptionsFromAnswer(Json{{"options", "none"}}).empty());
    EXPECT_TRUE(account::withdrawalOptionsFromAnswer(Json::array()).empty());
}

// Three checks run in turn and the first that fails gives the reason: agent status, then balance,
// then wallet address. An empty reason means the withdrawal may go ahead.
TEST_F(RewardsRecords, WithdrawalChecksRunInOrderAndAllowAnEqualBalance) {
    account::AgentInfo active;
    active.status = QStringLiteral("active");
    active.usdtWalletAddress = QStringLiteral("TWallet");
    account::AgentInfo blank = active;
    // A wallet address made of spaces counts as missing.
    blank.usdtWalletAddress = QStringLiteral("   ");
    account::AgentInfo pending = active;
    pending.status = QStringLiteral("in_review");
    account::WithdrawalOption option;
    option.id = QStringLiteral("7");
    option.points = 50;
    struct Case {
        std::optional<account::AgentInfo> agent;
        qint64 balance;
        const char* want;
    };
    // The order shows where two checks would fail. The blank wallet with a balance of 10 reports
    // the balance, since 10 is below 50, and the wallet is named only once the balance is 50. For
    // the active agent 49 is refused and 50, exactly the option's points, is enough.
    const Case cases[] = {
        {std::nullopt, 10, "not active agent"}, {pending, 10, "not active agent"},
        {blank, 10, "not enough score"},        {blank, 50, "invalid withdrawal info"},
        {active, 49, "not enough score"},       {active, 50, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(withdrawalRefusal(c.agent, c.balance, option), QString::fromLatin1(c.want));
    }
    EXPECT_EQ(withdrawalOptionLabel(option), QStringLiteral("50 points for ") + formatPrice(0));
}

// The points needed are a tenth of the stored value, rounded down: 125 gives 12, and 9 gives 0. A
// value that is no whole number also needs 0, but then the label has no points text, so "0 points"
// and an empty text are different cases.
TEST_F(RewardsRecords, PointsPricesAreATenthOfWholeNumbers) {
    struct Case {
        Json points;
        qint64 needed;
        const char* pointsText;
    };
    const Case cases[] = {
        {Json(125), 12, "12 points"}, {Json("125"), 12, "12 points"},
        {Json(10), 1, "1 point"},     {Json(9), 0, "0 points"},
        {Json(12.5), 0, ""},          {Json(""), 0, ""},
        {Json(nullptr), 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.points.dump());
        Plan plan;
        plan.name = Json{{"en", "VIP day"}, {"cn", "VIP 一天"}};
        plan.link = 2;
        plan.price = Json{{"points", c.points}};
        EXPECT_EQ(planPointsNeeded(plan), c.needed);
        const QString label = planOptionLabel(plan);
        EXPECT_EQ(label, QStringLiteral("VIP day 2 devices - ") + QString::fromUtf8(c.pointsText));
    }
    // Without a price and with a link of 0 both variable parts are empty, but their separators
    // stay, hence the two spaces before the dash.
    Plan single;
    single.name = "Solo";
    single.link = 0;
    EXPECT_EQ(planOptionLabel(single), "Solo  - ");
}

// Normalizing reads "desc" in two ways: as JSON text whose members are merged into the entry, or
// as plain text that becomes the item itself. The activity then comes from the entry, or failing
// that from the type.
TEST_F(RewardsRecords, HistoryEntriesAreCompletedFromTheirDescriptionAndType) {
    const Json fromObject = normalizePointsHistoryItem(Json::parse(R"({
        "type": "referral", "points": 20, "created": "2026-05-01 08:00:00",
        "desc": "{\"name\": {\"en\": \"Ada\", \"cn\": \"阿达\"}, \"activity\": \"friend_joined\"}"})"));
    // The name in the description is an object by language, and the item is its English text.
    EXPECT_EQ(fromObject["activityItem"], "Ada");
    EXPECT_EQ(fromObject["activity"], "friend_joined");
    EXPECT_TRUE(fromObject["date"].is_string());

    const Json plain = normalizePointsHistoryItem(
        Json{{"type", "referral"}, {"points", 20}, {"desc", "friend 1002"}});
    EXPECT_EQ(plain["activityItem"], "friend 1002");
    EXPECT_EQ(plain["activity"], "history_user_signup");
    EXPECT_TRUE(plain["date"].is_null());

    // Text that opens like an object but cannot be parsed gives no item at all, unlike plain text,
    // which is taken as it stands.
    const Json broken = normalizePointsHistoryItem(Json{{"type", "redeem_usdt"}, {"desc", "{bad"}});
    EXPECT_FALSE(broken.contains("activityItem"));
    EXPECT_EQ(broken["activity"], "history_withdraw");

    const Json untyped = normalizePointsHistoryItem(Json{{"points", 1}});
    EXPECT_EQ(untyped["type"], "not_applicable");
    EXPECT_EQ(untyped["activity"], "not_applicable");
    // A type without a mapping is passed through as the activity, and an activity the entry
    // already has wins over the type's mapping.
    EXPECT_EQ(normalizePointsHistoryItem(Json{{"type", "bonus_x"}})["activity"], "bonus_x");
    EXPECT_EQ(normalizePointsHistoryItem(Json{{"type", "redeem"}, {"activity", "own"}})["activity"],
              "own");
}

TEST_F(RewardsRecords, HistoryIsNewestFirstWithUndatedEntriesLast) {
    const auto entries = pointsHistoryFromAnswer(Json::parse(R"({"points_histories": [
        {"created": "2026-05-01 08:00:00", "type": "referral", "points": 1},
        {"type": "referral", "points": 2},
        {"created": "2026-06-01 08:00:00", "type": "referral", "points": 3},
        "not an entry"
    ]})"));
    // Even the entry that is no object is kept, as an undated one, so the size matches the answer.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0]["points"], 3);
    EXPECT_EQ(entries[1]["points"], 1);
    EXPECT_FALSE(entries[2]["date"].is_string());
    EXPECT_FALSE(entries[3]["date"].is_string());
    EXPECT_TRUE(pointsHistoryFromAnswer(Json{{"status", "fail"}}).empty());

    // A description may bring its own "date": one that is no date counts as none.
    const auto described = pointsHistoryFromAnswer(Json::parse(R"({"points_histories": [
        {"created": "2026-05-01 08:00:00", "points": 1,
         "desc": "{\"date\": \"262-005-01 08:00:00\"}"},
        {"created": "2026-05-01 08:00:00", "points": 2, "desc": "{\"date\": 5}"},
        {"created": "2026-04-01 08:00:00", "points": 3},
        {"points": 4, "desc": "{\"date\": \"2026-07-01T08:00:00.000\"}"}
    ]})"));
    ASSERT_EQ(described.size(), 4u);
    std::vector<int> order;
    for (const Json& entry : described) order.push_back(entry.value("points", 0));
    // Entry 4 comes first through the date in its description, July against April for entry 3.
    // Entries 1 and 2 have a valid "created", but the bad date from their description replaces it
    // and is then dropped, so they go last in the order they came.
    EXPECT_EQ(order, (std::vector<int>{4, 3, 1, 2}));
    EXPECT_TRUE(described[0]["date"].is_string());
    EXPECT_TRUE(described[1]["date"].is_string());
    EXPECT_TRUE(described[2]["date"].is_null());
    EXPECT_TRUE(described[3]["date"].is_null());

    const Json june = normalizePointsHistoryItem(Json{{"created", "2026-06-01 08:00:00"}});
    const Json may = normalizePointsHistoryItem(Json{{"created", "2026-05-01 08:00:00"}});
    const Json undated = normalizePointsHistoryItem(Json::object());
    // The members are references, so the compared entries must be named objects that outlive the
    // loop.
    struct Case {
        const Json& a;
        const Json& b;
        bool before;
    };
    // Two undated entries, or two equal dates, are not before each other in either direction. A
    // sort needs this strict order, and a comparison that answered true for equals would break it.
    for (const Case& c :
         {Case{june, may, true}, Case{may, june, false}, Case{june, undated, true},
          Case{undated, june, false}, Case{undated, undated, false}, Case{may, may, false}}) {
        EXPECT_EQ(comparePointsHistoryDates(c.a, c.b), c.before) << c.a.dump() << c.b.dump();
    }
}

// For history_redeem the reward type is tried first as part of the key: "pass" finds
// history_redeem_pass, while "gift" has no such text and falls back to the general one. An
// activity without a text is shown as it is.
TEST_F(RewardsRecords, ActivityTextsTryTheRewardTypeAndFillThePlaceholders) {
    ASSERT_NO_FATAL_FAILURE(
        loadServerTexts(Json{{"history_redeem_pass", "Pass {{rewardType}} {{amount}}"},
                             {"history_redeem_pass_type", "VIP pass"},
                             {"friend_joined", "{{item}} joined ({{activityStatus}})"},
                             {"friend_joined_done", "paid"}}));
    // Stops here if the server texts did not load, since the rows below would then fail for a
    // reason that has nothing to do with the texts' rules.
    ASSERT_EQ(core::Translator::instance().translate(QStringLiteral("history_redeem_pass_type")),
              "VIP pass");
    struct Case {
        Json entry;
        const char* want;
    };
    const Case cases[] = {
        {Json{{"activity", "history_redeem"},
              {"reward_type", "pass"},
              {"amount", "12.5"},
              {"currency", "usd"}},
         "Pass VIP pass "},
        {Json{{"activity", "history_redeem"}, {"reward_type", "gift"}, {"activityItem", "Day"}},
         "Redeemed Day"},
        {Json{{"activity", "friend_joined"}, {"status", "done"}, {"activityItem", "Ada"}},
         "Ada joined (paid)"},
        {Json{{"activity", "Sent as plain text"}}, "Sent as plain text"},
        {Json::object(), "N/A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        QString want = QString::fromUtf8(c.want);
        // The amount is expected through formatPrice, so the row follows its format instead of
        // fixing one.
        if (c.entry.contains("currency")) want += formatPrice(12.5, QStringLiteral("usd"));
        EXPECT_EQ(pointsHistoryActivityText(c.entry), want);
    }
}

// Reasons are compared exactly: a change of case or a trailing space makes a reason unknown, and
// it is then shown word for word under the general title without a button.
TEST_F(RewardsRecords, RewardFailuresMatchTheirReasonsExactly) {
    struct Case {
        const char* reason;
        bool warning;
        const char* title;
        const char* message;
        std::optional<RewardErrorAction> action;  // none: no button
    };
    const Case cases[] = {
        {"not active agent", false, "Withdrawal failed",
         "Only active resellers can withdraw points. Apply for the reseller programme first.",
         RewardErrorAction::ScrollToAgent},
        {"not enough score", true, "Not enough points",
         "You do not have enough points for this withdrawal.", std::nullopt},
        {"invalid withdrawal info", false, "Withdrawal failed",
         "Enter your USDT wallet address on the reseller page first.",
         RewardErrorAction::OpenAgentPage},
        {"not qualified", false, "Withdrawal failed",
         "Your account does not meet the withdrawal rules yet.", RewardErrorAction::ViewRules},
        {"Not Active Agent", false, "Withdrawal failed", "Not Active Agent", std::nullopt},
        {"not enough score ", false, "Withdrawal failed", "not enough score ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const auto view = describeRewardError(QString::fromLatin1(c.reason));
        EXPECT_EQ(view.warning, c.warning);
        EXPECT_EQ(view.title, QString::fromLatin1(c.title));
        EXPECT_EQ(view.message, QString::fromLatin1(c.message));
        EXPECT_EQ(view.button.has_value(), c.action.has_value());
        // The action is compared only where a button is expected, as it has no use without one.
        if (c.action) EXPECT_EQ(view.action, *c.action);
    }
    // Redeeming and applying reuse the same reasons but change what the user reads: the redeem
    // text speaks of a plan, and the title names the failed step.
    EXPECT_EQ(describeRedeemFailure(QStringLiteral("not enough score")).message,
              "You do not have enough points for this plan.");
    EXPECT_EQ(describeRedeemFailure(QStringLiteral("invalid plan")).title, "Redemption failed");
    const auto apply = describeAgentApplyFailure(QStringLiteral("invalid withdrawal info"));
    EXPECT_EQ(apply.title, "Application failed");
    EXPECT_EQ(apply.message, "Enter your USDT wallet address on the reseller page first.");
    EXPECT_TRUE(describeAgentApplyFailure(QStringLiteral("not enough score")).warning);
}

}  // namespace
}  // namespace kestro::membership
