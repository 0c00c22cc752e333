#pragma once

#include "app/core/base/json.h"
#include "app/membership/plan.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace kestro::service {
class ApiClient;
class ApiException;
}  // namespace kestro::service

namespace kestro::membership {

// The plan catalogue by kind: plans for points, vip plans and the rest, each sorted. Made
// once by the root and shared by the screens; emptied on sign-out.
class StoreModel : public QObject {
    Q_OBJECT
public:
    using PlanList = std::vector<Plan>;

    explicit StoreModel(QObject* parent = nullptr);
    ~StoreModel() override;

    [[nodiscard]] const core::Json& lastAnswer() const { return lastAnswer_; }
    [[nodiscard]] const PlanList& pointsPlans() const { return pointsPlans_; }
    [[nodiscard]] const PlanList& vipPlans() const { return vipPlans_; }
    [[nodiscard]] const PlanList& otherPlans() const { return otherPlans_; }
    [[nodiscard]] bool loading() const { return loading_; }

    void notifyListeners() { emit changed(); }

signals:
    void changed();

private:
    friend struct StoreModelAccess;

    core::Json lastAnswer_ = core::Json::object();
    PlanList pointsPlans_;
    PlanList vipPlans_;
    PlanList otherPlans_;
    bool loading_ = false;
};

inline const QString kPointsPlanKind = QStringLiteral("point");

// The catalogue answer's data map for `kind` ("point", or empty for all plans). Throws an
// ApiException for an "error" result or a data status other than "ok".
QCoro::Task<core::Json> fetchPlans(service::ApiClient& client, QString kind, QString token);

struct StoreLoadOptions {
    // None: always due unless a load of the kind runs.
    std::optional<std::chrono::milliseconds> ageLimit;
    std::function<void(const service::ApiException&)> onError;
    // The points plans, then the other plans, then the vip plans.
    std::function<void(const StoreModel::PlanList&)> onSuccess;
};

// Loads one kind when it is due in the current language; a language change during the
// load loads again for the new language before the listeners hear of it. Failures go to
// handleStoreApiError without notifying; nothing is thrown.
QCoro::Task<> loadStorePlans(StoreModel& store, QString kind, QString token,
                             StoreLoadOptions options = {});

// Empties the answer and the lists and forgets when every kind was fetched, in every
// language; does not notify.
void resetStoreModel(StoreModel& store);

// Weight ascending, then the dearer first, then the larger pid first (non-numbers count 0).
void sortPlans(StoreModel::PlanList& plans);

// Runs onFinally first; "invalid token" and "invalid user" sign the user out when the
// view can and are dropped when it cannot; otherwise onError, then the listeners when
// `notify`. Never throws.
void handleStoreApiError(StoreModel& store, const service::ApiException& error,
                         std::function<void(const service::ApiException&)> onError = {},
                         bool notify = true, std::function<void()> onFinally = {});

}  // namespace kestro::membership
