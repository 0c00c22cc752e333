#pragma once

#include "app/service/request_signature.h"
#include "testservice/http_server.h"
#include "testservice/plan_routes.h"

#include <memory>

namespace kestro::testservice {

class LegacyDispatch;
class PlanStore;
class RewardStore;

// The rewards endpoints, per test account (the account comes from the token):
//   POST /api/v3/user/points_history, /api/app/user/points_history   {"points_histories"}
//   POST /api/v3/points/redeem, "cmd=exchange"     "pid", "redeem_method"; "not enough score"
//   POST /api/v3/user/agent/status                 {"agent"} or "not active agent"
//   POST /api/v3/user/agent/apply                  the new record, or `applyRefusal`
//   POST /api/v3/user/agent/update                 "email", "usdt_wallet_address"; "not active
//                                                  agent", "invalid usdt address"
//   POST /api/v3/user/usdt/withdrawal-options      {"options"}
//   POST /api/v3/user/usdt/withdraw                "option_id"; "not active agent", "invalid
//                                                  withdrawal info", "not enough score"
// A token that no account holds gets "invalid token"; a wrong signature 403.
void addRewardRoutes(HttpServer& server, LegacyDispatch& legacy, service::SigningValues signing,
                     std::shared_ptr<RewardStore> rewards, std::shared_ptr<PlanStore> plans,
                     PlanAccountLookup lookup);

}  // namespace kestro::testservice
