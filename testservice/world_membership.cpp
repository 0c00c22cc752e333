/*
 * Seeds plans, check-ins, points, reseller records, the plan catalogue and related settings from
 * the membership part of the world data. One FieldReader passes through all the parsing functions
 * and collects the first problem, so callers can read a batch of fields and test failed() once.
 * applyMembershipWorld looks up each named account in the service's account store for its uid,
 * which means the accounts must exist beforehand. Parsed accounts wait in a local list until the
 * whole input is accepted; then the stores are emptied and refilled. The template for other
 * accounts is parsed again on demand by two callbacks left in the stores.
 */
#include "testservice/test_service.h"
#include "testservice/world_areas.h"

#include <QDateTime>

#include <memory>
#include <optional>
#include <tuple>

namespace kestro::testservice {

namespace {

using core::Json;

// Stands in plan ids and is replaced by the account's uid, so that one template can give different
// accounts different ids.
const QString kUidMark = QStringLiteral("{uid}");
// Stands in the texts of the configuration values and is replaced by the base address of the
// service.
const QString kApiMark = QStringLiteral("{api}");
const QStringList kConfigLanguages = {QStringLiteral("en"), QStringLiteral("zh_hans")};

// Reads typed fields out of the membership file; the first problem is kept with the place it
// was found at, and every later read gives an empty value.
class FieldReader {
public:
    // Keeps only the pointer, so the text it points to has to outlive the reader.
    explicit FieldReader(QString* error) : error_(error) {}

    [[nodiscard]] bool failed() const { return failed_; }
    // Later problems leave the first message alone. A failure does not stop further reading, so
    // callers have to test failed() before they use what they built. The false result lets a bool
    // function return the call itself.
    bool fail(const QString& where, const QString& problem) {
        if (!failed_) *error_ = where + QStringLiteral(": ") + problem;
        failed_ = true;
        return false;
    }

