#pragma once

#include "app/core/base/json.h"

#include <QHash>
#include <QString>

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
};

// The plans side of the test service: the entitlements and check-ins per account (by uid),
// the plan catalogue, and the answers ("data" maps) of their endpoints.
class PlanStore {
public:
    PlanStore();

    // The account's plans, made from the sample on first use: two enabled entitlements
    // ("<uid>-1", current, 3 devices; "<uid>-2", 2 devices) and a disabled one ("<uid>-3").
    [[nodiscard]] TestPlanAccount& account(const QString& uid);
    void setAccount(const QString& uid, TestPlanAccount account) {
        accounts_.insert(uid, std::move(account));
    }
    [[nodiscard]] static TestPlanAccount sampleAccount(const QString& uid);

    // The catalogue: a list of plan maps as the plan endpoint sends them.
    [[nodiscard]] core::Json& catalogue() { return catalogue_; }

    // Set: every switch is refused with this reason.
    std::optional<QString> switchRefusal;
    // The dates the check-in answers carry.
    QString statusRefetchTime = QStringLiteral("2099-01-01 00:00:00");
    QString nextCheckInTime = QStringLiteral("2099-01-02 08:30:00");

    [[nodiscard]] core::Json accessesData(const QString& uid);
    [[nodiscard]] core::Json plansData(const QString& method) const;
    // Makes `oid` current when it is one of the account's enabled entitlements; the refusal
    // reason otherwise.
    [[nodiscard]] std::optional<QString> switchTo(const QString& uid, const QString& oid);
    [[nodiscard]] core::Json checkInData(const QString& uid, bool skip);
    // Gives a user-status "data" map the account's current entitlement: "user" "oid", its
    // plan type and its end.
    void decorateUserStatus(core::Json& data);

private:
    [[nodiscard]] core::Json checkInCounters(const TestPlanAccount& account) const;

    QHash<QString, TestPlanAccount> accounts_;
    core::Json catalogue_;
};

// The answer of a refused request: {"status": "fail", "reason": reason}.
[[nodiscard]] core::Json planRefusal(const QString& reason);

}  // namespace kestro::testservice
