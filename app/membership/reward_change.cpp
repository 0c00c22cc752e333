#include "app/membership/reward_change.h"

#include "app/account/user_model.h"
#include "app/core/base/service_registry.h"
#include "app/membership/membership_requests.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"

#include <QPointer>

namespace kestro::membership::detail {

QCoro::Task<> runPointsSpending(account::UserModel& user, RewardRequest request,
                                RewardCallbacks<core::Json> callbacks) {
    QPointer<account::UserModel> self(&user);
    std::optional<service::ApiException> failure;
    core::Json data;
    try {
        auto client = core::services().share<service::ApiClient>();  // shared: used after waits
        if (!client) throw errorWithoutMessage();
        const QString token = user.user() ? user.user()->token : QString();
        auto sending = request(*client, token);
        core::Json answer = co_await sending;
        data = std::move(answer);
    } catch (...) {
        failure = caughtApiError(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        account::UserErrorOptions handling;
        handling.onError = callbacks.onError;
        handling.onFinally = callbacks.onFinally;
        account::handleUserApiError(user, *failure, std::move(handling));
        co_return;
    }
    // The points are spent: a failing refresh must not invite the user to spend them again,
    // so it shows nothing here; a refused token still signs the user out.
    account::UserStatusOptions refresh;
    auto refreshing = account::refreshUserStatus(user, std::move(refresh));
    co_await refreshing;
    if (!self) co_return;
    if (callbacks.onFinally) callbacks.onFinally();
    if (callbacks.onSuccess) callbacks.onSuccess(data);
}

}  // namespace kestro::membership::detail
