/*
 * Keeps a score, a reseller record and a points history per uid, and builds the "data" maps that
 * the reward endpoints send. An account is made the first time account() is asked for it, so even
 * a read can create one. Spending makes its checks first, then lowers the score and writes a
 * history entry, so a refusal changes neither. Balances are in score, while the history and the
 * withdrawal options count points. Entry dates come from a counter shared by the accounts, not
 * from the clock.
 */
#include "testservice/reward_store.h"

#include "testservice/plan_store.h"

#include <QDateTime>

namespace kestro::testservice {

namespace {

using core::Json;

constexpr qint64 kScorePerPoint = 10;

bool validWalletAddress(const QString& wallet) {
    // A TRC-20 address: "T" and 33 more letters or digits.
    static const qsizetype kLength = 34;
    if (wallet.size() != kLength || !wallet.startsWith(QLatin1Char('T'))) return false;
    for (const QChar c : wallet) {
        // isLetterOrNumber() also accepts letters outside ASCII, so the bound is needed. Only the
        // form is checked, not a checksum.
        if (!c.isLetterOrNumber() || c.unicode() > 0x7F) return false;
    }
    return true;
}

}  // namespace

Json rewardRefusal(const QString& reason) {
    return Json{{"status", "fail"}, {"reason", core::toStd(reason)}};
}

RewardStore::RewardStore() {
    // Ids and points appear both as numbers and as texts, so a reader of these entries must take
    // either; withdraw() goes through core::jsonText() for both.
    withdrawalOptions_ = Json::array({
        Json{{"id", 7}, {"points", "30"}, {"rmb", "3"}, {"currency", "usdt"}},
        Json{{"id", "8"}, {"points", 300}, {"amount", 25}, {"currency", "usdt"}},
    });
}

// The reference points into the hash: clearAccounts() ends it and adding another account may move
// it, so don't keep it across such calls.
TestRewardAccount& RewardStore::account(const QString& uid) {
    auto it = accounts_.find(uid);
    if (it == accounts_.end() && newAccount) it = accounts_.insert(uid, newAccount(uid));
    if (it == accounts_.end()) {
        TestRewardAccount sample;
        sample.history = Json::array({Json{{"created", "2026-05-01 08:00:00"},
                                           {"type", "referral"},
                                           {"points", 20},
                                           {"desc", "friend 1002"}}});
        it = accounts_.insert(uid, std::move(sample));
    }
    return *it;
}

QString RewardStore::addHistory(TestRewardAccount& account, const char* type, qint64 points,
                                const Json& desc) {
    // With the default start the first change is dated 08:00:00 and the second 08:01:00, whichever
    // accounts they belong to. clearAccounts() leaves the counter running.
    const QDateTime at = changesStart.toUTC().addSecs(60 * qint64(changes_++));
    const QString created = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    Json entry{{"created", core::toStd(created)}, {"type", type}, {"points", points}};
    // Stored as JSON text, not as a nested map; a null description leaves the key out.
    if (!desc.is_null()) entry["desc"] = core::dumpJson(desc).toStdString();
    account.history.push_back(std::move(entry));
    return created;
}

Json RewardStore::historyData(const QString& uid) {
    return Json{{"status", "ok"}, {"points_histories", account(uid).history}};
}

Json RewardStore::redeem(const QString& uid, PlanStore& plans, const QString& pid,
                         const QString& method) {
    if (method != QLatin1String("plan")) return rewardRefusal(QStringLiteral("invalid method"));
    const Json* plan = nullptr;
    for (const Json& entry : plans.catalogue()) {
        // The plan must be sold for points; if several such entries share the pid, the last one
        // wins.
        if (core::jsonString(entry, "pid") == pid &&
            core::jsonString(entry, "method") == QLatin1String("point")) {
            plan = &entry;
        }
    }
    if (!plan) return rewardRefusal(QStringLiteral("invalid plan"));
    const auto price = core::parseJsonObject(core::jsonString(*plan, "price").toUtf8());
    const qint64 cost = price ? core::jsonString(*price, "points").toLongLong() : 0;
    auto& holder = account(uid);
    if (holder.score < cost) return rewardRefusal(QStringLiteral("not enough score"));
    // With the default 120 score and a price of 100, 20 remain and the history says -10 points.
    // The division drops a remainder: a price of 125 is logged as -12.
    holder.score -= cost;
    // The catalogue keeps a plan's name map as JSON text; the history sends the map.
    Json name = (*plan)["name"];
    if (auto decoded = core::parseJsonObject(core::jsonText(name).toUtf8())) name = *decoded;
    const QString redeemedAt =
        addHistory(holder, "redeem", -(cost / kScorePerPoint), Json{{"name", name}});
    if (plans.redemptionsAddPlans) plans.grantPlan(uid, *plan, redeemedAt);
    return Json{{"status", "ok"}, {"pid", core::toStd(pid)}};
}

Json RewardStore::agentStatus(const QString& uid) {
    const auto& holder = account(uid);
    if (!holder.agent) return rewardRefusal(QStringLiteral("not active agent"));
    return Json{{"status", "ok"}, {"agent", *holder.agent}};
}

// An existing record is returned as it stands, even if `applyStatus` has changed since.
// `applyRefusal` is looked at first, so it also refuses accounts that already have a record.
Json RewardStore::applyForAgent(const QString& uid, const QString& email) {
    if (applyRefusal) return rewardRefusal(*applyRefusal);
    auto& holder = account(uid);
    if (!holder.agent) {
        holder.agent =
            Json{{"id", 500 + accounts_.size()},       {"uid", core::toStd(uid)},
                 {"email", core::toStd(email)},        {"usdt_wallet_address", ""},
                 {"status", core::toStd(applyStatus)}, {"activated_at", "2026-12-01 08:00:00"}};
    }
    return Json{{"status", "ok"}, {"agent", *holder.agent}};
}

Json RewardStore::updateAgent(const QString& uid, const QString& email, const QString& wallet) {
    auto& holder = account(uid);
    // A record made while `applyStatus` was "in_review" exists but is refused here, though
    // agentStatus() shows it.
    if (!holder.agent || core::jsonString(*holder.agent, "status") != QLatin1String("active")) {
        return rewardRefusal(QStringLiteral("not active agent"));
    }
    if (!validWalletAddress(wallet)) return rewardRefusal(QStringLiteral("invalid usdt address"));
    (*holder.agent)["email"] = core::toStd(email);
    (*holder.agent)["usdt_wallet_address"] = core::toStd(wallet);
    return Json{{"status", "ok"}, {"agent", *holder.agent}};
}

Json RewardStore::optionsData() const {
    return Json{{"status", "ok"}, {"options", withdrawalOptions_}};
}

Json RewardStore::withdraw(const QString& uid, const QString& optionId) {
    auto& holder = account(uid);
    if (!holder.agent || core::jsonString(*holder.agent, "status") != QLatin1String("active")) {
        return rewardRefusal(QStringLiteral("not active agent"));
    }
    // applyForAgent() starts with an empty wallet, so withdrawals are refused until updateAgent()
    // has stored one.
    if (core::jsonString(*holder.agent, "usdt_wallet_address").trimmed().isEmpty()) {
        return rewardRefusal(QStringLiteral("invalid withdrawal info"));
    }
    const Json* option = nullptr;
    for (const Json& entry : withdrawalOptions_) {
        if (core::jsonText(entry["id"]) == optionId) option = &entry;
    }
    if (!option) return rewardRefusal(QStringLiteral("invalid option"));
    const qint64 points = core::jsonText((*option)["points"]).toLongLong();
    // Option 7 asks for 30 points, which is 300 score, so a sample account with 120 is refused.
    if (holder.score < points * kScorePerPoint) {
        return rewardRefusal(QStringLiteral("not enough score"));
    }
    if (withdrawRefusal) return rewardRefusal(*withdrawRefusal);
    holder.score -= points * kScorePerPoint;
    addHistory(holder, "redeem_usdt", -points, nullptr);
    return Json{{"status", "ok"}, {"option_id", core::toStd(optionId)}};
}

// Leaves `data` as it is without a user map or a uid; otherwise this may create the account.
void RewardStore::decorateUserStatus(Json& data) {
    if (!data.is_object() || !data.contains("user") || !data["user"].is_object()) return;
    const QString uid = core::jsonString(data["user"], "uid");
    if (uid.isEmpty() || uid == QLatin1String("0")) return;
    data["user"]["score"] = account(uid).score;
}

}  // namespace kestro::testservice
