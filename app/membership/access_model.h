#pragma once

#include "app/core/base/json.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestro::account {
class UserModel;
}
namespace kestro::service {
class ApiClient;
class ApiException;
}  // namespace kestro::service

namespace kestro::membership {

struct PlanAccess;

// The user's entitlements, enabled and disabled, newest pay time first. Made once by the
// root and shared by the screens; emptied on sign-out.
class AccessModel : public QObject {
    Q_OBJECT
public:
    using AccessList = std::vector<std::shared_ptr<const PlanAccess>>;

    explicit AccessModel(QObject* parent = nullptr);
    ~AccessModel() override;

    // The data map of the last successful answer (empty at first).
    [[nodiscard]] const core::Json& lastAnswer() const { return lastAnswer_; }
    [[nodiscard]] const AccessList& enabledAccesses() const { return enabled_; }
    [[nodiscard]] const AccessList& disabledAccesses() const { return disabled_; }
    [[nodiscard]] bool loading() const { return loading_; }
    // The first entitlement, enabled ones before disabled ones, whose oid is `oid`; null when
    // none is.
    [[nodiscard]] std::shared_ptr<const PlanAccess> findAccess(const QString& oid) const;

    void notifyListeners() { emit changed(); }

signals:
    void changed();

private:
    friend QCoro::Task<> loadMyPlans(QString, AccessModel&,
                                     std::optional<std::chrono::milliseconds>);
    friend void resetAccessModel(AccessModel&);

    core::Json lastAnswer_ = core::Json::object();
    AccessList enabled_;
    AccessList disabled_;
    bool loading_ = false;
    quint64 resets_ = 0;  // a load answered after a reset is stale
};

// The access answer's data map. Throws an ApiException for an "error" result or a data
// status other than "ok" (its message is the data's "reason").
QCoro::Task<core::Json> fetchAccesses(
    service::ApiClient& client, QString token,
    std::optional<std::chrono::milliseconds> limit = std::nullopt);

// Loads both lists (a second call while one runs does nothing), links the user's current
// entitlement to the account record, decides the new-user and never-purchased flags and
// notifies. Failures go to handleAccessApiError; nothing is thrown.
QCoro::Task<> loadMyPlans(QString token, AccessModel& access,
                          std::optional<std::chrono::milliseconds> limit = std::nullopt);

// Empties the answer and both lists without notifying (sign-out, account deletion). A load
// still on its way is dropped when it answers; a new one may start at once.
void resetAccessModel(AccessModel& access);

// "invalid token" and "invalid user" sign the user out when the view can; otherwise
// onError, then the model's listeners when `notify`. Never throws.
void handleAccessApiError(AccessModel& access, const service::ApiException& error,
                          bool notify = true,
                          std::function<void(const service::ApiException&)> onError = {});

}  // namespace kestro::membership
