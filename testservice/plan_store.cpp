/*
 * Holds the plans of each test account in memory and builds the "data" maps the plan endpoints
 * send. The per-account operations go through account(), which creates an entry on first use, so
 * an unknown uid gets plans instead of an error. switchTo changes which entitlement is current,
 * and decorateUserStatus later copies that one into a user status. Check-ins and granted plans
 * take their time from now(), so a test can steer both through clock.
 */
#include "testservice/plan_store.h"

namespace kestro::testservice {

namespace {

using core::Json;

// "name" and "paid" are stored as strings even when they hold JSON text. The payment number comes
// from the plan id: pid "21" gives "P21".
Json sampleAccess(const QString& oid, const char* pid, const char* type, const char* state,
                  const char* paytime, qint64 time, const char* end, int link, const char* name,
                  const char* paid) {
    return Json{{"app", "brix"},      {"oid", core::toStd(oid)},
                {"pid", pid},         {"type", type},
                {"state", state},     {"payno", "P" + std::string(pid)},
                {"paytime", paytime}, {"time", time},
                {"end", end},         {"flow", 0},
                {"link", link},       {"name", name},
                {"payamount", paid}};
}

Json samplePlan(const char* id, const char* pid, const char* type, const char* method,
                double weight, const char* price, qint64 time, int link, const char* name) {
    return Json{{"id", id},         {"pid", pid},     {"type", type},   {"method", method},
                {"weight", weight}, {"price", price}, {"time", time},   {"flow", 0},
                {"link", link},     {"name", name},   {"desc", nullptr}};
}

constexpr auto kServerDateFormat = "yyyy-MM-dd HH:mm:ss";

// Takes the UTC date and adds a day: 2026-01-31 23:59:00 UTC gives "2026-02-01 00:00:00". Exactly
// at midnight it names the following midnight, not the current one.
QString nextMidnightText(const QDateTime& now) {
    const QDateTime midnight(now.toUTC().date().addDays(1), QTime(0, 0), Qt::UTC);
    return midnight.toString(QLatin1String(kServerDateFormat));
}

// The pointer leads into the account's own list, so it must not be used after that list has
// changed. Null means no entitlement has this oid.
const Json* accessOf(const TestPlanAccount& account, const QString& oid) {
    for (const Json& access : account.accesses) {
        if (core::jsonString(access, "oid") == oid) return &access;
    }
    return nullptr;
}

}  // namespace

Json planRefusal(const QString& reason) {
    return Json{{"status", "fail"}, {"reason", core::toStd(reason)}};
}

PlanStore::PlanStore() {
    // The empty method and "point" split the catalogue for plansData. An entry's "time" is what
    // grantPlan adds, in seconds: the second plan's 7948800 makes 92 days, whatever its
    // "time_display" says.
    catalogue_ = Json::array({
        samplePlan("1", "21", "vip", "", 10,
                   R"({"rmb":"30","rmb_display":"30","time_display":2592000})", 2592000, 3,
                   R"({"en":"VIP monthly","cn":"VIP 月度"})"),
        samplePlan("2", "22", "vip", "", 20, R"({"rmb":"80","time_display":7776000,"popular":"1"})",
                   7948800, 3, R"({"en":"VIP quarterly","cn":"VIP 季度"})"),
        samplePlan("3", "23", "regular", "", 10, R"({"rmb":"10"})", 604800, 1, "Regular week"),
        samplePlan("4", "31", "vip", "point", 10, R"({"points":"500"})", 86400, 1,
                   R"({"en":"VIP day","cn":"VIP 一天"})"),
        samplePlan("5", "32", "vip", "point", 10, R"({"points":"3000"})", 604800, 2,
                   R"({"en":"VIP week","cn":"VIP 一周"})"),
    });
}

TestPlanAccount PlanStore::sampleAccount(const QString& uid) {
    TestPlanAccount account;
    account.accesses = Json::array({
        sampleAccess(uid + QStringLiteral("-1"), "21", "vip", "enable", "2026-01-10 08:00:00",
                     2592000, "2099-01-01 00:00:00", 3, R"({"en":"VIP monthly","cn":"VIP 月度"})",
                     R"({"rmb":"30"})"),
        sampleAccess(uid + QStringLiteral("-2"), "22", "vip", "enable", "2026-02-01 08:00:00",
                     7776000, "2099-06-01 00:00:00", 2, R"({"en":"VIP quarterly","cn":"VIP 季度"})",
                     R"({"rmb":"80"})"),
        sampleAccess(uid + QStringLiteral("-3"), "10", "regular", "disable", "2025-06-01 08:00:00",
                     2592000, "2025-07-01 08:00:00", 1, "Trial", "{}"),
    });
    // Must name an entry of the list above; otherwise decorateUserStatus finds nothing to copy.
    account.currentOid = uid + QStringLiteral("-1");
    return account;
}

// Use the reference at once and do not store it: clearAccounts drops the entry, and inserting
// another uid may move it.
TestPlanAccount& PlanStore::account(const QString& uid) {
    auto found = accounts_.find(uid);
    if (found == accounts_.end()) {
        found = accounts_.insert(uid, newAccount ? newAccount(uid) : sampleAccount(uid));
    }
    return *found;
}

QDateTime PlanStore::now() const {
    return clock ? clock().toUTC() : QDateTime::currentDateTimeUtc();
}

// Has to run before the counters are read or raised. An unset checkInDay differs from today, so
// with daily check-ins, counters preset by a test survive only if it also sets checkInDay to the
// current UTC day.
void PlanStore::startCheckInDay(TestPlanAccount& account) const {
    if (!dailyCheckIns) return;
    const QDate today = now().date();
    if (account.checkInDay == today) return;
    account.checkInDay = today;
    account.deviceCheckIns = 0;
    account.userCheckIns = 0;
}

Json PlanStore::accessesData(const QString& uid) {
    return Json{{"status", "ok"}, {"accesses", account(uid).accesses}};
}

Json PlanStore::plansData(const QString& method) const {
    Json prices = Json::array();
    for (const Json& plan : catalogue_) {
        const QString planMethod = core::jsonString(plan, "method");
        // An empty method selects the whole catalogue and "point" only the plans sold for points.
        // A method that no plan has gives an empty list, still with status "ok".
        if (method.isEmpty() || planMethod == method) prices.push_back(plan);
    }
    return Json{{"status", "ok"}, {"prices", prices}};
}

std::optional<QString> PlanStore::switchTo(const QString& uid, const QString& oid) {
    if (switchRefusal) return *switchRefusal;
    TestPlanAccount& plans = account(uid);
    const Json* access = accessOf(plans, oid);
    // An unknown oid and a disabled entitlement get the same reason. For a sample account with uid
    // 7, "7-2" is accepted and "7-3" refused.
    if (!access || core::jsonString(*access, "state") != QLatin1String("enable")) {
        return QStringLiteral("invalid oid");
    }
    plans.currentOid = oid;
    return std::nullopt;
}

Json PlanStore::checkInCounters(const TestPlanAccount& account) const {
    const QString refetch = dailyCheckIns ? nextMidnightText(now()) : statusRefetchTime;
    return Json{{"current_device_checkin_count", account.deviceCheckIns},
                {"current_user_checkin_count", account.userCheckIns},
                {"total_checkin_limit", account.checkInLimit},
                {"status_refetch_time", core::toStd(refetch)}};
}

// The order of the checks decides the answer: skip comes first, then whether check-in is allowed,
// then the limit. Each answer also carries the counters as they stand after the call.
Json PlanStore::checkInData(const QString& uid, bool skip) {
    TestPlanAccount& plans = account(uid);
    startCheckInDay(plans);
    // Only reads the counters, so it answers "ok" even for an account that may not check in or has
    // reached its limit.
    if (skip) {
        Json data{{"status", "ok"}};
        data.update(checkInCounters(plans));
        return data;
    }
    if (!plans.checkInAllowed) {
        Json data = planRefusal(QStringLiteral("not access"));
        data.update(checkInCounters(plans));
        return data;
    }
    // Only the user counter is held against the limit. With a limit of 3, the third check-in
    // raises it to 3 and the fourth is refused.
    if (plans.userCheckIns >= plans.checkInLimit) {
        Json data = planRefusal(QStringLiteral("already checkin"));
        if (!plans.errorKey.isEmpty()) data["error_key"] = core::toStd(plans.errorKey);
        data["next_available_checkin_time"] =
            core::toStd(dailyCheckIns ? nextMidnightText(now()) : nextCheckInTime);
        data.update(checkInCounters(plans));
        return data;
    }
    ++plans.deviceCheckIns;
    ++plans.userCheckIns;
    Json data{{"status", "ok"}};
    data.update(checkInCounters(plans));
    return data;
}

void PlanStore::decorateUserStatus(Json& data) {
    if (!data.is_object() || !data.contains("user") || !data["user"].is_object()) return;
    Json& user = data["user"];
    const QString uid = core::jsonString(user, "uid");
    if (uid.isEmpty() || uid == QLatin1String("0")) return;
    // May create the account, so a uid seen here for the first time is given the plans of a new
    // account.
    const TestPlanAccount& plans = account(uid);
    const Json* access = accessOf(plans, plans.currentOid);
    // Without a matching current entitlement the status stays as it came.
    if (!access) return;
    user["oid"] = core::toStd(plans.currentOid);
    user["endtime"] = (*access)["end"];
    user["access"] = Json{{"type", (*access)["type"]}};
}

QString PlanStore::grantPlan(const QString& uid, const Json& plan, const QString& paidAt) {
    TestPlanAccount& plans = account(uid);
    // Numbered from the length of the list: a sample account with three entries and uid 7 gets
    // "7-4". The oids stay unique only while entries are not removed.
    const QString oid = QStringLiteral("%1-%2").arg(uid).arg(plans.accesses.size() + 1);
    // Going through text accepts a number or a numeric string. A missing or unreadable time
    // becomes 0, so the entitlement ends at the moment it is granted.
    const qint64 time = core::jsonText(plan.value("time", Json(0))).toLongLong();
    // Counted from now(), not from paidAt, and written in UTC: 86400 seconds granted at 2026-03-01
    // 12:00:00 end at "2026-03-02 12:00:00".
    const QString end = now().addSecs(time).toString(QLatin1String(kServerDateFormat));
    Json access{{"app", "brix"},
                {"oid", core::toStd(oid)},
                {"pid", plan.value("pid", Json(""))},
                {"type", plan.value("type", Json("vip"))},
                {"state", "enable"},
                {"payno", core::toStd(QStringLiteral("R") + oid)},
                {"paytime", core::toStd(paidAt)},
                {"time", time},
                {"end", core::toStd(end)},
                {"flow", plan.value("flow", Json(0))},
                {"link", plan.value("link", Json(1))},
                {"name", plan.value("name", Json(""))},
                {"payamount", plan.value("price", Json("{}"))}};
    // currentOid is left alone, so the new entitlement takes effect only after switchTo is called
    // with the returned oid.
    plans.accesses.push_back(std::move(access));
    return oid;
}

}  // namespace kestro::testservice
