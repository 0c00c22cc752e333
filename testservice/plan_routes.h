#pragma once

#include "app/core/base/json.h"
#include "app/service/request_signature.h"
#include "testservice/http_server.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestro::testservice {

class LegacyDispatch;
class PlanStore;

// The user-status "data" map of the account that holds a token; none when no account does.
using PlanAccountLookup = std::function<std::optional<core::Json>(const QString& token)>;

// The membership endpoints, per test account (the account comes from the token), on both
// path families:
//   POST /api/v3/user/access/get, "cmd=accesses"  {"status": "ok", "accesses": [...]}
//   POST /api/v3/user/plan/switch, and the legacy /api/app/user_plan/switch (GET or POST)
//                                               the account's new user status, or a refusal
//   POST /api/v3/plan/get, "cmd=price"          {"status": "ok", "prices": [...]} by "method"
//   POST /api/v3/user/checkin, "cmd=checkin"    the counters, "status_refetch_time", and the
//                                               refusals "not access" and "already checkin"
// A token that no account holds gets {"status": "fail", "reason": "invalid token"}; a wrong
// signature 403 and {"code": 403, "reason": "bad sign"}.
void addPlanRoutes(HttpServer& server, LegacyDispatch& legacy, service::SigningValues signing,
                   std::shared_ptr<PlanStore> plans, PlanAccountLookup lookup);

// The plan endpoints' answers for one request's parameters (a POST body or the decoded query
// pairs of a GET), as "data" maps.
[[nodiscard]] core::Json planAccessesAnswer(PlanStore& plans, const PlanAccountLookup& lookup,
                                            const core::Json& params);
[[nodiscard]] core::Json planSwitchAnswer(PlanStore& plans, const PlanAccountLookup& lookup,
                                          const core::Json& params);
[[nodiscard]] core::Json planCatalogueAnswer(const PlanStore& plans, const core::Json& params);
[[nodiscard]] core::Json checkInAnswer(PlanStore& plans, const PlanAccountLookup& lookup,
                                       const core::Json& params);

}  // namespace kestro::testservice
