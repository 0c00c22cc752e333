#pragma once

#include "app/service/request_signature.h"

#include <memory>

namespace kestro::testservice {

class HttpServer;

inline constexpr const char* kPingMark = "kestro-test-service";

// The API as the servers speak it, on both path families:
//   POST /api/v3/ping, GET /light/link     the host ping: {"data": {"mark": ...}}
//   POST /api/v3/echo, GET /light/echo     {"data": {"body": the JSON body}} or
//                                          {"data": {"query": the query pairs}}
//   POST /api/v3/device/register, POST /api/v2/device/register
//                                          {"data": {"status": "ok", "device": the body's
//                                          "device"}}
// (The account endpoints are in account_routes.h.)
// A request that carries a signature which does not match is refused with 403 and
// {"code": 403, "reason": "bad sign"}; an unsigned one is served (requests may be unsigned).
// While `pingRefused` holds, the host ping's connection is closed without an answer.
void addSignedApiRoutes(HttpServer& server, service::SigningValues signing,
                        std::shared_ptr<const bool> pingRefused = nullptr);

}  // namespace kestro::testservice
