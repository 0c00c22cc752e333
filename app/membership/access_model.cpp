/*
 * Loads the user's plan entitlements, sorts them into an enabled and a disabled list, and derives
 * facts about the account from them. `loadMyPlans` drives the work: it waits for `fetchAccesses`,
 * fills the model, updates the user model and then notifies. Its failures end in
 * `handleAccessApiError`. Two fields of the model guard the wait: `loading_` keeps a second load
 * out, and `resets_` lets a load notice that `resetAccessModel` ran while it was waiting.
 */
#include "app/membership/access_model.h"

#include "app/account/account_hooks.h"
#include "app/account/user_model.h"
#include "app/core/base/app_log.h"
#include "app/core/base/secret_masking.h"
#include "app/core/base/service_registry.h"
#include "app/membership/membership_requests.h"
#include "app/membership/plan_access.h"
#include "app/service/api_client.h"
#include "app/service/api_failure_handler.h"
#include "app/service/api_result.h"

#include <QPointer>

#include <algorithm>

namespace kestro::membership {

namespace {

using core::Json;

const core::Logger accessModelLog("AccessModel");

// Entitlements in any other state are left out of both lists and do not count towards the user
// flags.
const QString kAccessEnabledState = QStringLiteral("enable");
const QString kAccessDisabledState = QStringLiteral("disable");
// A plan paid for within this of the account's creation may be the one it was made with.
constexpr qint64 kAccessNewUserPaySlackSeconds = 1;

// Newest pay time first; entries without one after all dated ones.
void sortAccessesByPayTime(AccessModel::AccessList& list) {
    // Two undated entries compare as equal, which keeps the ordering valid for the sort. Being
    // stable, it leaves them, and entries with the same pay time, in the order of the answer.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        const bool aDated = a->paytime && a->paytime->isValid();
        const bool bDated = b->paytime && b->paytime->isValid();
        if (aDated != bDated) return aDated;
        return aDated && *a->paytime > *b->paytime;
    });
}

// Whether an account made at `init` with its first kept entitlement `access` is still the
// new account of this device.
bool accessKeepsNewUser(const account::UserAccount& record, const PlanAccess& access) {
    if (!access.paytime || !record.init) return false;
    // The division drops the fraction: a payment 1.9 s after creation counts as 1 and passes, one
    // at 2.0 s counts as 2 and fails. A payment dated before the creation gives zero or less and
    // passes too.
    const qint64 paidAfter = record.init->msecsTo(*access.paytime) / 1000;
    if (paidAfter > kAccessNewUserPaySlackSeconds) return false;
    return access.oid == record.oid;
}

}  // namespace

AccessModel::AccessModel(QObject* parent) : QObject(parent) {}

AccessModel::~AccessModel() = default;

// The shared pointer keeps the entitlement alive for the caller even after a reload or reset has
// cleared the lists. Entries without an oid match nothing, not even an empty `oid`.
std::shared_ptr<const PlanAccess> AccessModel::findAccess(const QString& oid) const {
    for (const auto* list : {&enabled_, &disabled_}) {
        for (const auto& access : *list) {
            if (access->oid && *access->oid == oid) return access;
        }
    }
    return nullptr;
}

QCoro::Task<Json> fetchAccesses(service::ApiClient& client, QString token,
                                std::optional<std::chrono::milliseconds> limit) {
    const auto held = service::holdClient(client);
    detail::MembershipCall call{QStringLiteral("/api/v3/user/access/get"),
                                QStringLiteral("/light/dispatch/v2?cmd=accesses"),
                                Json{{"token", core::toStd(token)}}, limit};
    auto request = detail::sendMembershipCall(client, std::move(call));
    const Json result = co_await request;
    co_return detail::okDataOrThrow(result);
}

