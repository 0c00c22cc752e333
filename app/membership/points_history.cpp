/*
 * Fetches the points history of the signed-in user and puts it into the user model. A load starts
 * only when the freshness marks call for one, and the key is marked as in flight for the time of
 * the request. Afterwards either the failure goes to the user error handler or the history is set
 * and the listeners are notified.
 */
#include "app/membership/points_history.h"

#include "app/account/user_model.h"
#include "app/core/base/service_registry.h"
#include "app/membership/membership_requests.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"
#include "app/service/freshness_marks.h"

#include <QPointer>

namespace kestro::membership {

using core::Json;

QCoro::Task<Json> fetchPointsHistory(service::ApiClient& client, QString token) {
    // Lives in the coroutine frame, so the hold lasts across the wait below.
    const auto held = service::holdClient(client);
    detail::MembershipCall call{QStringLiteral("/api/v3/user/points_history"),
                                QStringLiteral("/api/app/user/points_history"),
                                Json{{"token", core::toStd(token)}}, std::nullopt};
    auto request = detail::sendMembershipCall(client, std::move(call));
    const Json result = co_await request;
    if (result.is_object() && result.contains("error")) {
        throw service::apiExceptionFromError(result["error"]);
    }
    const auto data = result.is_object() ? result.find("data") : result.end();
    // An answer without a data object counts as an empty history, not as a failure.
    if (data == result.end() || !data->is_object()) co_return Json::object();
    co_return *data;
}

QCoro::Task<> loadPointsHistory(account::UserModel& user) {
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    if (!client) co_return;
    service::RefreshOptions due;
    due.useServerMark = false;
    if (!service::needsRefresh(*client, kShareHistoryKey, due)) co_return;

    QPointer<account::UserModel> self(&user);
    service::setInFlight(*client, kShareHistoryKey, true);
    // The failure is kept until after the try block, so that success and failure both pass the
    // line that clears the in-flight mark.
    std::optional<service::ApiException> failure;
    Json data;
    try {
        const QString token = user.user() ? user.user()->token : QString();
        auto request = fetchPointsHistory(*client, token);
        Json answer = co_await request;
        data = std::move(answer);
    } catch (...) {
        failure = detail::caughtApiError(std::current_exception());
    }
    // Cleared before the test of self, as the mark would otherwise stay set when the model was
    // destroyed during the wait.
    service::setInFlight(*client, kShareHistoryKey, false);
    if (!self) co_return;
    if (failure) {
        account::handleUserApiError(user, *failure);
        co_return;
    }
    user.setPointsHistory(pointsHistoryFromAnswer(data));
    user.notifyListeners();
}

}  // namespace kestro::membership
