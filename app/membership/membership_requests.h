#pragma once

#include "app/core/base/json.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace kestro::service {
class ApiClient;
class ApiException;
}  // namespace kestro::service

namespace kestro::membership::detail {

struct MembershipCall {
    QString restPath;
    QString legacyPath;
    core::Json params;
    std::optional<std::chrono::milliseconds> timeout;  // none: the request's default
};

// Sends one membership request and returns the whole result map (never throws).
QCoro::Task<core::Json> sendMembershipCall(service::ApiClient& client, MembershipCall call);

// The result's "data" map when the result has no "error" and its data status is "ok".
// Throws the exception of an "error" map, or one whose message is the data's "reason".
[[nodiscard]] core::Json okDataOrThrow(const core::Json& result);

// The error of a failure that carries no text of its own.
[[nodiscard]] service::ApiException errorWithoutMessage();
// The caught exception as an ApiException; one that is none becomes `errorWithoutMessage`.
[[nodiscard]] service::ApiException caughtApiError(std::exception_ptr caught);

}  // namespace kestro::membership::detail
