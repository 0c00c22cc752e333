/*
 * Talks to the server about the user's agent record: reading its status, applying, and changing
 * the contact and wallet data. The three request functions send through `sendAgentCall` and judge
 * the answer in `agentDataOrThrow`, which takes a function saying what a refusal means for that
 * request. Above them, `runAgentChange` serves applying and updating with callbacks, while
 * `loadAgentStatus` first asks the freshness marks whether a fetch is due. Both store the record
 * in the user model before they report success. `agentWithdrawEnabled` stands apart and reads just
 * the remote configuration.
 */
#include "app/membership/agent_calls.h"

#include "app/account/user_model.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/membership/membership_requests.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"
#include "app/service/freshness_marks.h"

#include <QPointer>

namespace kestro::membership {

namespace {

using core::Json;

const QString kAgentStatusPath = QStringLiteral("/api/v3/user/agent/status");
const QString kAgentApplyPath = QStringLiteral("/api/v3/user/agent/apply");
const QString kAgentUpdatePath = QStringLiteral("/api/v3/user/agent/update");

// With no account the token is empty, and the request is still sent.
QString agentToken(const account::UserModel& user) {
    return user.user() ? user.user()->token : QString();
}

QCoro::Task<Json> sendAgentCall(service::ApiClient& client, QString path, Json params) {
    const auto held = service::holdClient(client);
    // The same path fills both path fields, unlike calls that name a dispatch address as the
    // second one.
    detail::MembershipCall call{path, path, std::move(params), std::nullopt};
    auto request = detail::sendMembershipCall(client, std::move(call));
    Json result = co_await request;
    co_return result;
}

// The data map of a result, or the failure it carries; `reasonText` turns a refusal's reason
// into the raised message, none: the refusal is a normal answer.
Json agentDataOrThrow(const Json& result,
                      const std::function<std::optional<QString>(const QString&)>& reasonText) {
    // The presence of "error" decides, whatever its value, and it is looked at before "data".
    if (result.is_object() && result.contains("error")) {
        throw service::apiExceptionFromError(result["error"]);
    }
    // A result that is not an object takes the `end()` branch and so fails like one with no
    // "data".
    const auto data = result.is_object() ? result.find("data") : result.end();
    if (data == result.end() || !data->is_object()) throw detail::errorWithoutMessage();
    if (core::jsonString(*data, "status") == QLatin1String("ok")) return *data;
    // For the reason "not active agent", the status request gets no message and returns the data
    // as an answer, the update request throws the translated text, and applying throws the reason
    // itself.
    const auto message = reasonText(core::jsonString(*data, "reason"));
    if (!message) return *data;
    throw service::ApiException(std::nullopt, *message, std::nullopt);
}

std::optional<QString> agentUpdateReasonText(const QString& reason) {
    const auto& translator = core::Translator::instance();
    if (reason == kNotActiveAgentReason) {
        return translator.translate(QStringLiteral("not_active_agent_msg"));
    }
    if (reason == kInvalidWithdrawalInfoReason) {
        return translator.translate(QStringLiteral("invalid_withdrawal_info_msg"));
    }
    if (reason == kInvalidUsdtAddressReason) {
        return translator.translate(QStringLiteral("invalid_usdt_address_msg"));
    }
    // A reason without a translation here is passed on as the server wrote it.
    return reason;
}

using AgentRequest = std::function<QCoro::Task<Json>(service::ApiClient&, QString token)>;

// Runs a request that answers with the record, stores the record and reports.
QCoro::Task<> runAgentChange(account::UserModel& user, AgentRequest request,
                             AgentCallbacks callbacks) {
    QPointer<account::UserModel> self(&user);
    std::optional<service::ApiException> failure;
    Json data;
    try {
        auto client = core::services().share<service::ApiClient>();  // shared: used after waits
        // Thrown inside the try, so a missing client reaches the caller's callbacks like a failed
        // request.
        if (!client) throw detail::errorWithoutMessage();
        auto sending = request(*client, agentToken(user));
        Json answer = co_await sending;
        data = std::move(answer);
    } catch (...) {
        failure = detail::caughtApiError(std::current_exception());
    }
    // The user model may have been destroyed during the wait; then none of the callbacks run.
    if (!self) co_return;
    if (failure) {
        // From here the shared handling has charge of both callbacks, so `onFinally` is not called
        // directly on this path.
        account::UserErrorOptions handling;
        handling.onError = callbacks.onError;
        handling.onFinally = callbacks.onFinally;
        account::handleUserApiError(user, *failure, std::move(handling));
        co_return;
    }
    // The record is stored first, so the callbacks and the listeners read the new one. The order
    // is `onFinally`, `onSuccess`, then the listeners.
    user.setAgentInfo(account::agentInfoFromAnswer(data));
    if (callbacks.onFinally) callbacks.onFinally();
    if (callbacks.onSuccess) callbacks.onSuccess(user.agentInfo());
    user.notifyListeners();
}

}  // namespace

bool agentWithdrawEnabled() {
    const auto& config = core::RemoteConfig::current();
    const auto value = config.value("agent_feature_status");
    // A missing setting leaves withdrawals on.
    if (!value) return true;
    const Json decoded = core::decodeJsonIfObject(Json(core::toStd(*value)));
    if (decoded.is_object()) {
        // For an object just "withdraw" counts: {"withdraw": null} and {} both give true, and
        // another value is judged by its truthiness.
        const auto withdraw = decoded.find("withdraw");
        if (withdraw == decoded.end() || withdraw->is_null()) return true;
        return core::isTruthyConfigValue(*withdraw);
    }
    // Text that holds no object is judged as a plain flag.
    return core::isTruthyConfigValue(*value);
}

QCoro::Task<Json> fetchAgentStatus(service::ApiClient& client, QString token) {
    const auto held = service::holdClient(client);
    auto request = sendAgentCall(client, kAgentStatusPath, Json{{"token", core::toStd(token)}});
    const Json result = co_await request;
    co_return agentDataOrThrow(result, [](const QString& reason) -> std::optional<QString> {
        // No message means no exception: a user who is not an agent is a valid status, and the
        // caller gets the data map.
        if (reason == kNotActiveAgentReason) return std::nullopt;
        return reason;
    });
}

QCoro::Task<Json> applyForAgentRequest(service::ApiClient& client, QString token) {
    const auto held = service::holdClient(client);
    auto request = sendAgentCall(client, kAgentApplyPath, Json{{"token", core::toStd(token)}});
    const Json result = co_await request;
    co_return agentDataOrThrow(
        result, [](const QString& reason) -> std::optional<QString> { return reason; });
}

QCoro::Task<Json> updateAgentRequest(service::ApiClient& client, QString token, QString email,
                                     QString walletAddress) {
    const auto held = service::holdClient(client);
    auto request = sendAgentCall(client, kAgentUpdatePath,
                                 Json{{"token", core::toStd(token)},
                                      {"email", core::toStd(email)},
                                      {"usdt_wallet_address", core::toStd(walletAddress)}});
    const Json result = co_await request;
    co_return agentDataOrThrow(result, agentUpdateReasonText);
}

QCoro::Task<> loadAgentStatus(
    account::UserModel& user, std::chrono::milliseconds maxAge,
    std::function<void(const std::optional<account::AgentInfo>&)> onSuccess) {
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    // A missing client ends the call silently here, whereas `runAgentChange` reports it as a
    // failure.
    if (!client) co_return;
    service::RefreshOptions due;
    due.useServerMark = false;
    // No age at all (after a user switch) asks again even within the millisecond of the last.
    if (maxAge > std::chrono::milliseconds::zero()) due.maxAge = maxAge;
    if (!service::needsRefresh(*client, kAgentStatusKey, due)) co_return;

    QPointer<account::UserModel> self(&user);
    // Set before the wait, so that a call made meanwhile can see the fetch under way.
    service::setInFlight(*client, kAgentStatusKey, true);
    std::optional<service::ApiException> failure;
    Json data;
    try {
        auto request = fetchAgentStatus(*client, agentToken(user));
        Json answer = co_await request;
        data = std::move(answer);
    } catch (...) {
        failure = detail::caughtApiError(std::current_exception());
    }
    // Cleared after success and failure alike, and before the check on the user model. Returning
    // first would leave the mark set for good once the user model was gone.
    service::setInFlight(*client, kAgentStatusKey, false);
    if (!self) co_return;
    if (failure) {
        account::handleUserApiError(user, *failure);
        co_return;
    }
    user.setAgentInfo(account::agentInfoFromAnswer(data));
    if (onSuccess) onSuccess(user.agentInfo());
    // Failures have returned above, so a failed fetch is not marked as done.
    service::markFetched(*client, kAgentStatusKey);
    user.notifyListeners();
}

QCoro::Task<> applyForAgent(account::UserModel& user, AgentCallbacks callbacks) {
    auto running = runAgentChange(user, applyForAgentRequest, std::move(callbacks));
    co_await running;
}

QCoro::Task<> updateAgentInfo(account::UserModel& user, QString email, QString walletAddress,
                              AgentCallbacks callbacks) {
    // The lambda is not a coroutine itself: it passes copies of its captures to
    // `updateAgentRequest`, whose own frame keeps them during the wait.
    AgentRequest request = [email, walletAddress](service::ApiClient& client,
                                                  QString token) -> QCoro::Task<Json> {
        return updateAgentRequest(client, std::move(token), email, walletAddress);
    };
    auto running = runAgentChange(user, std::move(request), std::move(callbacks));
    co_await running;
}

}  // namespace kestro::membership
