/*
 * Checks the user in for the day's reward counters and reads those counters without checking in.
 * Both go through `checkInRequest`, where `skip` tells them apart. `checkIn` sends the real one
 * and, if it succeeds, refreshes the account status before it reports to its caller.
 * `refreshCheckInStatus` asks with `skip` set, limited by the freshness marks, and stores what it
 * reads through `applyCheckInCounters`.
 */
#include "app/membership/check_in.h"

#include "app/account/user_model.h"
#include "app/core/base/app_log.h"
#include "app/core/base/service_registry.h"
#include "app/membership/check_in_answer.h"
#include "app/membership/membership_requests.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"
#include "app/service/freshness_marks.h"
#include "app/service/host_state.h"

#include <QPointer>

namespace kestro::membership {

namespace {

using core::Json;
using namespace std::chrono_literals;

const core::Logger checkInLog("CheckIn");
const QString kCheckInStatusKey = QStringLiteral("checkin_stat");
// A limit on the age of the last read, so that calls close together share one request.
constexpr auto kCheckInStatusAge = 1s;

QString checkInToken(const account::UserModel& user) {
    return user.user() ? user.user()->token : QString();
}

}  // namespace

const core::ContextValue<std::optional<QDateTime>> checkInRefetchTime{};

QCoro::Task<Json> checkInRequest(service::ApiClient& client, QString token, bool skip) {
    const auto held = service::holdClient(client);
    detail::MembershipCall call{
        QStringLiteral("/api/v3/user/checkin"), QStringLiteral("/light/dispatch/v2?cmd=checkin"),
        Json{{"token", core::toStd(token)}, {"skip_checkin", skip}}, std::nullopt};
    auto request = detail::sendMembershipCall(client, std::move(call));
    const Json result = co_await request;
    if (result.is_object() && result.contains("error")) {
        throw service::apiExceptionFromError(result["error"]);
    }
    const auto data = result.is_object() ? result.find("data") : result.end();
    if (data == result.end() || !data->is_object()) throw detail::errorWithoutMessage();
    // With `skip` set the data is accepted whatever its status, because no check-in was asked for.
    // Otherwise a status other than "ok" is a refusal, and the data map itself is turned into the
    // exception.
    if (skip || core::jsonString(*data, "status") == QLatin1String("ok")) co_return *data;
    throw service::apiExceptionFromError(*data);
}

// Counters and refetch time are taken separately: an answer that lacks one leaves its stored value
// alone and can still update the other. No answer changes nothing.
void applyCheckInCounters(account::UserModel& user, const std::optional<Json>& answer) {
    if (!answer) return;
    if (const auto counters = checkInCountersFrom(*answer)) {
        user.setCheckInCounters(counters->checkedIn, counters->limit);
    }
    if (const auto refetch = checkInRefetchTimeFrom(*answer)) checkInRefetchTime.set(*refetch);
}

QCoro::Task<> checkIn(account::UserModel& user, CheckInCallbacks callbacks) {
    QPointer<account::UserModel> self(&user);
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    std::optional<service::ApiException> failure;
    Json answer;
    try {
        // The check stands inside the try so that a missing client reaches `onError` and
        // `onFinally` through the shared handling.
        if (!client) throw detail::errorWithoutMessage();
        auto request = checkInRequest(*client, checkInToken(user), false);
        Json read = co_await request;
        answer = std::move(read);
    } catch (...) {
        failure = detail::caughtApiError(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        // `onFinally` is handed over once, either to this error handling or to the status refresh
        // below.
        account::UserErrorOptions handling;
        handling.onError = callbacks.onError;
        handling.onFinally = callbacks.onFinally;
        account::handleUserApiError(user, *failure, std::move(handling));
        co_return;
    }
    account::UserStatusOptions refresh;
    refresh.onError = callbacks.onError;
    refresh.onFinally = callbacks.onFinally;
    // The lambda owns copies of the answer and the callback, so it does not depend on this frame.
    // `onDone` receives the check-in's answer, not the refreshed account, and is reached only
    // through the refresh's success callback.
    refresh.onSuccess = [answer, onDone = callbacks.onDone](const account::UserAccount&) {
        if (onDone) onDone(answer);
    };
    auto refreshing = account::refreshUserStatus(user, std::move(refresh));
    co_await refreshing;
}

QCoro::Task<> refreshCheckInStatus(account::UserModel& user) {
    // Without a valid host or a valid login there is nothing to ask, and the freshness marks stay
    // untouched.
    if (!service::validHost() || !user.isLoggedInAndValid()) co_return;
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    if (!client) co_return;
    service::RefreshOptions due;
    due.useServerMark = false;
    due.maxAge = kCheckInStatusAge;
    if (!service::needsRefresh(*client, kCheckInStatusKey, due)) co_return;

    QPointer<account::UserModel> self(&user);
    service::setInFlight(*client, kCheckInStatusKey, true);
    std::optional<Json> answer;
    try {
        auto request = checkInRequest(*client, checkInToken(user), true);
        Json read = co_await request;
        answer = std::move(read);
    } catch (...) {
        // A failed read goes to the debug log alone and the old counters stay, as this function
        // has no callbacks to report to.
        checkInLog.debug(QStringLiteral("the check-in counters were not read"));
    }
    // Cleared before the return below, so neither a failure nor a destroyed user model leaves the
    // key marked as in flight.
    service::setInFlight(*client, kCheckInStatusKey, false);
    if (!answer || !self) co_return;
    // Reached just with an answer in hand, so a failed read does not count as a fetch. Listeners
    // are told last, when the counters are already stored.
    service::markFetched(*client, kCheckInStatusKey);
    applyCheckInCounters(user, answer);
    user.notifyListeners();
}

}  // namespace kestro::membership