    QString text(const Json& object, const char* key, const QString& where, bool required = true) {
        const auto it = object.find(key);
        if (it == object.end() && !required) return {};
        // With `required` off, only a missing key is accepted. A key that is there must still hold
        // a non-empty text, so "" fails in both cases.
        if (it == object.end() || !it->is_string() || it->get<std::string>().empty()) {
            fail(where, QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
            return {};
        }
        return core::fromStd(it->get<std::string>());
    }

    qint64 whole(const Json& object, const char* key, const QString& where, qint64 fallback = 0) {
        const auto it = object.find(key);
        if (it == object.end()) return fallback;
        // The fallback covers a missing key without a problem. A value such as 1.5 or "3" is a
        // failure, even though the fallback is returned for it too.
        if (!it->is_number_integer()) {
            fail(where, QStringLiteral("\"%1\" is not a whole number").arg(QLatin1String(key)));
            return fallback;
        }
        return it->get<qint64>();
    }

    bool flag(const Json& object, const char* key, const QString& where, bool fallback) {
        const auto it = object.find(key);
        if (it == object.end()) return fallback;
        if (!it->is_boolean()) {
            fail(where, QStringLiteral("\"%1\" is neither true nor false").arg(QLatin1String(key)));
            return fallback;
        }
        return it->get<bool>();
    }

    // A map or a text, as the servers send JSON inside JSON: as text.
    std::string jsonText(const Json& object, const char* key, const QString& where) {
        const auto it = object.find(key);
        if (it == object.end()) return "{}";
        if (it->is_string()) return it->get<std::string>();
        if (!it->is_object()) {
            fail(where,
                 QStringLiteral("\"%1\" is neither a map nor a text").arg(QLatin1String(key)));
            return "{}";
        }
        return core::dumpJson(*it).toStdString();
    }

    // The result refers into `object` or to the static empty list, so it is valid only as long as
    // the data it was read from.
    const Json& list(const Json& object, const char* key, const QString& where) {
        static const Json kNone = Json::array();
        const auto it = object.find(key);
        if (it == object.end()) return kNone;
        if (!it->is_array()) {
            fail(where, QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key)));
            return kNone;
        }
        return *it;
    }

private:
    QString* error_;
    bool failed_ = false;
};

// Takes the text by value because replace() works in place. With uid 7, "a-{uid}" becomes "a-7",
// and a text without the mark comes back unchanged.
QString withUid(QString text, const QString& uid) { return text.replace(kUidMark, uid); }

// One entitlement of the access answer, in the order the servers send its fields.
Json worldAccess(FieldReader& read, const Json& entry, const QString& uid, const QString& where) {
    if (!entry.is_object()) {
        read.fail(where, QStringLiteral("a plan is not a map"));
        return {};
    }
    // The id is read first because it becomes part of the place, so that a problem in a later
    // field names the plan it belongs to.
    const QString oid = withUid(read.text(entry, "oid", where), uid);
    const QString place = where + QStringLiteral(" plan ") + oid;
    const QString state = read.text(entry, "state", place);
    if (state != QLatin1String("enable") && state != QLatin1String("disable")) {
        read.fail(place, QStringLiteral("\"state\" is neither \"enable\" nor \"disable\""));
    }
    // The braces evaluate their fields from top to bottom, so with several bad fields the topmost
    // is the one reported. "payno" is derived from the id: "a-7" gives "Pa-7". A missing "link"
    // counts as 1, a missing "time" or "flow" as 0.
    return Json{{"app", "brix"},
                {"oid", core::toStd(oid)},
                {"pid", core::toStd(read.text(entry, "pid", place))},
                {"type", core::toStd(read.text(entry, "type", place))},
                {"state", core::toStd(state)},
                {"payno", core::toStd(QStringLiteral("P") + oid)},
                {"paytime", core::toStd(read.text(entry, "paytime", place))},
                {"time", read.whole(entry, "time", place)},
                {"end", core::toStd(read.text(entry, "end", place))},
                {"flow", read.whole(entry, "flow", place)},
                {"link", read.whole(entry, "link", place, 1)},
                {"name", read.jsonText(entry, "name", place)},
                {"payamount", read.jsonText(entry, "paid", place)}};
}

// The plans and check-in counters of one account entry; `uid` replaces "{uid}" in its oids.
TestPlanAccount worldPlans(FieldReader& read, const Json& entry, const QString& uid,
                           const QString& where) {
    TestPlanAccount plans;
    plans.accesses = Json::array();
    bool currentEnabled = false;
    // The current id gets the same replacement as the ids of the plans, otherwise the comparison
    // in the loop could not match a marked id.
    plans.currentOid = withUid(read.text(entry, "current", where), uid);
    for (const Json& item : read.list(entry, "plans", where)) {
        Json access = worldAccess(read, item, uid, where);
        // Leaves before the entry is used, since for a plan that is no map worldAccess returns a
        // null value.
        if (read.failed()) return plans;
        if (core::jsonString(access, "oid") == plans.currentOid) {
            // Assigned rather than only switched on, so if an id appears twice the later entry
            // decides whether the current plan is enabled.
            currentEnabled = core::jsonString(access, "state") == QLatin1String("enable");
        }
        plans.accesses.push_back(std::move(access));
    }
    // Also catches an empty or missing list of plans: every account entry needs at least one
    // enabled plan that "current" names.
    if (!currentEnabled) {
        read.fail(where, QStringLiteral("the current plan %1 is not one of its enabled plans")
                             .arg(plans.currentOid));
    }
    const auto checkIn = entry.find("check_in");
    // Without "check_in" the counters keep the values a new TestPlanAccount starts with.
    if (checkIn != entry.end()) {
        if (!checkIn->is_object()) {
            read.fail(where, QStringLiteral("\"check_in\" is not a map"));
            return plans;
        }
        const QString place = where + QStringLiteral(" check-in");
        plans.userCheckIns = int(read.whole(*checkIn, "done", place));
        // The file has one number of check-ins done, and it counts for the user and the device
        // alike.
        plans.deviceCheckIns = plans.userCheckIns;
        // The limit already in the struct serves as the fallback, so a missing "limit" leaves it
        // as it was.
        plans.checkInLimit = int(read.whole(*checkIn, "limit", place, plans.checkInLimit));
        plans.checkInAllowed = read.flag(*checkIn, "allowed", place, true);
    }
    return plans;
}

// The score, points history and reseller record of one account entry.
TestRewardAccount worldRewards(FieldReader& read, const Json& entry, const QString& uid,
                               const QString& where) {
    TestRewardAccount rewards;
    rewards.score = read.whole(entry, "score", where);
    // Set to an empty list at once, so that an account without history yields [] and not null.
    rewards.history = Json::array();
    for (const Json& item : read.list(entry, "history", where)) {
        const QString place = where + QStringLiteral(" history");
        if (!item.is_object()) {
            read.fail(place, QStringLiteral("an entry is not a map"));
            return rewards;
        }
        Json line{{"created", core::toStd(read.text(item, "created", place))},
                  {"type", core::toStd(read.text(item, "type", place))},
                  {"points", read.whole(item, "points", place)}};
        // Optional fields are left out of the line when the file lacks them. "desc" becomes JSON
        // text, while the four fields below are copied in whatever type they have.
        if (item.contains("desc")) line["desc"] = read.jsonText(item, "desc", place);
        for (const char* key : {"amount", "currency", "status", "reward_type"}) {
            if (item.contains(key)) line[key] = item[key];
        }
        rewards.history.push_back(std::move(line));
    }
    const auto reseller = entry.find("reseller");
    if (reseller != entry.end()) {
        const QString place = where + QStringLiteral(" reseller");
        if (!reseller->is_object()) {
            read.fail(place, QStringLiteral("not a map"));
            return rewards;
        }
        // The agent is filled only when the file has a "reseller" map. Of its fields just "status"
        // must be there; a missing "id" becomes 0 and the other missing texts become empty.
        rewards.agent =
            Json{{"id", read.whole(*reseller, "id", place)},
                 {"uid", core::toStd(uid)},
                 {"email", core::toStd(read.text(*reseller, "email", place, false))},
                 {"usdt_wallet_address",
                  core::toStd(read.text(*reseller, "usdt_wallet_address", place, false))},
                 {"status", core::toStd(read.text(*reseller, "status", place))},
                 {"activated_at", core::toStd(read.text(*reseller, "activated_at", place, false))}};
    }
    return rewards;
}

// The catalogue entries as the plan endpoint sends them.
Json worldCatalogue(FieldReader& read, const Json& data) {
    Json catalogue = Json::array();
    for (const Json& entry : read.list(data, "catalogue", QStringLiteral("catalogue"))) {
        if (!entry.is_object()) {
            read.fail(QStringLiteral("catalogue"), QStringLiteral("a plan is not a map"));
            // Ends the loop with a partial list, which is never used: the caller tests failed()
            // before it stores anything.
            break;
        }
        const QString pid = read.text(entry, "pid", QStringLiteral("catalogue"));
        const QString place = QStringLiteral("catalogue plan ") + pid;
        const auto weight = entry.find("weight");
        catalogue.push_back(
            Json{{"id", core::toStd(read.text(entry, "id", place))},
                 {"pid", core::toStd(pid)},
                 {"type", core::toStd(read.text(entry, "type", place))},
                 {"method", core::toStd(read.text(entry, "method", place, false))},
                 {"weight",
                  weight != entry.end() && weight->is_number() ? weight->get<double>() : 100.0},
                 {"price", read.jsonText(entry, "price", place)},
                 {"time", read.whole(entry, "time", place)},
                 {"flow", read.whole(entry, "flow", place)},
                 {"link", read.whole(entry, "link", place, 1)},
                 {"name", read.jsonText(entry, "name", place)},
                 {"desc", nullptr}});
    }
    return catalogue;
}

// The configuration table with the area's values added to every language the configuration
// area served (and to the built-in languages); the values that area set itself are kept.
std::optional<QHash<QString, QByteArray>> withWorldConfig(const QHash<QString, QByteArray>& table,
                                                          const Json& values, const QString& api,
                                                          QString* error) {
    if (!values.is_object()) {
        *error = QStringLiteral("\"config\" is not a map");
        return std::nullopt;
    }
    QHash<QString, QByteArray> result = table;
    QStringList languages = table.keys();
    // A language missing from the table is added here and starts from "{}" below, so both
    // languages end up with the values.
    for (const QString& language : kConfigLanguages) {
        if (!languages.contains(language)) languages.append(language);
    }
    for (const QString& language : languages) {
        auto parsed = core::parseJson(table.value(language, QByteArrayLiteral("{}")));
        if (!parsed || !parsed->is_object()) {
            *error = QStringLiteral("the %1 configuration is not a JSON object").arg(language);
            return std::nullopt;
        }
        for (const auto& [key, value] : values.items()) {
            // A key that is already set wins. With {"a": 1} in the table and {"a": 2, "b":
            // "{api}/x"} as values, the result keeps a as 1 and adds b with the mark replaced.
            // Only texts at the top level are searched for the mark; one inside a nested map or
            // list stays.
            if (parsed->contains(key)) continue;
            (*parsed)[key] = value.is_string()
                                 ? Json(core::toStd(core::jsonText(value).replace(kApiMark, api)))
                                 : value;
        }
        result.insert(language, core::dumpJson(*parsed).toUtf8());
    }
    return result;
}

// What the referral and download links open: a page of the service itself.
void addWorldLinkPages(TestService& service) {
    const auto page = [](const char* title) -> HttpHandler {
        // The page is built once, and the handler holds its own copy of the bytes for as long as
        // the route exists.
        const QByteArray body =
            QByteArrayLiteral("<!doctype html><title>") + title +
            QByteArrayLiteral("</title><h1>") + title +
            QByteArrayLiteral("</h1><p>A page of the KestroVPN test world.</p>");
        return [body](const HttpRequest&) {
            return HttpAnswer{200, body, {{"Content-Type", "text/html; charset=utf-8"}}};
        };
    };
    service.route("GET", QStringLiteral("/invite"), page("Join me on KestroVPN"));
    service.route("GET", QStringLiteral("/download"), page("Get KestroVPN"));
}

}  // namespace

