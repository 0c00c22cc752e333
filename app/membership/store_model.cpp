/*
 * Fetches the plan catalogue from the server, splits it into the store's three sorted lists and
 * tells the listeners. A load passes a freshness check, flags its kind as in flight on the API
 * client, waits for the answer, fills the lists and hands failures to the shared error handling.
 * The flags and fetch times live on the client, not in the store, so they must be kept right even
 * when the store is destroyed during the wait. The reset empties the store's data and drops those
 * fetch times.
 */
#include "app/membership/store_model.h"

#include "app/account/account_hooks.h"
#include "app/core/base/app_log.h"
#include "app/core/base/language_values.h"
#include "app/core/base/secret_masking.h"
#include "app/core/base/service_registry.h"
#include "app/membership/membership_requests.h"
#include "app/service/api_client.h"
#include "app/service/api_failure_handler.h"
#include "app/service/api_result.h"
#include "app/service/freshness_marks.h"

#include <QPointer>

#include <algorithm>

namespace kestro::membership {

namespace {

using core::Json;

const core::Logger storeModelLog("StoreModel");
// Common prefix of the freshness keys: the kind is appended, giving "plans" for the whole
// catalogue and "planspoint" for points. The reset relies on this prefix to find them.
const QString kStorePlansKey = QStringLiteral("plans");

// A missing pid or one that is not a whole number counts as 0: " 42 " gives 42, "12a" gives 0.
qint64 storePlanPidNumber(const Plan& plan) {
    bool ok = false;
    const qint64 value = plan.pid.value_or(QString()).trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

}  // namespace

// The load and the reset change the lists; nothing else does.
struct StoreModelAccess {
    // The struct stays outside the unnamed namespace because the friend declaration in StoreModel
    // names the one in kestro::membership.
    static Json& lastAnswer(StoreModel& store) { return store.lastAnswer_; }
    static StoreModel::PlanList& points(StoreModel& store) { return store.pointsPlans_; }
    static StoreModel::PlanList& vip(StoreModel& store) { return store.vipPlans_; }
    static StoreModel::PlanList& other(StoreModel& store) { return store.otherPlans_; }
    static void setLoading(StoreModel& store, bool loading) { store.loading_ = loading; }
};

StoreModel::StoreModel(QObject* parent) : QObject(parent) {}

StoreModel::~StoreModel() = default;

QCoro::Task<Json> fetchPlans(service::ApiClient& client, QString kind, QString token) {
    // Lives in the coroutine frame, so the hold lasts until the answer has been handled. The
    // strings are taken by value for the same reason.
    const auto held = service::holdClient(client);
    detail::MembershipCall call{
        QStringLiteral("/api/v3/plan/get"), QStringLiteral("/light/dispatch/v2?cmd=price"),
        Json{{"method", core::toStd(kind)}, {"token", core::toStd(token)}}, std::nullopt};
    auto request = detail::sendMembershipCall(client, std::move(call));
    const Json result = co_await request;
    co_return detail::okDataOrThrow(result);
}

// Pids compare as numbers, so with equal weight and rmb "12" comes before "9", which a descending
// text order would reverse. The sort is stable: plans equal in all three keep their order.
void sortPlans(StoreModel::PlanList& plans) {
    std::stable_sort(plans.begin(), plans.end(), [](const Plan& a, const Plan& b) {
        if (a.weight != b.weight) return a.weight < b.weight;
        if (a.rmb != b.rmb) return a.rmb > b.rmb;
        return storePlanPidNumber(a) > storePlanPidNumber(b);
    });
}

QCoro::Task<> loadStorePlans(StoreModel& store, QString kind, QString token,
                             StoreLoadOptions options) {
    using Access = StoreModelAccess;
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    // Without a client neither callback runs and the listeners hear nothing.
    if (!client) {
        storeModelLog.warning(QStringLiteral("no API client for the plan catalogue"));
        co_return;
    }
    // Kept from before the wait: the answer is marked under this language, and comparing it later
    // shows whether the user switched meanwhile.
    const QString language = core::currentLanguage.get();
    service::RefreshOptions due;
    due.useServerMark = false;
    due.maxAge = options.ageLimit;
    due.language = language;
    due.suffix = kind;
    if (!service::needsRefresh(*client, kStorePlansKey, due)) co_return;

    // The store is only a reference and may be destroyed during the wait, so it must not be
    // touched afterwards until this pointer has been checked.
    QPointer<StoreModel> self(&store);
    Access::setLoading(store, true);
    service::setInFlight(*client, kStorePlansKey + kind, true);
    std::exception_ptr failure;
    try {
        auto fetch = fetchPlans(*client, kind, token);
        Json answer = co_await fetch;
        if (!self) {
            // The flag outlives the store. Left set, it would make later loads of this kind look
            // as if one were still running.
            service::setInFlight(*client, kStorePlansKey + kind, false);
            co_return;
        }
        Access::lastAnswer(store) = std::move(answer);
        service::MarkOptions mark;
        mark.suffix = kind;
        mark.language = language;
        service::markFetched(*client, kStorePlansKey, mark);

        // Old plans go only once an answer has arrived, so a failed request leaves the lists as
        // they were. A points load must leave the vip and other plans alone, as it asked only for
        // points.
        if (kind.isEmpty()) {
            Access::vip(store).clear();
            Access::other(store).clear();
            Access::points(store).clear();
        } else if (kind == kPointsPlanKind) {
            Access::points(store).clear();
        }
        const Json& answerRef = Access::lastAnswer(store);
        // Absent or null prices count as an empty catalogue; any other value that is not an array
        // goes to the failure path below.
        if (const auto prices = answerRef.find("prices");
            prices != answerRef.end() && !prices->is_null()) {
            if (!prices->is_array()) throw detail::errorWithoutMessage();
            for (const Json& entry : *prices) {
                Plan plan = parsePlan(entry);
                // The method is tested before the type, so a vip plan paid with points lands in
                // the points list.
                if (plan.method == kPointsPlanKind) {
                    Access::points(store).push_back(std::move(plan));
                } else if (plan.type == QStringLiteral("vip")) {
                    Access::vip(store).push_back(std::move(plan));
                } else {
                    Access::other(store).push_back(std::move(plan));
                }
            }
        }
        for (auto* list : {&Access::points(store), &Access::vip(store), &Access::other(store)}) {
            sortPlans(*list);
        }
        if (options.onSuccess) {
            StoreModel::PlanList all = store.pointsPlans();
            all.insert(all.end(), store.otherPlans().begin(), store.otherPlans().end());
            all.insert(all.end(), store.vipPlans().begin(), store.vipPlans().end());
            options.onSuccess(all);
        }
        // onSuccess is the caller's code and may have destroyed the store, hence the second check.
        if (!self) {
            service::setInFlight(*client, kStorePlansKey + kind, false);
            co_return;
        }
        // Both flags are cleared before the listeners run, so they see the load as finished, and
        // before the repeat below, which would otherwise find its own kind in flight and stop.
        Access::setLoading(store, false);
        service::setInFlight(*client, kStorePlansKey + kind, false);
        if (core::currentLanguage.get() == language) {
            store.notifyListeners();
        } else {
            // Without an age limit the new language is fetched whatever its last fetch time.
            // onSuccess travels along and so runs once more, with the new plans.
            options.ageLimit.reset();
            auto again = loadStorePlans(store, kind, token, std::move(options));
            co_await again;
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    service::setInFlight(*client, kStorePlansKey + kind, false);
    if (!self) co_return;
    Access::setLoading(store, false);
    const service::ApiException error = detail::caughtApiError(failure);
    storeModelLog.warning(QStringLiteral("the plan catalogue was not loaded: ") +
                          core::maskSecretsInText(error.textForm()));
    // The error goes out after loading is cleared, so onError already sees an idle store.
    handleStoreApiError(store, error, options.onError, false);
}

void resetStoreModel(StoreModel& store) {
    using Access = StoreModelAccess;
    Access::lastAnswer(store) = Json::object();
    Access::points(store).clear();
    Access::vip(store).clear();
    Access::other(store).clear();
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    if (!client) return;
    for (auto& perLanguage : client->freshness().fetchedAt) {
        // erase returns the next entry, so the iterator advances by hand only when an entry is
        // kept.
        for (auto it = perLanguage.begin(); it != perLanguage.end();) {
            if (it.key().startsWith(kStorePlansKey)) {
                it = perLanguage.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void handleStoreApiError(StoreModel& store, const service::ApiException& error,
                         std::function<void(const service::ApiException&)> onError, bool notify,
                         std::function<void()> onFinally) {
    QPointer<StoreModel> self(&store);
    service::ApiFailureHooks hooks;
    hooks.beforeHandling = std::move(onFinally);
    hooks.notify = notify;
    hooks.dropSignOutWithoutContext = true;
    // Holds a guarded pointer rather than the reference, so the hook does nothing once the store
    // is gone.
    hooks.notifyListeners = [self] {
        if (self) self->notifyListeners();
    };
    if (onError) hooks.onError = service::passErrorOn(error, std::move(onError));
    hooks.forceLogout = account::accountHooks().forceLogout;
    service::handleApiFailure(error.message(), hooks);
}

}  // namespace kestro::membership
