/*
 * Mails a poster and reports how it went. sendPosterEmail reads the token, shares the client and
 * awaits sendPosterEmailRequest, which builds the parameters and throws unless the answer is
 * accepted. Whatever is thrown becomes one stored failure, and after the try block either the
 * shared error handling or onSuccess runs, not both.
 */
#include "app/membership/poster_email.h"

#include "app/account/user_model.h"
#include "app/core/base/service_registry.h"
#include "app/membership/membership_requests.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"

#include <QPointer>

namespace kestro::membership {

using core::Json;

QCoro::Task<Json> sendPosterEmailRequest(service::ApiClient& client, QString token,
                                         PosterEmail email, PosterEmailLimits limits) {
    const auto held = service::holdClient(client);
    Json params{{"token", core::toStd(token)},
                {"to", core::toStd(email.address)},
                {"pass_type", core::toStd(email.kind)}};
    // An absent code or link leaves its key out of the request, while a present but empty one is
    // sent as empty text.
    if (email.code) params["redeem_code"] = core::toStd(*email.code);
    params["sender_name"] = core::toStd(email.signature);
    params["message"] = core::toStd(email.message);
    if (email.link) params["qr_link"] = core::toStd(*email.link);
    detail::MembershipCall call{kPosterEmailPath, kPosterEmailPath, std::move(params),
                                limits.request};
    auto request = detail::sendMembershipCall(client, std::move(call));
    const Json result = co_await request;
    co_return detail::okDataOrThrow(result);
}

QCoro::Task<> sendPosterEmail(account::UserModel& user, PosterEmail email,
                              PosterEmailCallbacks callbacks, PosterEmailLimits limits) {
    // The user object may be destroyed during the wait; the guarded pointer then reads as null
    // instead of dangling. The token is copied before the wait for the same reason.
    QPointer<account::UserModel> self(&user);
    const QString token = user.user() ? user.user()->token : QString();
    std::optional<service::ApiException> failure;
    try {
        auto client = core::services().share<service::ApiClient>();  // shared: used after waits
        // Thrown inside the try so that a missing client takes the same path as a failed request.
        if (!client) throw detail::errorWithoutMessage();
        auto sending = sendPosterEmailRequest(*client, token, std::move(email), limits);
        const Json data = co_await sending;
        Q_UNUSED(data);
    } catch (...) {
        failure = detail::caughtApiError(std::current_exception());
    }
    if (failure) {
        account::UserErrorOptions handling;
        // The caller's onError is not called here but travels with the options to the shared
        // handling.
        handling.onError = callbacks.onError;
        account::reportUserApiFailure(self, *failure, std::move(handling));
        co_return;
    }
    if (callbacks.onSuccess) callbacks.onSuccess();
}

}  // namespace kestro::membership
