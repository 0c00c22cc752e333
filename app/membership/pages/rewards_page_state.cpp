/*
 * Decides when the rewards data is fetched again and turns account changes into page state. Each
 * reading of the account compares its uid with the stored code; a difference leaves a reload
 * pending, and it stays pending while certain earlier fetches still run. The loads are not awaited
 * here; callbacks then settle the rules tab and the withdrawal option. Listeners hear of changes
 * through one signal without arguments, so they have to read the getters again.
 */
#include "app/membership/pages/rewards_page_state.h"

#include "app/account/user_model.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/translator.h"
#include "app/engagement/page_tour.h"
#include "app/membership/agent_calls.h"
#include "app/membership/pages/reward_text_block.h"
#include "app/membership/query_link.h"
#include "app/membership/referral_link.h"
#include "app/membership/store_model.h"
#include "app/membership/withdrawals.h"
#include "app/service/api_client.h"
#include "app/service/freshness_marks.h"

#include <algorithm>

namespace kestro::membership {

namespace {

using namespace std::chrono_literals;

constexpr auto kRewardsDataAge = 60s;
// Must equal the initial value of referralCode_: initRewardsPage uses it to tell the first reading
// from a change of user.
const QString kUnreadCode = QStringLiteral("0");
const QString kRewardsTourPage = QStringLiteral("share");
const QString kStorePlansFreshnessKey = QStringLiteral("plans");

// Whether a fetch of `key` runs now.
bool rewardsFetchRunning(const QString& key, const QString& suffix = {}) {
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    if (!client) return false;
    service::RefreshOptions running;
    running.useServerMark = false;
    running.suffix = suffix;
    // Without an age limit only a fetch in flight makes it not due.
    return !service::needsRefresh(*client, key, running);
}

// Runs `then` once `work` is over, unless the page state went first.
QCoro::Task<> rewardsLoadThen(QCoro::Task<> work, QPointer<RewardsPageState> self,
                              std::function<void(RewardsPageState&)> then) {
    // The arguments are held by value, so they last through the wait; the page state is tested
    // only afterwards because it can be destroyed meanwhile.
    co_await work;
    if (self) then(*self);
}

}  // namespace

RewardsPageState::RewardsPageState(QPointer<account::UserModel> user, QPointer<StoreModel> store,
                                   QObject* parent)
    : QObject(parent),
      user_(std::move(user)),
      store_(std::move(store)),
      withdrawalOffered_(agentWithdrawEnabled()) {}

QString RewardsPageState::referralLink() const {
    return membership::referralLink(referralCode_.value_or(QString()));
}

void RewardsPageState::initRewardsPage() {
    const auto* account = user_ && user_->user() ? &*user_->user() : nullptr;
    signedIn_ = user_ && user_->isLoggedInAndValid();
    // Stays empty for a guest and also for an account whose login is not valid, though the latter
    // still supplies points and token.
    std::optional<QString> code;
    if (signedIn_ && account) code = account->uid;
    pointsBalance_ = account ? account->point : 0;

    const std::optional<QString> previous = referralCode_;
    // Or-ed with the old flag, so a reload held back by a running fetch survives a call that sees
    // the same code. Going from "0" to "42" reloads with the 60 s limit; from "42" to "57" the
    // limit drops to 0; from "42" to no code it reloads but keeps the limit.
    reloadPending_ = reloadPending_ || code != previous;
    if (previous != kUnreadCode && previous != code && code) {
        // Another user signed in: nothing cached counts, and the tabs start over.
        maxAge_ = 0ms;
        agentRulesTabChosen_ = false;
        rulesTab_ = 0;
    }
    referralCode_ = code;

    if (reloadPending_ && !rewardsFetchRunning(kStorePlansFreshnessKey, kPointsPlanKind)) {
        if (signedIn_ && rewardsFetchRunning(kAgentStatusKey)) {
            // Returning before the flag and the age limit are reset keeps the reload due, so the
            // next call can start it.
            emit changed();
            core::spawnGuarded(engagement::showPageTour(kRewardsTourPage));
            return;
        }
        if (signedIn_ && user_) {
            QPointer<RewardsPageState> self(this);
            core::spawnGuarded(rewardsLoadThen(loadAgentStatus(*user_, maxAge_), self,
                                               [](RewardsPageState& s) { s.afterAgentStatus(); }));
            core::spawnGuarded(
                rewardsLoadThen(loadWithdrawalOptions(*user_, maxAge_), self,
                                [](RewardsPageState& s) { s.afterWithdrawalOptions(); }));
        }
        if (store_) {
            StoreLoadOptions options;
            options.ageLimit = maxAge_;
            const QString token = account ? account->token : QString();
            core::spawnGuarded(loadStorePlans(*store_, kPointsPlanKind, token, options));
        }
        // Reset only after the loads have been given maxAge_, so the zero limit that follows a
        // change of user covers a single round.
        reloadPending_ = false;
        maxAge_ = kRewardsDataAge;
    }
    emit changed();
    core::spawnGuarded(engagement::showPageTour(kRewardsTourPage));
}

void RewardsPageState::afterAgentStatus() {
    if (agentRulesTabChosen_ || !user_) return;
    // Set before the checks, so an account that is not an active reseller uses up the one attempt
    // too; later loads then leave the user's tab alone until a new code clears the flag.
    agentRulesTabChosen_ = true;
    const bool agentRules = !optionalRewardText("rule_agent_body").isEmpty();
    if (isAgentActive(user_->agentInfo()) && agentRules) setRulesTab(1);
}

void RewardsPageState::afterWithdrawalOptions() {
    if (!user_) return;
    const auto& options = user_->withdrawalOptions();
    if (selectedOption_) {
        // Still offered: the choice stays, with what the server says of it now.
        const auto same = std::find(options.begin(), options.end(), *selectedOption_);
        if (same != options.end()) {
            // An entry that compares equal can still carry new figures, so these three are checked
            // on their own; without a difference no signal goes out.
            const bool changedNow = same->points != selectedOption_->points ||
                                    same->amount != selectedOption_->amount ||
                                    same->currency != selectedOption_->currency;
            if (changedNow) setSelectedOption(*same);
            return;
        }
    }
    // The former choice is gone or there was none: the first option takes over, and an empty list
    // clears the selection.
    setSelectedOption(options.empty() ? std::nullopt
                                      : std::optional<account::WithdrawalOption>(options.front()));
}

void RewardsPageState::setPointsTab(int index) {
    if (index == pointsTab_) return;
    pointsTab_ = index;
    emit changed();
}

void RewardsPageState::setRulesTab(int index) {
    if (index == rulesTab_) return;
    rulesTab_ = index;
    emit changed();
}

void RewardsPageState::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    emit changed();
}

void RewardsPageState::setAgentHighlighted(bool highlighted) {
    if (highlighted == agentHighlighted_) return;
    agentHighlighted_ = highlighted;
    emit changed();
}

// Unlike the tab setters, this signals even when the value is the same.
void RewardsPageState::setSelectedOption(std::optional<account::WithdrawalOption> option) {
    selectedOption_ = std::move(option);
    emit changed();
}

void RewardsPageState::setSelectedPlanId(std::optional<QString> id) {
    selectedPlanId_ = std::move(id);
    emit changed();
}

}  // namespace kestro::membership
