#pragma once

#include "app/core/base/json.h"
#include "app/service/request_signature.h"

#include <optional>

namespace kestro::testservice {

struct HttpRequest;

// The parameters of an API request as the servers read them: the JSON body of a POST, the
// decoded query pairs of a GET (every value a text). None when the request carries a
// signature that does not match; an unsigned request is served.
[[nodiscard]] std::optional<core::Json> signedRequestParams(const HttpRequest& request,
                                                            const service::SigningValues& signing);
// The query pairs of `request`, decoded.
[[nodiscard]] core::Json queryPairs(const HttpRequest& request);

}  // namespace kestro::testservice
