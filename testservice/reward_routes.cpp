/*
 * Connects the reward endpoints to the reward store through one common wrapper. A request passes
 * the signature check, its token is resolved to an account, and the endpoint's own function then
 * returns the "data" map that goes into the answer. The store's refusals therefore arrive as HTTP
 * 200 with "status" "fail", and 403 is kept for signatures. The handlers share the stores by
 * pointer, so a test sees their changes.
 */
#include "testservice/reward_routes.h"

#include "testservice/legacy_dispatch.h"
#include "testservice/plan_store.h"
#include "testservice/request_params.h"
#include "testservice/reward_store.h"

namespace kestro::testservice {

namespace {

using core::Json;

HttpAnswer rewardJson(int status, const Json& value) {
    return HttpAnswer{status, core::dumpJson(value).toUtf8()};
}

struct RewardCaller {
    QString uid;
    QString email;
};

// None when `lookup` is unset, knows no such token, or gives a status without a usable user. The
// uid "0" counts as no account, as in RewardStore::decorateUserStatus(), so no rewards are made
// for it.
std::optional<RewardCaller> rewardCallerOf(const PlanAccountLookup& lookup, const Json& params) {
    const QString token = core::jsonString(params, "token");
    if (token.isEmpty() || !lookup) return std::nullopt;
    const auto status = lookup(token);
    if (!status || !status->is_object() || !status->contains("user")) return std::nullopt;
    const Json& user = (*status)["user"];
    const QString uid = core::jsonString(user, "uid");
    if (uid.isEmpty() || uid == QLatin1String("0")) return std::nullopt;
    return RewardCaller{uid, core::jsonString(user, "email")};
}

}  // namespace

void addRewardRoutes(HttpServer& server, LegacyDispatch& legacy, service::SigningValues signing,
                     std::shared_ptr<RewardStore> rewards, std::shared_ptr<PlanStore> plans,
                     PlanAccountLookup lookup) {
    using Answer = std::function<Json(const RewardCaller& caller, const Json& params)>;
    // Puts the checks in front of an endpoint's function. The returned handler outlives this call,
    // so `signing`, `lookup` and `answer` are captured by value.
    const auto handlerOf = [signing, lookup](Answer answer) -> HttpHandler {
        return [signing, lookup, answer = std::move(answer)](const HttpRequest& request) {
            const auto params = signedRequestParams(request, signing);
            if (!params) return rewardJson(403, {{"code", 403}, {"reason", "bad sign"}});
            const auto caller = rewardCallerOf(lookup, *params);
            if (!caller) return rewardJson(200, {{"data", rewardRefusal("invalid token")}});
            return rewardJson(200, {{"data", answer(*caller, *params)}});
        };
    };
    // Captures by reference, which holds because it is called within this function and not stored.
    const auto post = [&](const char* path, Answer answer) {
        server.route("POST", QLatin1String(path), handlerOf(std::move(answer)));
    };

    // One handler serves three routes; for the GET, signedRequestParams() takes the token from the
    // query.
    const HttpHandler history = handlerOf([rewards](const RewardCaller& caller, const Json&) {
        return rewards->historyData(caller.uid);
    });
    server.route("POST", QStringLiteral("/api/v3/user/points_history"), history);
    server.route("POST", QStringLiteral("/api/app/user/points_history"), history);
    server.route("GET", QStringLiteral("/api/app/user/points_history"), history);

    const HttpHandler redeem =
        handlerOf([rewards, plans](const RewardCaller& caller, const Json& params) {
            return rewards->redeem(caller.uid, *plans, core::jsonString(params, "pid"),
                                   core::jsonString(params, "redeem_method"));
        });
    server.route("POST", QStringLiteral("/api/v3/points/redeem"), redeem);
    // The same handler answers "cmd=exchange", so both ways in check and charge alike.
    legacy.add(QStringLiteral("exchange"), redeem);

    post("/api/v3/user/agent/status", [rewards](const RewardCaller& caller, const Json&) {
        return rewards->agentStatus(caller.uid);
    });
    post("/api/v3/user/agent/apply", [rewards](const RewardCaller& caller, const Json&) {
        return rewards->applyForAgent(caller.uid, caller.email);
    });
    post("/api/v3/user/agent/update", [rewards](const RewardCaller& caller, const Json& params) {
        return rewards->updateAgent(caller.uid, core::jsonString(params, "email"),
                                    core::jsonString(params, "usdt_wallet_address"));
    });
    post("/api/v3/user/usdt/withdrawal-options",
         [rewards](const RewardCaller&, const Json&) { return rewards->optionsData(); });
    post("/api/v3/user/usdt/withdraw", [rewards](const RewardCaller& caller, const Json& params) {
        return rewards->withdraw(caller.uid, core::jsonString(params, "option_id"));
    });
}

}  // namespace kestro::testservice