QCoro::Task<> loadMyPlans(QString token, AccessModel& access,
                          std::optional<std::chrono::milliseconds> limit) {
    if (access.loading_) co_return;
    // This is set before the first wait, so a second call made while the request is under way
    // returns at the check above.
    access.loading_ = true;
    // Both are needed after the wait: the pointer turns null if the model was destroyed, and the
    // saved count differs if it was reset.
    QPointer<AccessModel> self(&access);
    const quint64 resets = access.resets_;
    std::exception_ptr failure;
    try {
        auto client = core::services().share<service::ApiClient>();  // shared: used after waits
        if (!client) throw detail::errorWithoutMessage();
        auto fetch = fetchAccesses(*client, token, limit);
        Json answer = co_await fetch;
        // Emptied meanwhile (a sign-out): the answer is for a user who left, and the loading
        // mark is a later load's.
        if (!self || self->resets_ != resets) co_return;
        access.lastAnswer_ = std::move(answer);
        access.enabled_.clear();
        access.disabled_.clear();

        account::UserModel* user = account::accountHooks().viewUserModel();
        if (!user) throw detail::errorWithoutMessage();
        // This points into the user model's own record, so it is fetched again below once
        // `setLinkedPlan` has changed that record.
        const auto* record = user->user() ? &*user->user() : nullptr;
        bool neverPurchased = true;
        // Three states: unset until the first kept entitlement decides, then true or false.
        // Without a creation time it is false from the start.
        std::optional<bool> newUser;
        if (!record || !record->init) newUser = false;
        bool kept = false;

        // This points into `lastAnswer_`, which must stay untouched until the loop ends. A missing
        // or null "accesses" counts as an empty list, while any other type that is not an array is
        // a failure.
        const Json* entries = nullptr;
        if (const auto found = access.lastAnswer_.find("accesses");
            found != access.lastAnswer_.end() && !found->is_null()) {
            if (!found->is_array()) throw detail::errorWithoutMessage();
            entries = &*found;
        }
        static const Json kNoEntries = Json::array();
        for (const Json& entry : entries ? *entries : kNoEntries) {
            auto parsed = std::make_shared<const PlanAccess>(parsePlanAccess(entry));
            const QString state = parsed->state.value_or(QString());
            if (state != kAccessEnabledState && state != kAccessDisabledState) continue;
            kept = true;
            if (parsed->paidRmb > 0) neverPurchased = false;
            if (newUser == true) {
                newUser = false;  // a second entitlement
            } else if (!newUser) {
                // `record` cannot be null here, because a missing record has already set `newUser`
                // to false. The first kept entry in answer order decides, as sorting comes later.
                newUser = accessKeepsNewUser(*record, *parsed);
            }
            (state == kAccessEnabledState ? access.enabled_ : access.disabled_).push_back(parsed);
            if (record && parsed->oid && record->oid && *parsed->oid == *record->oid) {
                // The old link has to be copied before `setLinkedPlan` replaces the plan;
                // listeners then hear of it only if the link differs.
                const std::optional<qint64> linkedBefore =
                    record->plan && record->plan->access ? std::optional(record->plan->access->link)
                                                         : std::nullopt;
                user->setLinkedPlan(account::LinkedPlan{*parsed->oid, parsed});
                record = user->user() ? &*user->user() : nullptr;
                if (linkedBefore != parsed->link) user->notifyListeners();
            }
        }
        // An answer with no usable entitlement leaves both user flags as they were.
        if (kept) {
            user->setUserNeverPurchased(neverPurchased);
            if (newUser) user->setIsNewUser(*newUser);
        }
        sortAccessesByPayTime(access.enabled_);
        sortAccessesByPayTime(access.disabled_);
        // Cleared before notifying, so listeners see a finished load and may start another.
        access.loading_ = false;
        access.notifyListeners();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // The stale check comes before `loading_` is touched, since after a reset that mark may belong
    // to a newer load.
    if (!self || self->resets_ != resets) co_return;
    access.loading_ = false;
    const service::ApiException error = detail::caughtApiError(failure);
    accessModelLog.warning(QStringLiteral("the plans were not loaded: ") +
                           core::maskSecretsInText(error.textForm()));
    handleAccessApiError(access, error);
}

void resetAccessModel(AccessModel& access) {
    // A waiting load that saved 0 finds 1 here and drops its answer. With `loading_` cleared as
    // well, a new load can start at once and saves 1.
    ++access.resets_;
    access.loading_ = false;
    access.lastAnswer_ = Json::object();
    access.enabled_.clear();
    access.disabled_.clear();
}

void handleAccessApiError(AccessModel& access, const service::ApiException& error, bool notify,
                          std::function<void(const service::ApiException&)> onError) {
    QPointer<AccessModel> self(&access);
    service::ApiFailureHooks hooks;
    hooks.notify = notify;
    // The hook holds a guarded pointer, so it does nothing if the model is gone by the time it
    // runs.
    hooks.notifyListeners = [self] {
        if (self) self->notifyListeners();
    };
    // The shared handling is given just the message, so the full error is bound to the callback
    // here.
    if (onError) hooks.onError = service::passErrorOn(error, std::move(onError));
    hooks.forceLogout = account::accountHooks().forceLogout;
    service::handleApiFailure(error.message(), hooks);
}

}  // namespace kestro::membership
