/*
 * Deletes the user's account on the server, then clears what the app holds about it. deleteAccount
 * copies token and uid from the model, awaits deleteAccountRequest, reports the outcome and, only
 * after success, runs clearDeletedAccount. That function drops the user first, then collects the
 * slower steps as tasks and awaits them together. The model's deletionRunning flag is up during
 * the request and lowered before the outcome is handled.
 */
#include "app/account/account_deletion.h"

#include "app/account/account_answer.h"
#include "app/account/account_hooks.h"
#include "app/account/account_timings.h"
#include "app/account/user_model.h"
#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/routing/app_router.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"
#include "app/service/host_state.h"

#include <QPointer>
#include <QScopeGuard>

#include <vector>

namespace kestro::account {

namespace {

using core::Json;

const core::Logger accountDeletionLog("AccountDeletion");

const char* const kDeletedEntries[] = {"user", "username", "password", "lastOid"};

// Each clean-up step stands alone: one that fails is logged and the others still run.
template <typename Step>
void runDeletionStep(const char* name, Step&& step) {
    // Catches only what the step throws before it returns; an error inside a task that the step
    // starts surfaces where that task is awaited.
    try {
        step();
    } catch (...) {
        accountDeletionLog.warning(
            QStringLiteral("clean-up step %1 after the deletion failed").arg(QLatin1String(name)));
    }
}

// The key is taken by value, so the coroutine owns it across the wait. A failure is logged here
// and does not disturb the other removals.
QCoro::Task<> deleteStoredEntry(QString key) {
    try {
        auto removal = core::secureStoreDelete(std::move(key));
        co_await removal;
    } catch (...) {
        accountDeletionLog.warning(QStringLiteral("a stored account entry was not removed"));
    }
}

QCoro::Task<> clearSelectedNode() {
    try {
        auto clearing = accountHooks().clearNodeSelection();
        co_await clearing;
    } catch (...) {
        accountDeletionLog.warning(QStringLiteral("the node selection was not cleared"));
    }
}

QCoro::Task<> switchTunnelOff() {
    // The limit keeps a tunnel that hangs from holding up the clean-up; running out of time is
    // only logged.
    auto off = core::withTimeout(accountHooks().disconnectVpn(), accountTimings().disconnect);
    const bool done = co_await off;
    if (!done) accountDeletionLog.warning(QStringLiteral("the tunnel did not go down in time"));
}

QCoro::Task<> clearDeletedAccount(QPointer<UserModel> model) {
    if (!service::validHost() || !model) co_return;
    // The user and the chat token go before the listeners are told, so a listener that reads the
    // model finds no user.
    model->setUser(std::nullopt);
    runDeletionStep("chat token", [] { accountHooks().clearChatToken(); });
    model->notifyListeners();
    auto* router = core::AppRouter::current();
    // Without a context widget the run stops here: the user and chat token are gone, but the
    // stored entries, node selection, tunnel and plans are left as they are.
    if (!router || !router->contextWidget()) co_return;
    std::vector<QCoro::Task<>> running;
    for (const char* key : kDeletedEntries) {
        running.push_back(deleteStoredEntry(QLatin1String(key)));
    }
    running.push_back(clearSelectedNode());
    // Adds a task only when the tunnel is up, so `running` holds six tasks then (four entries, the
    // node selection, the tunnel) and five otherwise.
    runDeletionStep("tunnel", [&running] {
        if (accountHooks().vpnConnected()) running.push_back(switchTunnelOff());
    });
    runDeletionStep("plans", [] { accountHooks().resetPlans(); });
    auto all = core::whenAll(std::move(running));
    co_await all;
}

}  // namespace

QCoro::Task<> deleteAccountRequest(service::ApiClient& client, QString token, QString uid) {
    const auto held = service::holdClient(client);
    service::RequestOptions options;
    options.params = Json{{"uid", core::toStd(uid)}, {"token", core::toStd(token)}};
    const QString path = service::choosePath(QStringLiteral("/api/v3/user/delete"),
                                             QStringLiteral("/api/app/user/delete"));
    auto call = service::apiRequest(client, path, std::move(options));
    const Json result = co_await call;
    const AccountAnswer answer = readAccountAnswer(result);
    // Tested before `ok`, which is false for a failed request too; the other order would throw a
    // refusal without the details of the error map.
    if (answer.failed) throw service::apiExceptionFromError(answer.error);
    // An answer that does not say "ok" means the server kept the account.
    if (!answer.ok) {
        std::optional<QString> reason;
        // An empty reason is passed on as none, so a refusal without words can be told from one
        // with a text.
        if (!answer.reason.isEmpty()) reason = answer.reason;
        throw service::ApiException(std::nullopt, answer.reason, reason);
    }
}

QCoro::Task<> deleteAccount(UserModel& model,
                            std::function<void(const service::ApiException&)> onError,
                            std::function<void(bool)> onSuccess) {
    QPointer<UserModel> self(&model);
    QString token;
    QString uid;
    if (const auto& user = model.user()) {
        token = user->token;
        uid = user->uid.value_or(QString());
    }
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    std::optional<service::ApiException> failure;
    model.deletionRunning = true;
    const auto ended = qScopeGuard([self] {
        if (self) self->deletionRunning = false;
    });  // also when the run is dropped while it waits
    try {
        // Thrown inside the try block so that a missing client takes the same path as a failed
        // request.
        if (!client) throw service::ApiException(std::nullopt, QString(), std::nullopt);
        auto request = deleteAccountRequest(*client, token, uid);
        co_await request;
    } catch (const service::ApiException& error) {
        failure = error;
    } catch (...) {
        accountDeletionLog.warning(QStringLiteral("the account deletion failed unexpectedly"));
        co_return;
    }
    // A refusal of the deletion itself is handled as any other.
    if (self) self->deletionRunning = false;
    if (failure) {
        // The model's error handling needs a live model; without one the caller hears of the
        // failure directly.
        if (!self) {
            if (onError) onError(*failure);
            co_return;
        }
        UserErrorOptions handling;
        handling.onError = std::move(onError);
        handleUserApiError(*self, *failure, std::move(handling));
        co_return;
    }
    // Runs before the clean-up, so at this point the run has not yet removed the user from the
    // model.
    if (onSuccess) onSuccess(true);
    try {
        auto clearing = clearDeletedAccount(self);
        co_await clearing;
    } catch (...) {
        accountDeletionLog.warning(QStringLiteral("the local account state was not all cleared"));
    }
}

}  // namespace kestro::account
