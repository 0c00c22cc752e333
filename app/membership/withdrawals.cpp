/*
 * Loads the options for withdrawing points, sends a withdrawal, and provides the label and the
 * checks its form needs. Both requests share one sender that turns a refusal into an exception.
 * Loading stores the options in the user model and records the fetch on the API client, while a
 * withdrawal is run by the shared points-spending routine, which also refreshes the user and calls
 * the callbacks. The local check answers at once, but the server still decides when the request is
 * sent.
 */
#include "app/membership/withdrawals.h"

#include "app/account/user_model.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/translator.h"
#include "app/membership/agent_calls.h"
#include "app/membership/membership_requests.h"
#include "app/membership/points_redemption.h"
#include "app/membership/price_format.h"
#include "app/membership/reward_change.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"
#include "app/service/freshness_marks.h"

#include <QPointer>

namespace kestro::membership {

namespace {

using core::Json;

QCoro::Task<Json> sendWithdrawalCall(service::ApiClient& client, QString path, Json params) {
    const auto held = service::holdClient(client);
    // Both path fields get the same path, unlike the plan request, which names a different one for
    // each.
    detail::MembershipCall call{path, path, std::move(params), std::nullopt};
    auto request = detail::sendMembershipCall(client, std::move(call));
    const Json result = co_await request;
    co_return detail::okDataOrThrow(result);
}

}  // namespace

QCoro::Task<Json> fetchWithdrawalOptions(service::ApiClient& client, QString token) {
    const auto held = service::holdClient(client);
    auto request =
        sendWithdrawalCall(client, QStringLiteral("/api/v3/user/usdt/withdrawal-options"),
                           Json{{"token", core::toStd(token)}});
    Json data = co_await request;
    co_return data;
}

QCoro::Task<Json> usdtWithdrawRequest(service::ApiClient& client, QString token, QString optionId) {
    const auto held = service::holdClient(client);
    auto request = sendWithdrawalCall(
        client, QStringLiteral("/api/v3/user/usdt/withdraw"),
        Json{{"token", core::toStd(token)}, {"option_id", core::toStd(optionId)}});
    Json data = co_await request;
    co_return data;
}

QCoro::Task<> loadWithdrawalOptions(account::UserModel& user, std::chrono::milliseconds maxAge) {
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    // Without a client the load ends quietly and the stored options stay as they are.
    if (!client) co_return;
    service::RefreshOptions due;
    due.useServerMark = false;
    due.maxAge = maxAge;
    if (!service::needsRefresh(*client, kWithdrawalOptionsKey, due)) co_return;

    // The user is only a reference and may be destroyed during the wait; this pointer tells
    // whether it still exists.
    QPointer<account::UserModel> self(&user);
    service::setInFlight(*client, kWithdrawalOptionsKey, true);
    std::optional<service::ApiException> failure;
    Json data;
    try {
        // With nobody signed in the request goes out with an empty token.
        const QString token = user.user() ? user.user()->token : QString();
        auto request = fetchWithdrawalOptions(*client, token);
        Json answer = co_await request;
        data = std::move(answer);
    } catch (...) {
        failure = detail::caughtApiError(std::current_exception());
    }
    // Cleared before any of the exits below, on success and failure alike. The flag sits on the
    // client, so leaving it set would block later loads even after the user model is gone.
    service::setInFlight(*client, kWithdrawalOptionsKey, false);
    if (!self) co_return;
    if (failure) {
        account::handleUserApiError(user, *failure);
        co_return;
    }
    // The options are in place before the listeners run, so they read the new ones. Only a success
    // is marked as fetched, so a failure does not make the old options count as fresh.
    user.setWithdrawalOptions(account::withdrawalOptionsFromAnswer(data));
    service::markFetched(*client, kWithdrawalOptionsKey);
    user.notifyListeners();
}

QCoro::Task<> withdrawPoints(account::UserModel& user, QString optionId,
                             RewardCallbacks<Json> callbacks) {
    // The lambda is not a coroutine itself: it passes a copy of optionId into the request, whose
    // frame then owns it, so the running task does not depend on the lambda's captures.
    detail::RewardRequest request = [optionId](service::ApiClient& client,
                                               QString token) -> QCoro::Task<Json> {
        return usdtWithdrawRequest(client, std::move(token), optionId);
    };
    auto running = detail::runPointsSpending(user, std::move(request), std::move(callbacks));
    co_await running;
}

QString withdrawalOptionLabel(const account::WithdrawalOption& option) {
    core::TranslateOptions options;
    // An option without a currency is formatted by formatPrice's own default.
    const QString amount = option.currency ? formatPrice(double(option.amount), *option.currency)
                                           : formatPrice(double(option.amount));
    options.values = Json{{"points", core::toStd(pointCountText(option.points))},
                          {"count", option.points},
                          {"amount", core::toStd(amount)}};
    return core::Translator::instance().translate(QStringLiteral("withdraw_select_option"),
                                                  options);
}

QString withdrawalRefusal(const std::optional<account::AgentInfo>& agent, qint64 balance,
                          const std::optional<account::WithdrawalOption>& option) {
    if (!account::isAgentActive(agent)) return kNotActiveAgentReason;
    // The check is skipped while no option is chosen. A balance equal to the price is enough: 1000
    // points pay for a 1000 point option, 999 do not.
    if (option && balance < option->points) return kNotEnoughScoreReason;
    // An address of nothing but spaces counts as missing. Testing agent here keeps the dereference
    // valid without relying on isAgentActive.
    if (!agent || agent->usdtWalletAddress.trimmed().isEmpty()) {
        return kInvalidWithdrawalInfoReason;
    }
    return {};
}

}  // namespace kestro::membership
