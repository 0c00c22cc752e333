#include "testservice/plan_routes.h"

#include "testservice/api_signature.h"
#include "testservice/plan_store.h"

namespace kestro::testservice {

namespace {

using core::Json;

HttpAnswer planJson(int status, const Json& value) {
    return HttpAnswer{status, core::dumpJson(value).toUtf8()};
}

// The request's parameters: the JSON body of a POST, the decoded query pairs of a GET; none
// when a signature is sent and does not match.
std::optional<Json> planParams(const HttpRequest& request, const service::SigningValues& signing) {
    if (request.method == "GET") {
        if (request.query.hasQueryItem(QStringLiteral("sign")) &&
            !isSignedQueryValid(QString::fromUtf8(request.target), signing)) {
            return std::nullopt;
        }
        Json pairs = Json::object();
        for (const auto& [key, value] : request.query.queryItems(QUrl::FullyEncoded)) {
            pairs[QUrl::fromPercentEncoding(key.toUtf8()).toStdString()] =
                QUrl::fromPercentEncoding(value.toUtf8()).toStdString();
        }
        return pairs;
    }
    auto body = core::parseJson(request.body);
    if (!body || !body->is_object()) return Json::object();
    if (body->contains("sign") && !isSignedMapValid(*body, signing)) return std::nullopt;
    return std::move(*body);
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
    if (uid.isEmpty() || uid == QLatin1String("0")) return std::nullopt;
    return std::pair{uid, std::move(*status)};
}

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
    if (const auto refusal = plans.switchTo(account->first, core::jsonString(params, "oid"))) {
        return planRefusal(*refusal);
    }
    Json status = account->second;
    plans.decorateUserStatus(status);
    return status;
}

Json planCatalogueAnswer(const PlanStore& plans, const Json& params) {
    return plans.plansData(core::jsonString(params, "method"));
}

Json checkInAnswer(PlanStore& plans, const PlanAccountLookup& lookup, const Json& params) {
    const auto account = planAccountOf(lookup, params);
    if (!account) return invalidToken();
    return plans.checkInData(account->first, planFlag(params, "skip_checkin"));
}

void addPlanRoutes(HttpServer& server, service::SigningValues signing,
                   std::shared_ptr<PlanStore> plans, PlanAccountLookup lookup) {
    using Answer = std::function<Json(const Json& params)>;
    const auto serve = [&server, signing](const QByteArray& method, const QString& path,
                                          Answer answer) {
        server.route(method, path, [signing, answer](const HttpRequest& request) {
            const auto params = planParams(request, signing);
            if (!params) return planJson(403, {{"code", 403}, {"reason", "bad sign"}});
            return planJson(200, {{"data", answer(*params)}});
        });
    };
    serve("POST", QStringLiteral("/api/v3/user/access/get"), [plans, lookup](const Json& params) {
        return planAccessesAnswer(*plans, lookup, params);
    });
    const Answer switching = [plans, lookup](const Json& params) {
        return planSwitchAnswer(*plans, lookup, params);
    };
    serve("POST", QStringLiteral("/api/v3/user/plan/switch"), switching);
    serve("POST", QStringLiteral("/api/app/user_plan/switch"), switching);
    serve("GET", QStringLiteral("/api/app/user_plan/switch"), switching);
    serve("POST", QStringLiteral("/api/v3/plan/get"),
          [plans](const Json& params) { return planCatalogueAnswer(*plans, params); });
    serve("POST", QStringLiteral("/api/v3/user/checkin"),
          [plans, lookup](const Json& params) { return checkInAnswer(*plans, lookup, params); });
}

}  // namespace kestro::testservice
