/*
 * Connects the PlanStore to the REST paths and the legacy commands. Each request has its signature
 * checked first; then an answer function finds the account by token, asks the store, and returns a
 * map that is sent as "data". Refusals by the store or for an unknown token travel inside "data"
 * with status 200, and only a failed signature gives 403.
 */
#include "testservice/plan_routes.h"

#include "testservice/legacy_dispatch.h"
#include "testservice/plan_store.h"
#include "testservice/request_params.h"

namespace kestro::testservice {

namespace {

using core::Json;

HttpAnswer planJson(int status, const Json& value) {
    return HttpAnswer{status, core::dumpJson(value).toUtf8()};
}

// The uid and status of the account holding the request's token.
std::optional<std::pair<QString, Json>> planAccountOf(const PlanAccountLookup& lookup,
                                                      const Json& params) {
    const QString token = core::jsonString(params, "token");
    if (token.isEmpty() || !lookup) return std::nullopt;
    auto status = lookup(token);
    if (!status || !status->is_object()) return std::nullopt;
    const QString uid =
        status->contains("user") ? core::jsonString((*status)["user"], "uid") : QString();
    // The uid is the store's key, so a status without one counts as no account, and so does uid
    // "0".
    if (uid.isEmpty() || uid == QLatin1String("0")) return std::nullopt;
    return std::pair{uid, std::move(*status)};
}

// Accepts a JSON boolean as well as text, since query parameters arrive as text. "True" counts as
// true, "1" does not, and a missing key is false.
bool planFlag(const Json& params, const char* key) {
    const auto it = params.find(key);
    if (it == params.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    return core::jsonText(*it).toLower() == QLatin1String("true");
}

Json invalidToken() { return planRefusal(QStringLiteral("invalid token")); }

}  // namespace

Json planAccessesAnswer(PlanStore& plans, const PlanAccountLookup& lookup, const Json& params) {
    const auto account = planAccountOf(lookup, params);
    if (!account) return invalidToken();
    return plans.accessesData(account->first);
}

Json planSwitchAnswer(PlanStore& plans, const PlanAccountLookup& lookup, const Json& params) {
    const auto account = planAccountOf(lookup, params);
    if (!account) return invalidToken();
    // A refused switch leaves the current entitlement as it was.
    if (const auto refusal = plans.switchTo(account->first, core::jsonString(params, "oid"))) {
        return planRefusal(*refusal);
    }
    // The new record is the whole sign-in: its token map carries the token.
    Json status = account->second;
    // The token is written into a nested map, so anything there that is not an object is replaced
    // first.
    if (!status.contains("token") || !status["token"].is_object()) status["token"] = Json::object();
    status["token"]["token"] = core::toStd(core::jsonString(params, "token"));
    // Must follow switchTo, because it copies the entitlement that is current at this moment into
    // the status.
    plans.decorateUserStatus(status);
    return status;
}

// Needs no account: the catalogue is the same for each caller.
Json planCatalogueAnswer(const PlanStore& plans, const Json& params) {
    return plans.plansData(core::jsonString(params, "method"));
}

Json checkInAnswer(PlanStore& plans, const PlanAccountLookup& lookup, const Json& params) {
    const auto account = planAccountOf(lookup, params);
    if (!account) return invalidToken();
    return plans.checkInData(account->first, planFlag(params, "skip_checkin"));
}

void addPlanRoutes(HttpServer& server, LegacyDispatch& legacy, service::SigningValues signing,
                   std::shared_ptr<PlanStore> plans, PlanAccountLookup lookup) {
    using Answer = std::function<Json(const Json& params)>;
    const auto handlerOf = [signing](Answer answer) -> HttpHandler {
        return [signing, answer = std::move(answer)](const HttpRequest& request) {
            // Checked before the answer function runs, so a badly signed request cannot switch a
            // plan or count a check-in.
            const auto params = signedRequestParams(request, signing);
            if (!params) return planJson(403, {{"code", 403}, {"reason", "bad sign"}});
            return planJson(200, {{"data", answer(*params)}});
        };
    };
    // Capturing by reference is fine here because this helper runs only during addPlanRoutes. The
    // handlers it registers live longer, so they hold their own copies of the signing values, the
    // store pointer and the lookup.
    const auto both = [&](const char* restPath, const char* command, Answer answer) {
        const HttpHandler handler = handlerOf(std::move(answer));
        server.route("POST", QLatin1String(restPath), handler);
        legacy.add(QLatin1String(command), handler);
    };
    both("/api/v3/user/access/get", "accesses", [plans, lookup](const Json& params) {
        return planAccessesAnswer(*plans, lookup, params);
    });
    both("/api/v3/plan/get", "price",
         [plans](const Json& params) { return planCatalogueAnswer(*plans, params); });
    both("/api/v3/user/checkin", "checkin",
         [plans, lookup](const Json& params) { return checkInAnswer(*plans, lookup, params); });
    // Registered apart from the others because it has three routes and no legacy command.
    const HttpHandler switching = handlerOf(
        [plans, lookup](const Json& params) { return planSwitchAnswer(*plans, lookup, params); });
    server.route("POST", QStringLiteral("/api/v3/user/plan/switch"), switching);
    server.route("POST", QStringLiteral("/api/app/user_plan/switch"), switching);
    server.route("GET", QStringLiteral("/api/app/user_plan/switch"), switching);
}

}  // namespace kestro::testservice
