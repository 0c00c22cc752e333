#pragma once

#include "app/core/base/json.h"

#include <QString>

#include <memory>
#include <vector>

namespace kestro::testservice {

class AccountStore;
class HttpServer;

// How the guest endpoint answers, and what it was sent.
struct GuestContent {
    bool withFlow = true;  // "guest" -> "access" -> "flow" in the answer
    bool withType = true;  // "guest" -> "access" -> "type" in the answer
    QString roles = QStringLiteral(" guest , trial ");
    // When set, every request is refused with this reason.
    QString refusal;
    // The bodies of the requests, in order.
    std::vector<core::Json> requests;
    // The tokens of the guest accounts issued so far.
    std::vector<QString> tokens;
};

// POST /api/v3/guest/get: unsigned by the app; the body must carry the tunnel core's "sign"
// and "security_version" (else "invalid request"). Answers a new guest account of the
// caller's device, which the status endpoint then knows by its token, or the set refusal.
void addGuestRoutes(HttpServer& server, std::shared_ptr<AccountStore> accounts,
                    std::shared_ptr<GuestContent> guests);

}  // namespace kestro::testservice
