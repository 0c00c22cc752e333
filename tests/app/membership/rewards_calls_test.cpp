/*
 * Runs the rewards calls (reseller status, applying and saving, redeeming, withdrawing, options
 * and history) against the fake service and checks what each leaves behind in three places: the
 * callbacks, the account model and the service's request counts. Each test sets up the server
 * account through rewards(), or queues one canned answer for a path, then drives the task with
 * runTask() and looks at the results. A spending is two requests, the spending itself and then a
 * refresh of the user's status, and several tests depend on that order. The service keeps score in
 * tenths of a point, while the model shows whole points.
 */
#include "app/membership/agent_calls.h"
#include "app/membership/points_history.h"
#include "app/membership/points_redemption.h"
#include "app/membership/withdrawals.h"
#include "app/service/api_result.h"
#include "membership_fixture.h"

namespace kestro::membership {
namespace {

using namespace std::chrono_literals;

// The refresh after an accepted spending goes to this path, so its hit count shows whether the
// refresh was sent.
const QString kRewardsStatusPath = QStringLiteral("/api/v3/user/get");
const QString kRewardsAgentStatusPath = QStringLiteral("/api/v3/user/agent/status");
const QString kRewardsRedeemPath = QStringLiteral("/api/v3/points/redeem");
const QString kRewardsWithdrawPath = QStringLiteral("/api/v3/user/usdt/withdraw");

// What one rewards operation reported, in order.
struct RewardsOutcome {
    QStringList order;
    // Empty unless onError ran. An empty optional never equals a text, so comparing this with a
    // message also proves that the error was reported.
    std::optional<QString> error;
    Json answer;
};

// The callbacks hold the outcome by reference, so it has to outlive the task: the tests declare it
// before runTask() and read it afterwards. Entries are appended, so a callback that ran twice
// would show as an extra word in the order.
template <typename Value>
RewardCallbacks<Value> recordingCallbacks(RewardsOutcome& outcome) {
    RewardCallbacks<Value> callbacks;
    callbacks.onFinally = [&outcome] { outcome.order << QStringLiteral("done"); };
    callbacks.onError = [&outcome](const service::ApiException& error) {
        outcome.order << QStringLiteral("error");
        outcome.error = error.message();
    };
    callbacks.onSuccess = [&outcome](const Value& value) {
        outcome.order << QStringLiteral("success");
        // Only a Json value is kept. For the reseller calls, whose value is an optional AgentInfo,
        // the answer stays at its default and the tests look at the model instead.
        if constexpr (std::is_same_v<Value, Json>) outcome.answer = value;
    };
    return callbacks;
}

class RewardsCalls : public MembershipTest {
protected:
    testservice::TestRewardAccount& rewards() { return service_.rewards().account("1001"); }
    // Replaces the whole server-side record of account 1001. An empty wallet gives a reseller who
    // is active but has no address saved.
    void makeActiveReseller(const QString& wallet) {
        rewards().agent = Json{{"id", 1},
                               {"uid", "1001"},
                               {"email", "ada@kestrovpn.example"},
                               {"usdt_wallet_address", core::toStd(wallet)},
                               {"status", "active"}};
    }
    // An address that updateAgentInfo() accepts; the saving test below gets it back from the model
    // unchanged.
    static QString validWallet() { return QStringLiteral("TQn9Y2khEsLJW1ChVWFMSMeRDow5KcbLSE"); }
};

TEST_F(RewardsCalls, ANonResellerStatusIsAnAnswerWithoutRecord) {
    // The model starts with an active record, so finding none afterwards shows that the answer
    // cleared it.
    model_->setAgentInfo(account::agentInfoFromJson(Json{{"status", "active"}}));
    ASSERT_TRUE(runTask(loadAgentStatus(*model_, 60s)));
    EXPECT_FALSE(model_->agentInfo());
    EXPECT_TRUE(forcedLogouts_.isEmpty());
    // Fresh for a minute: a second load sends nothing.
    ASSERT_TRUE(runTask(loadAgentStatus(*model_, 60s)));
    EXPECT_EQ(service_.hits(kRewardsAgentStatusPath), 1);
    // An age limit of zero makes the earlier answer too old at once, so this load has to send a
    // request.
    ASSERT_TRUE(runTask(loadAgentStatus(*model_, 0ms)));
    EXPECT_EQ(service_.hits(kRewardsAgentStatusPath), 2);
}

TEST_F(RewardsCalls, AStatusFailureKeepsTheRecordAndFetchesAgainNextTime) {
    model_->setAgentInfo(account::agentInfoFromJson(Json{{"status", "active"}}));
    // The failure arrives inside an HTTP 200 answer, so it is the status in the data that has to
    // be noticed, not the HTTP code.
    service_.queue(kRewardsAgentStatusPath,
                   {200, R"({"data": {"status": "fail", "reason": "server busy"}})"});
    ASSERT_TRUE(runTask(loadAgentStatus(*model_, 60s)));
    EXPECT_TRUE(account::isAgentActive(model_->agentInfo()));
    // The same 60 s limit would hold this load back if the failed one had counted as fresh. The
    // queued failure is used up, so the fake now gives its own answer, no reseller, and that
    // clears the record.
    ASSERT_TRUE(runTask(loadAgentStatus(*model_, 60s)));
    EXPECT_EQ(service_.hits(kRewardsAgentStatusPath), 2);
    EXPECT_FALSE(model_->agentInfo());
}

TEST_F(RewardsCalls, ARecordWithoutEMailTakesTheAccountsOne) {
    auto user = signedInUser();
    user.email = QStringLiteral("ada@kestrovpn.example");
    model_->setUser(user);
    // The address is present but empty, which has to count the same as having none.
    rewards().agent = Json{{"status", "in_review"}, {"email", ""}};
    ASSERT_TRUE(runTask(loadAgentStatus(*model_, 60s)));
    ASSERT_TRUE(model_->agentInfo());
    EXPECT_EQ(model_->agentInfo()->email, "ada@kestrovpn.example");
    EXPECT_TRUE(account::isAgentInReview(model_->agentInfo()));
}

TEST_F(RewardsCalls, UpdateRefusalsBecomeTheirTexts) {
    struct Case {
        bool reseller;
        QString wallet;
        const char* want;
    };
    const Case cases[] = {
        {false, validWallet(),
         "Only active resellers can withdraw points. Apply for the reseller programme first."},
        {true, QStringLiteral("not-a-wallet"), "This is not a valid USDT wallet address."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        // The fake account lives through both passes, so the record is removed before the case
        // decides whether there is one.
        rewards().agent.reset();
        if (c.reseller) makeActiveReseller(QString());
        RewardsOutcome outcome;
        ASSERT_TRUE(runTask(
            updateAgentInfo(*model_, QStringLiteral("ada@kestrovpn.example"), c.wallet,
                            recordingCallbacks<std::optional<account::AgentInfo>>(outcome))));
        EXPECT_EQ(outcome.order, (QStringList{"done", "error"}));
        EXPECT_EQ(outcome.error, QString::fromLatin1(c.want));
    }
    // This refusal is queued by hand. The text expected below differs from the reason sent, which
    // shows that the reason is translated and not passed through.
    service_.queue(QStringLiteral("/api/v3/user/agent/update"),
                   {200, R"({"data": {"status": "fail", "reason": "invalid withdrawal info"}})"});
    RewardsOutcome mapped;
    ASSERT_TRUE(
        runTask(updateAgentInfo(*model_, QString(), QString(),
                                recordingCallbacks<std::optional<account::AgentInfo>>(mapped))));
    EXPECT_EQ(mapped.error, "Enter your USDT wallet address on the reseller page first.");
}

TEST_F(RewardsCalls, ApplyingThenSavingStoresTheRecord) {
    RewardsOutcome applied;
    ASSERT_TRUE(runTask(
        applyForAgent(*model_, recordingCallbacks<std::optional<account::AgentInfo>>(applied))));
    EXPECT_EQ(applied.order, (QStringList{"done", "success"}));
    EXPECT_TRUE(account::isAgentActive(model_->agentInfo()));
    RewardsOutcome saved;
    ASSERT_TRUE(
        runTask(updateAgentInfo(*model_, QStringLiteral("sales@kestrovpn.example"), validWallet(),
                                recordingCallbacks<std::optional<account::AgentInfo>>(saved))));
    EXPECT_EQ(saved.order, (QStringList{"done", "success"}));
    EXPECT_EQ(model_->agentInfo()->usdtWalletAddress, validWallet());
    EXPECT_EQ(model_->agentInfo()->email, "sales@kestrovpn.example");

    // Unlike the refusals in the previous test, this reason reaches the caller word for word.
    service_.rewards().applyRefusal = QStringLiteral("not enough score");
    RewardsOutcome refused;
    ASSERT_TRUE(runTask(
        applyForAgent(*model_, recordingCallbacks<std::optional<account::AgentInfo>>(refused))));
    EXPECT_EQ(refused.error, "not enough score");
}

TEST_F(RewardsCalls, ARedemptionLowersTheBalanceAfterTheRefresh) {
    // In tenths: plan 31 costs 500, so 1000 - 500 = 500 is left, which the model shows as 50
    // points.
    rewards().score = 1000;
    RewardsOutcome outcome;
    ASSERT_TRUE(runTask(redeemPoints(*model_, QStringLiteral("31"), kRedeemMethodPlan,
                                     recordingCallbacks<Json>(outcome))));
    EXPECT_EQ(outcome.order, (QStringList{"done", "success"}));
    EXPECT_EQ(outcome.answer.value("pid", ""), "31");
    EXPECT_EQ(model_->user()->point, 50);
    // The last request is the status refresh, so the redemption is the one before it.
    const auto body = core::parseJson(service_.requests()[service_.requests().size() - 2].body);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->value("redeem_method", ""), "plan");

    // The 500 tenths left do not cover plan 32, so the service refuses and the error callback
    // takes the place of success.
    RewardsOutcome refused;
    ASSERT_TRUE(runTask(redeemPoints(*model_, QStringLiteral("32"), kRedeemMethodPlan,
                                     recordingCallbacks<Json>(refused))));
    EXPECT_EQ(refused.order, (QStringList{"done", "error"}));
    EXPECT_EQ(refused.error, "not enough score");
}

TEST_F(RewardsCalls, AnAcceptedSpendingSucceedsEvenWhenTheRefreshFails) {
    rewards().score = 1000;
    makeActiveReseller(validWallet());
    for (const bool withdrawal : {false, true}) {
        SCOPED_TRACE(withdrawal ? "withdrawal" : "redemption");
        // Hits add up over both passes, so each pass compares with the count it started from.
        const int statusCalls = service_.hits(kRewardsStatusPath);
        // Set anew in each pass, because it covers only the next status request.
        service_.rewards().failNextUserStatus = true;
        RewardsOutcome outcome;
        auto spending = withdrawal ? withdrawPoints(*model_, QStringLiteral("7"),
                                                    recordingCallbacks<Json>(outcome))
                                   : redeemPoints(*model_, QStringLiteral("31"), kRedeemMethodPlan,
                                                  recordingCallbacks<Json>(outcome));
        ASSERT_TRUE(runTask(std::move(spending)));
        EXPECT_EQ(outcome.order, (QStringList{"done", "success"}));
        EXPECT_EQ(service_.hits(kRewardsStatusPath), statusCalls + 1);
        EXPECT_TRUE(model_->user());  // the failure signs nobody out
    }
    // The redemption takes 500 tenths and the withdrawal of 30 points takes 300, which leaves 200.
    // Both were charged although neither refresh succeeded.
    EXPECT_EQ(rewards().score, 1000 - 500 - 300);
    EXPECT_EQ(service_.hits(kRewardsRedeemPath), 1);
    EXPECT_EQ(service_.hits(kRewardsWithdrawPath), 1);
}

TEST_F(RewardsCalls, ARefusedTokenInTheRefreshAfterASpendingStillSignsOut) {
    // Both cases redeem plan 31 on the same account, and 1000 tenths pay for exactly two: 1000 -
    // 500 - 500 = 0.
    rewards().score = 1000;
    struct Case {
        const char* name;
        testservice::HttpAnswer status;
        QStringList signOuts;
    };
    const Case cases[] = {
        {"invalid token",
         {200, R"({"data": {"status": "fail", "reason": "invalid token"}})"},
         {"invalid token"}},
        {"server error", {500, R"({"reason": "down"})"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forcedLogouts_.clear();
        // Queued for the status path only, so the redemption itself gets the fake's normal answer
        // and just the refresh goes wrong. Both cases must report success; they differ only in
        // whether a sign-out follows.
        service_.queue(kRewardsStatusPath, c.status);
        RewardsOutcome outcome;
        ASSERT_TRUE(runTask(redeemPoints(*model_, QStringLiteral("31"), kRedeemMethodPlan,
                                         recordingCallbacks<Json>(outcome))));
        EXPECT_EQ(outcome.order, (QStringList{"done", "success"}));
        EXPECT_EQ(forcedLogouts_, c.signOuts);
    }
}

TEST_F(RewardsCalls, WithdrawalOptionsAndHistoryLoadIntoTheAccountState) {
    makeActiveReseller(validWallet());
    rewards().score = 1000;
    ASSERT_TRUE(runTask(loadWithdrawalOptions(*model_, 60s)));
    ASSERT_EQ(model_->withdrawalOptions().size(), 2u);
    EXPECT_EQ(model_->withdrawalOptions()[0].id, "7");
    // Options are priced in whole points: 30 here is 300 tenths of the server's score.
    EXPECT_EQ(model_->withdrawalOptions()[0].points, 30);
    RewardsOutcome outcome;
    ASSERT_TRUE(
        runTask(withdrawPoints(*model_, QStringLiteral("7"), recordingCallbacks<Json>(outcome))));
    EXPECT_EQ(outcome.order, (QStringList{"done", "success"}));
    // 1000 tenths are 100 points, and 100 - 30 = 70.
    EXPECT_EQ(model_->user()->point, 70);

    ASSERT_TRUE(runTask(loadPointsHistory(*model_)));
    const auto& history = model_->pointsHistory();
    ASSERT_EQ(history.size(), 2u);
    // The newest entry comes first, and a spending is listed with a negative number of points.
    EXPECT_EQ(history[0]["activity"], "history_withdraw");
    EXPECT_EQ(history[0]["points"], -30);
    EXPECT_EQ(history[1]["activity"], "history_user_signup");
    // No freshness window: every load asks again.
    ASSERT_TRUE(runTask(loadPointsHistory(*model_)));
    EXPECT_EQ(service_.hits(QStringLiteral("/api/v3/user/points_history")), 2);
}

TEST_F(RewardsCalls, AnInvalidTokenSignsOutInsteadOfReporting) {
    auto user = signedInUser();
    // A token the service never issued, so the withdrawal itself is refused, not the refresh after
    // it.
    user.token = QStringLiteral("unknown-token");
    model_->setUser(user);
    RewardsOutcome outcome;
    ASSERT_TRUE(
        runTask(withdrawPoints(*model_, QStringLiteral("7"), recordingCallbacks<Json>(outcome))));
    EXPECT_EQ(forcedLogouts_, (QStringList{"invalid token"}));
    // Only the error report is ruled out here; the test leaves open whether the final callback
    // runs.
    EXPECT_FALSE(outcome.order.contains("error"));
}

}  // namespace
}  // namespace kestro::membership
