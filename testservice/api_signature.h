#pragma once

#include "app/core/base/json.h"
#include "app/service/request_signature.h"

#include <QString>

namespace kestro::testservice {

// The servers' side of the request signature.

// A JSON body or own-TCP data map: "timestamp" present and "sign" matching the sorted map.
[[nodiscard]] bool isSignedMapValid(const core::Json& params, const service::SigningValues& values);
// A GET target (path and query as sent): ends in "timestamp=<ms>&sign=<md5>" over the rest.
[[nodiscard]] bool isSignedQueryValid(const QString& target, const service::SigningValues& values);

// The signing values the test service and the tests' profile share.
[[nodiscard]] service::SigningValues testSigningValues();

}  // namespace kestro::testservice
