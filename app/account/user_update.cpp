/*
 * Runs a request that returns an account for the held token and makes that account the current
 * record. The record is installed and saved first, then marked as a fresh status, and only then do
 * onDone and the listeners learn of it. The model may go away during either wait, so a QPointer is
 * checked after both.
 */
#include "app/account/user_model.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/service_registry.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"
#include "app/service/freshness_marks.h"

#include <QPointer>

namespace kestro::account {

QCoro::Task<> applyUserUpdate(UserModel& model, UserUpdateRequest request,
                              std::function<void(const UserAccount&)> onDone,
                              std::function<void(const service::ApiException&)> onError) {
    QPointer<UserModel> self(&model);
    std::optional<service::ApiException> failure;
    try {
        const QString token = model.user() ? model.user()->token : QString();
        auto call = request(token);
        UserAccount account = co_await call;
        if (!self) co_return;
        model.setUser(std::move(account));
        auto save = model.saveUser(*model.user());
        co_await save;
        if (!self) co_return;
        if (auto* client = core::services().find<service::ApiClient>()) {
            service::markFetched(*client, QStringLiteral("user_status"));
        }
        // A record whose reason is a plan reason also turns the tunnel off, if a controller
        // exists; the disconnect is not awaited.
        if (model.user() && isPlanReason(accountDataText(*model.user(), "reason"))) {
            if (auto* controller = connection::vpnController()) {
                core::spawnGuarded(connection::disconnectVpn(*controller));
            }
        }
        if (onDone && model.user()) onDone(*model.user());
        model.notifyListeners();
        co_return;
    } catch (const service::ApiException& error) {
        failure = error;
    } catch (...) {
        // Exceptions of other types lose their text here and reach the handler with an empty
        // message.
        failure = service::ApiException(std::nullopt, QString(), std::nullopt);
    }
    if (!self) co_return;
    UserErrorOptions handling;
    handling.onError = std::move(onError);
    handleUserApiError(model, *failure, std::move(handling));
}

}  // namespace kestro::account
