#pragma once

#include "app/core/base/json.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace kestro::testservice {

class PlanStore;

// The rewards of one test account: its score (the user status sends it; ten score make one
// point), its reseller record and its points history.
struct TestRewardAccount {
    qint64 score = 120;
    std::optional<core::Json> agent;  // {"status", "email", "usdt_wallet_address", ...}
    core::Json history = core::Json::array();
};

// The rewards side of the test service, per account (by uid), and the answers ("data" maps)
// of its endpoints.
class RewardStore {
public:
    RewardStore();

    // The account's rewards, made on first use by `newAccount`, or else from the sample: 120
    // score and one referral.
    [[nodiscard]] TestRewardAccount& account(const QString& uid);
    std::function<TestRewardAccount(const QString& uid)> newAccount;
    // Forgets every account's rewards; they are made again on first use.
    void clearAccounts() { accounts_.clear(); }
    void setAccount(const QString& uid, TestRewardAccount account) {
        accounts_.insert(uid, std::move(account));
    }

    // The withdrawal options every account is offered.
    [[nodiscard]] core::Json& withdrawalOptions() { return withdrawalOptions_; }
    // The status an application gives: "active" (default) or "in_review".
    QString applyStatus = QStringLiteral("active");
    // Set: applications are refused with this reason.
    std::optional<QString> applyRefusal;
    // Set: withdrawals are refused with this reason once the device's checks passed.
    std::optional<QString> withdrawRefusal;
    // The next user status request fails (once) with {"status": "fail", "reason": "busy"}.
    bool failNextUserStatus = false;
    // The date of the first change the endpoints make; each later one is a minute after.
    QDateTime changesStart = QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);

    [[nodiscard]] core::Json historyData(const QString& uid);
    // Redeems the points plan `pid` of the catalogue: its price entry "points" in score. The
    // plan joins the account's entitlements when `plans` grants redeemed plans.
    [[nodiscard]] core::Json redeem(const QString& uid, PlanStore& plans, const QString& pid,
                                    const QString& method);
    [[nodiscard]] core::Json agentStatus(const QString& uid);
    [[nodiscard]] core::Json applyForAgent(const QString& uid, const QString& email);
    [[nodiscard]] core::Json updateAgent(const QString& uid, const QString& email,
                                         const QString& wallet);
    [[nodiscard]] core::Json optionsData() const;
    [[nodiscard]] core::Json withdraw(const QString& uid, const QString& optionId);
    // Gives a user-status "data" map the account's score.
    void decorateUserStatus(core::Json& data);

private:
    // Returns the entry's date ("yyyy-MM-dd HH:mm:ss").
    QString addHistory(TestRewardAccount& account, const char* type, qint64 points,
                       const core::Json& desc);

    QHash<QString, TestRewardAccount> accounts_;
    core::Json withdrawalOptions_;
    int changes_ = 0;  // each change is dated one minute after the one before
};

// {"status": "fail", "reason": reason}.
[[nodiscard]] core::Json rewardRefusal(const QString& reason);

}  // namespace kestro::testservice
