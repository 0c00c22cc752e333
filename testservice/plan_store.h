#pragma once

#include "app/core/base/json.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace kestro::testservice {

// The plans of one test account: its entitlements as the access endpoint sends them, the
// current one and the daily check-in counters.
struct TestPlanAccount {
    core::Json accesses = core::Json::array();
    QString currentOid;
    int deviceCheckIns = 0;
    int userCheckIns = 0;
    int checkInLimit = 3;
    bool checkInAllowed = true;  // false: the plan has no check-in ("not access")
    QString errorKey;            // the prefix of the "already checkin" texts; empty: none sent
    QDate checkInDay;            // with daily check-ins: the UTC day the counters are of
};

// The plans side of the test service: the entitlements and check-ins per account (by uid),
// the plan catalogue, and the answers ("data" maps) of their endpoints.
class PlanStore {
public:
    PlanStore();

    // The account's plans, made on first use by `newAccount`, or else from the sample: two
    // enabled entitlements ("<uid>-1", current, 3 devices; "<uid>-2", 2 devices) and a
    // disabled one ("<uid>-3").
    [[nodiscard]] TestPlanAccount& account(const QString& uid);
    std::function<TestPlanAccount(const QString& uid)> newAccount;
    void setAccount(const QString& uid, TestPlanAccount account) {
        accounts_.insert(uid, std::move(account));
    }
    [[nodiscard]] static TestPlanAccount sampleAccount(const QString& uid);
    // Forgets every account's plans and check-ins; they are made again on first use.
    void clearAccounts() { accounts_.clear(); }

    // The catalogue: a list of plan maps as the plan endpoint sends them.
    [[nodiscard]] core::Json& catalogue() { return catalogue_; }

    // Set: every switch is refused with this reason.
    std::optional<QString> switchRefusal;
    // The dates the check-in answers carry.
    QString statusRefetchTime = QStringLiteral("2099-01-01 00:00:00");
    QString nextCheckInTime = QStringLiteral("2099-01-02 08:30:00");
    // Set: the counters are of one UTC day and start at zero on the next; the answers name
    // the next midnight (UTC) as the refetch and next check-in time instead of the dates above.
    bool dailyCheckIns = false;
    // Set: a redemption of a points plan adds it to the account's entitlements (see grantPlan).
    bool redemptionsAddPlans = false;
    // The moment (UTC) daily check-ins and granted plans count from; none: the system clock.
    std::function<QDateTime()> clock;

    [[nodiscard]] core::Json accessesData(const QString& uid);
    [[nodiscard]] core::Json plansData(const QString& method) const;
    // Makes `oid` current when it is one of the account's enabled entitlements; the refusal
    // reason otherwise.
    [[nodiscard]] std::optional<QString> switchTo(const QString& uid, const QString& oid);
    [[nodiscard]] core::Json checkInData(const QString& uid, bool skip);
    // Gives a user-status "data" map the account's current entitlement: "user" "oid", its
    // plan type and its end.
    void decorateUserStatus(core::Json& data);
    // Adds the catalogue plan `plan` to the account's entitlements, enabled, paid at `paidAt`
    // ("yyyy-MM-dd HH:mm:ss") and ending its whole time after now; returns the new oid
    // ("<uid>-<n>", after the account's entitlements).
    QString grantPlan(const QString& uid, const core::Json& plan, const QString& paidAt);

private:
    [[nodiscard]] core::Json checkInCounters(const TestPlanAccount& account) const;
    [[nodiscard]] QDateTime now() const;
    // With daily check-ins, starts the counters over when the day they are of has passed.
    void startCheckInDay(TestPlanAccount& account) const;

    QHash<QString, TestPlanAccount> accounts_;
    core::Json catalogue_;
};

// The answer of a refused request: {"status": "fail", "reason": reason}.
[[nodiscard]] core::Json planRefusal(const QString& reason);

}  // namespace kestro::testservice
