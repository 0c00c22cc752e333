#pragma once

#include "app/account/user_account.h"

#include <QCoroTask>
#include <QString>

namespace kestro::service {
class ApiClient;
}

namespace kestro::account {

// The tunnel core's two values that vouch for a guest request.
struct TunnelProperties {
    QString securityVersion;
    QString sign;
};

// The body of the guest request.
[[nodiscard]] core::Json guestRequestBody(const TunnelProperties& tunnel);

// Asks the servers for a guest account of this device. Throws ApiException: the request
// road's failure, or a refusal whose message is the server's reason.
QCoro::Task<UserAccount> fetchGuestAccount(service::ApiClient& client);

}  // namespace kestro::account
