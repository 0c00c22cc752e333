/*
 * Sends a membership request and sorts its outcome into data or an ApiException. The sender hands
 * back the whole result map, and okDataOrThrow then tests "error" first, the shape of "data" next
 * and its status last, while caughtApiError brings whatever was thrown down to that one exception
 * type.
 */
#include "app/membership/membership_requests.h"

#include "app/service/api_client.h"
#include "app/service/api_result.h"

namespace kestro::membership::detail {

QCoro::Task<core::Json> sendMembershipCall(service::ApiClient& client, MembershipCall call) {
    const auto held = service::holdClient(client);
    service::RequestOptions options;
    options.params = std::move(call.params);
    options.timeout = call.timeout;
    const QString path = service::choosePath(call.restPath, call.legacyPath);
    auto request = service::apiRequest(client, path, std::move(options));
    core::Json result = co_await request;
    co_return result;
}

core::Json okDataOrThrow(const core::Json& result) {
    if (result.is_object() && result.contains("error")) {
        throw service::apiExceptionFromError(result["error"]);
    }
    // A result that is no object yields its own end(), so the next test treats it like a missing
    // "data".
    const auto data = result.is_object() ? result.find("data") : result.end();
    if (data == result.end() || !data->is_object()) throw errorWithoutMessage();
    if (core::jsonString(*data, "status") != QLatin1String("ok")) {
        throw service::ApiException(std::nullopt, core::jsonString(*data, "reason"), std::nullopt);
    }
    return *data;
}

service::ApiException errorWithoutMessage() {
    return service::ApiException(std::nullopt, QString(), std::nullopt);
}

// The pointer must not be null, because rethrowing a null exception_ptr is undefined behaviour.
service::ApiException caughtApiError(std::exception_ptr caught) {
    try {
        std::rethrow_exception(caught);
    } catch (const service::ApiException& error) {
        return error;
    } catch (...) {
        return errorWithoutMessage();
    }
}

}  // namespace kestro::membership::detail