// The world's plans, points, reseller records and the plan catalogue: "member" with stacked
// plans, points, a history and a reseller record; "crowded" with one plan; every other
// account, "tester" and any account registered later, as a new account ("new_account").
// Everything is read before any store changes. The links of the configuration values name
// the service's address when it listens already (as the program applies the world).
bool applyMembershipWorld(TestService& service, const core::Json& data, QString* error) {
    // Shared by all reads of this function, so a single failed() covers everything read so far.
    FieldReader read(error);
    const QString top = QStringLiteral("membership");

    const auto blank = data.find("new_account");
    if (blank == data.end() || !blank->is_object()) {
        return read.fail(top, QStringLiteral("no \"new_account\" map"));
    }
    // Read once here, so that a broken template is reported now rather than at a sign-up.
    (void)worldPlans(read, *blank, QStringLiteral("0"), QStringLiteral("new_account"));
    (void)worldRewards(read, *blank, QStringLiteral("0"), QStringLiteral("new_account"));
    // These reads run on even after a problem; the test of failed() after them turns the first one
    // into the result.
    Json catalogue = worldCatalogue(read, data);
    const bool daily = read.flag(data, "daily_check_ins", top, false);
    const bool granting = read.flag(data, "redemptions_add_plans", top, false);
    const QString changesFrom = read.text(data, "reward_changes_from", top, false);
    const Json& options = read.list(data, "withdrawal_options", top);
    if (read.failed()) return false;
    QDateTime changesStart =
        QDateTime::fromString(changesFrom, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // An empty text gives an invalid date as well, but that only means no start was set. Just a
    // text that is there and cannot be read as a date is refused.
    if (!changesFrom.isEmpty() && !changesStart.isValid()) {
        return read.fail(top, QStringLiteral("\"reward_changes_from\" is not a date"));
    }
    // Parsing yields local time. This relabels the same clock reading as UTC instead of converting
    // it, so the start does not depend on the machine's time zone.
    changesStart.setTimeSpec(Qt::UTC);

    const auto accounts = data.find("accounts");
    if (accounts == data.end() || !accounts->is_object()) {
        return read.fail(top, QStringLiteral("no \"accounts\" map"));
    }
    // Collects the accounts under their uid, so that a problem in the last one leaves the stores
    // as they were.
    QList<std::tuple<QString, TestPlanAccount, TestRewardAccount>> seeded;
    for (const auto& [name, entry] : accounts->items()) {
        const QString username = core::fromStd(name);
        const TestAccount* account = service.accounts().find(username);
        if (!account) {
            return read.fail(username, QStringLiteral("no such account in the accounts area"));
        }
        if (!entry.is_object()) return read.fail(username, QStringLiteral("not a map"));
        TestPlanAccount accountPlans = worldPlans(read, entry, account->uid, username);
        TestRewardAccount accountRewards = worldRewards(read, entry, account->uid, username);
        if (read.failed()) return false;
        seeded.append({account->uid, std::move(accountPlans), std::move(accountRewards)});
    }
    // Starts as a copy of the current table, so without a "config" entry the final assignment
    // writes back the same values.
    std::optional<QHash<QString, QByteArray>> config = service.configContent().config;
    if (const auto values = data.find("config"); values != data.end()) {
        // Before the service listens its port is not known yet: the links name the host only.
        const QString api = service.api().port() != 0 ? service.baseUrl().toString()
                                                      : QStringLiteral("https://127.0.0.1");
        config = withWorldConfig(*config, *values, api, error);
        if (!config) return false;
    }

    PlanStore& plans = service.plans();
    RewardStore& rewards = service.rewards();
    // Accounts held from before are dropped first. Those not set again below are left to the
    // template callbacks.
    plans.clearAccounts();
    rewards.clearAccounts();
    // The callbacks outlive this call and `data` belongs to the caller, so they share one copy of
    // the template.
    const auto newAccount = std::make_shared<const Json>(*blank);
    plans.newAccount = [newAccount](const QString& uid) {
        QString ignored;
        // Problems go to a throwaway text, as a callback has nobody to report to. The same
        // template was read above with uid "0"; only the uid differs now.
        FieldReader again(&ignored);
        return worldPlans(again, *newAccount, uid, QStringLiteral("new_account"));
    };
    rewards.newAccount = [newAccount](const QString& uid) {
        QString ignored;
        FieldReader again(&ignored);
        return worldRewards(again, *newAccount, uid, QStringLiteral("new_account"));
    };
    for (auto& [uid, accountPlans, accountRewards] : seeded) {
        plans.setAccount(uid, std::move(accountPlans));
        rewards.setAccount(uid, std::move(accountRewards));
    }
    plans.catalogue() = std::move(catalogue);
    plans.dailyCheckIns = daily;
    plans.redemptionsAddPlans = granting;
    // Without a start in the file, the store keeps the one it has.
    if (changesStart.isValid()) rewards.changesStart = changesStart;
    // Asks the data again because the reader gives an empty list for a missing key too. A list
    // that is there but empty replaces the options, a missing one leaves them.
    if (data.contains("withdrawal_options")) rewards.withdrawalOptions() = options;
    service.configContent().config = std::move(*config);
    addWorldLinkPages(service);
    return true;
}

}  // namespace kestro::testservice
