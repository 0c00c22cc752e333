/*
 * Holds the signed-in user's record and makes the rest of the app follow it. setUser is the
 * centre: it compares the incoming record with the held one, carries over what the new one lacks,
 * publishes the result and then runs the side effects that a changed uid or segment calls for. The
 * segment is computed on demand from the record and two preference flags, so code that may move it
 * reads it before and after the change. At start the stored record passes through the same
 * setUser; writing it back is left to saveUser. The audience matching at the end tests words
 * against the build and the current segment.
 */
#include "app/account/user_model.h"

#include "app/account/account_hooks.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/app_log.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/language_values.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/base/signed_in_user.h"
#include "app/core/config/remote_config.h"
#include "app/service/api_client.h"
#include "app/service/freshness_marks.h"

#include <QPointer>

#include <algorithm>
#include <utility>
#include <vector>

namespace kestro::account {

namespace {

using core::Json;
using namespace std::chrono_literals;

const core::Logger userModelLog("UserModel");

const QString kUserEntry = QStringLiteral("user");
const QString kIsNewUser = QStringLiteral("isNewUser");
const QString kUserNeverPurchased = QStringLiteral("userNeverPurchased");
constexpr auto kStoreReadyLimit = 10s;

// A guarded pointer, so currentUser finds null once the model is destroyed, not a dangling
// address.
const core::ContextValue<QPointer<UserModel>> currentUserOwner;

// Gives null until the service is ready, so each caller tests the result.
core::AnalyticsService* analytics() {
    auto& registry = core::services();
    if (!registry.isReadyNow<core::AnalyticsService>()) return nullptr;
    return registry.find<core::AnalyticsService>();
}

service::ApiClient* apiClient() { return core::services().find<service::ApiClient>(); }

void resetMark(const QString& key, const QString& suffix = {}) {
    auto* client = apiClient();
    if (!client) return;
    service::MarkOptions options;
    options.reset = true;
    options.suffix = suffix;
    service::markFetched(*client, key, options);
}

Json optionalJson(const std::optional<QString>& text) {
    return text ? Json(core::toStd(*text)) : Json(nullptr);
}

// Signed out gives an empty object; signed in has all three keys, with empty text for a missing
// name or uid.
Json signedInRecord(const std::optional<UserAccount>& user) {
    if (!user) return Json::object();
    return Json{{"token", core::toStd(user->token)},
                {"name", core::toStd(user->name.value_or(QString()))},
                {"uid", core::toStd(user->uid.value_or(QString()))}};
}

// Lets setUser send a property that the service does not have yet, even when its value did not
// change.
bool hasUserProperty(core::AnalyticsService* service, const char* key) {
    // Without the service there is nobody to tell.
    return !service || service->userProperties().contains(key);
}

// False is stored by removing the key, which readFlag reads back as false. `key` is taken by value
// because the coroutine can outlive the caller's string.
QCoro::Task<> writeFlag(QString key, bool value) {
    auto* store = core::readyPreferenceStore();
    if (!store) co_return;
    auto write = value ? store->setPreferenceBool(key, true) : store->removePreference(key);
    const bool written = co_await write;
    if (!written)
        userModelLog.warning(QStringLiteral("the preference %1 was not written").arg(key));
}

// Keeps the store's first answer, an absent key counting as false. Later changes reach the cache
// through setFlag.
bool readFlag(std::optional<bool>& cached, const QString& key) {
    if (cached) return *cached;
    const auto* store = core::readyPreferenceStore();
    if (!store) return false;  // read again once the store is there
    cached = store->getPreferenceBool(key).value_or(false);
    return *cached;
}

// Keeps only a to z after lower-casing, so "Logged-In" and "logged_in" both become "loggedin".
// Digits and separators are dropped.
QString normalisedWord(const QString& text) {
    QString word;
    for (const QChar c : text.toLower()) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) word.append(c);
    }
    return word;
}

}  // namespace

UserModel::UserModel(QObject* parent) : QObject(parent) { core::spawnGuarded(restoreAtStart()); }

UserModel::~UserModel() = default;

// The model may be destroyed while this is suspended, hence the guarded pointer. `restored_` fires
// even when there was no user to restore, so those waiting for it can go on.
QCoro::Task<> UserModel::restoreAtStart() {
    QPointer<UserModel> self(this);
    auto restore = restoreStoredUser();
    co_await restore;
    if (self) self->restored_.fire();
}

QCoro::Task<std::optional<UserAccount>> UserModel::restoreStoredUser() {
    QPointer<UserModel> self(this);
    std::optional<Json> stored;
    try {
        auto& registry = core::services();
        if (registry.isRegistered<core::SecureStoreOptions>() &&
            !registry.isReadyNow<core::SecureStoreOptions>()) {
            // The wait is capped so that a store that never becomes ready cannot hold up the start
            // for good.
            auto ready =
                core::withTimeout(registry.whenReady<core::SecureStoreOptions>(), kStoreReadyLimit);
            co_await ready;
        }
        auto read = core::secureStoreReadJson(kUserEntry);
        stored = co_await read;
    } catch (...) {
        // A failed wait or read is treated like an empty store.
        stored.reset();
    }
    // No member may be touched before this test, since the model can be gone after the awaits
    // above.
    if (!self) co_return std::nullopt;
    try {
        if (stored && stored->is_object()) {
            UserAccount account = userAccountFromJson(*stored);
            // An empty "data" map, which userAccountFromJson also gives when the key is missing,
            // is not taken as a sign-in. Only the roles are kept, for isAdminUser.
            if (account.data.is_object() && account.data.empty()) {
                storedRoles_ = account.roles;
            } else {
                setUser(std::move(account));
                notifyListeners();
            }
        }
    } catch (...) {
        userModelLog.warning(QStringLiteral("the stored user was not restored"));
    }
    // Listeners have just run and could have deleted the model, so it is tested again before
    // `user_` is read.
    if (!self) co_return std::nullopt;
    co_return std::optional<UserAccount>(user_);
}

QCoro::Task<bool> UserModel::saveUser(const UserAccount& account) {
    // Turned into text before the first suspension, so `account` is not read after the caller may
    // have let go of it.
    const QString text = core::dumpJson(userAccountToJson(account));
    auto write = core::secureStoreWrite(kUserEntry, text);
    const bool written = co_await write;
    if (!written) userModelLog.warning(QStringLiteral("the user record was not stored"));
    co_return written;
}

// Replaces the record, or signs out when given none. It neither notifies listeners nor stores the
// record; restoreStoredUser, for one, calls notifyListeners itself afterwards.
void UserModel::setUser(std::optional<UserAccount> account) {
    ++recordVersion_;
    auto& hooks = accountHooks();
    const std::optional<QString> previousUid = user_ ? user_->uid : std::nullopt;
    const std::optional<QString> newUid = account ? account->uid : std::nullopt;
    const bool uidChanged = previousUid != newUid;
    // Must be read before `user_` changes; it is compared with the new segment below.
    const QString oldSegment = userSegment();

    bool relinked = false;
    if (account) {
        if (!account->deviceCount) account->deviceCount = user_ ? user_->deviceCount : std::nullopt;
        // The same oid keeps the plan already linked, without a new lookup.
        if (user_ && user_->plan && account->oid && user_->plan->oid == *account->oid) {
            account->plan = user_->plan;
        } else if (account->oid) {
            // There are three outcomes. No result leaves the plan as it came; a result holding a
            // null access clears the plan; a real access is attached. The last two count as
            // relinked.
            if (const auto found = hooks.findPlanAccess(*account->oid)) {
                account->plan =
                    *found ? std::optional(LinkedPlan{*account->oid, *found}) : std::nullopt;
                // Runs while `user_` is still the old record: setFlag stores the flag only when
                // the segment moves, and it judges that by the held user.
                if (oldSegment == QStringLiteral("new")) setIsNewUser(false);
                relinked = true;
            }
        }
        if (user_) {
            // A server reply does not fill the check-in counters, so without this a refreshed
            // record would lose them.
            if (!account->checkedInCount) account->checkedInCount = user_->checkedInCount;
            if (!account->checkInLimit) account->checkInLimit = user_->checkInLimit;
        }
    }

    // `account` is moved from here on, so the code below reads `user_`. The record is published
    // before the hooks run, so they see the new user.
    user_ = std::move(account);
    currentUserOwner.set(QPointer<UserModel>(this));
    core::signedInUser.set(signedInRecord(user_));
    const QString newSegment = userSegment();

    auto* service = analytics();
    // The second test covers an analytics service that became ready only after an earlier setUser:
    // the uid is then sent although it did not change.
    if (uidChanged || !hasUserProperty(service, "uid")) {
        const std::optional<QString> uid = user_ ? user_->uid : std::nullopt;
        const std::optional<QString> name = user_ ? user_->name : std::nullopt;
        if (service) service->setAnalyticsUserId(uid);
        core::mergeLogAttributes(Json{{"name", optionalJson(name)}, {"uid", optionalJson(uid)}});
    }
    if (newSegment != oldSegment || !hasUserProperty(service, "user_type")) {
        onUserSegmentChanged(newSegment);
    }
    if (uidChanged && hooks.usesHelperTool() && !hooks.vpnConnected()) hooks.pushCredentialsToVpn();
    if (user_ && (relinked || uidChanged)) hooks.refreshCheckInStatus(*this);
    if (uidChanged) {
        // Clearing comes first: it empties the inbox and resets the "in_app_message" mark, and
        // could otherwise wipe what the refresh brings in.
        clearUserCaches();
        hooks.refreshInAppMessages(*this);
    }
}

// Changes the record in place: `recordVersion_` stays and no segment check runs, unlike in
// setUser. False means that there is no user to attach the plan to.
bool UserModel::setLinkedPlan(LinkedPlan plan) {
    if (!user_) return false;
    user_->plan = std::move(plan);
    return true;
}

bool UserModel::setCheckInCounters(int checkedIn, int limit) {
    if (!user_) return false;
    user_->checkedInCount = checkedIn;
    user_->checkInLimit = limit;
    return true;
}

// A uid of "0" counts as no user. A sign-in whose plan ran out stays valid: status "fail" with
// reason "not flow" gives true, while the default record's "no data" gives false.
bool UserModel::isLoggedInAndValid() const {
    if (!user_) return false;
    const auto& user = *user_;
    if (!user.uid || user.uid->isEmpty() || *user.uid == QStringLiteral("0")) return false;
    if (!user.name || user.name->isEmpty()) return false;
    if (user.token.isEmpty()) return false;
    return accountDataText(user, "status") == QStringLiteral("ok") ||
           isPlanReason(accountDataText(user, "reason"));
}

// The first match wins: an unusable record is "guest", no record is "anonymous", and the new-user
// flag beats the plan. A valid user of type "pro" whose end time was yesterday gets the base
// "free", and then "free_purchased" unless the never-purchased flag is set.
QString UserModel::userSegment() const {
    if (!isLoggedInAndValid()) {
        return user_ ? QStringLiteral("guest") : QStringLiteral("anonymous");
    }
    if (isNewUser()) return QStringLiteral("new");
    const QString reason = accountDataText(*user_, "reason");
    QString base;
    if (reason == QStringLiteral("not time") || reason == QStringLiteral("not flow") ||
        remainingPlanTime() < 1s) {
        base = QStringLiteral("free");
    } else {
        base = user_->type.isEmpty() ? QStringLiteral("free") : user_->type;
    }
    // The flag reads as false while it is absent or the preference store is not ready, so a free
    // user counts as having purchased until it is set.
    if (base == QStringLiteral("free") && !userNeverPurchased()) {
        return QStringLiteral("free_purchased");
    }
    return base;
}

std::chrono::milliseconds UserModel::remainingPlanTime() const {
    if (!user_ || !user_->endTime || !user_->endTime->isValid()) return 0ms;
    const qint64 left = QDateTime::currentDateTime().msecsTo(*user_->endTime);
    // Less than a second left, or a time already past, counts as nothing: 999 ms gives 0 and 1000
    // ms stays 1000.
    return left < 1000 ? 0ms : std::chrono::milliseconds(left);
}

bool UserModel::userHasRole(const QString& role) const {
    return user_ && user_->roles.contains(role);
}

// `storedRoles_` holds roles from a stored record that was not taken as a sign-in, so this can be
// true with no user set.
bool UserModel::isAdminUser() const {
    const QString admin = QStringLiteral("admin");
    return userHasRole(admin) || storedRoles_.contains(admin);
}

// Takes the first text that is not empty, in the order name, email, phone: an empty name with an
// email set gives the email.
std::optional<QString> UserModel::accountIdentifier() const {
    if (!user_) return std::nullopt;
    for (const auto* field : {&user_->name, &user_->email, &user_->phone}) {
        if (*field && !(*field)->isEmpty()) return **field;
    }
    return std::nullopt;
}

bool UserModel::isNewUser() const { return readFlag(isNewUser_, kIsNewUser); }

bool UserModel::userNeverPurchased() const {
    return readFlag(userNeverPurchased_, kUserNeverPurchased);
}

void UserModel::setIsNewUser(bool flag) { setFlag(isNewUser_, flag, kIsNewUser); }

void UserModel::setUserNeverPurchased(bool flag) {
    setFlag(userNeverPurchased_, flag, kUserNeverPurchased);
}

void UserModel::setFlag(std::optional<bool>& cached, bool value, const QString& key) {
    const QString before = userSegment();
    // Has to sit between the two segment readings, as userSegment reads the flags through this
    // cache.
    cached = value;
    const QString after = userSegment();
    if (after == before) return;
    onUserSegmentChanged(after);
    core::spawnGuarded(writeFlag(key, value));
}

void UserModel::onUserSegmentChanged(const QString& segment) {
    auto& hooks = accountHooks();
    resetMark(QStringLiteral("node_list"));
    hooks.loadMenuGroups();
    hooks.preloadAds();
    if (auto* service = analytics()) {
        service->setAnalyticsUserProperty(QStringLiteral("user_type"), segment);
    }
    // Set even while analytics is not ready. A later setUser sends the missing "user_type" once
    // hasUserProperty finds it absent.
    core::mergeLogAttributes(Json{{"user_type", core::toStd(segment)}});
}

void UserModel::clearUserCaches() {
    pointsHistory_.clear();
    withdrawalOptions_.clear();
    // Goes through the setter so that the "agent_status" event parameter is reset to null too.
    setAgentInfo(std::nullopt);
    inbox_ = Json::object();
    readMessageMap_ = Json::object();
    unreadCount_ = 0;
    for (const char* key :
         {"share_history", "agent_status", "withdrawal_options", "in_app_message"}) {
        resetMark(QString::fromLatin1(key));
    }
    resetMark(QStringLiteral("user_status"), QStringLiteral("_device"));
}

// An agent record without an email borrows the user's own, when there is one.
void UserModel::setAgentInfo(std::optional<AgentInfo> info) {
    if (info && info->email.isEmpty() && user_ && user_->email && !user_->email->isEmpty()) {
        info->email = *user_->email;
    }
    agentInfo_ = std::move(info);
    const Json status = agentInfo_ ? Json(core::toStd(agentInfo_->status)) : Json(nullptr);
    if (auto* service = analytics()) {
        service->setDefaultEventParameters(Json{{"agent_status", status}});
    }
}

void UserModel::setInboxMessages(Json messages) {
    if (!messages.is_array()) messages = Json::array();
    const auto dateOf = [](const Json& message) {
        const QString text = message.is_object() ? core::jsonString(message, "date") : QString();
        return QDateTime::fromString(text, Qt::ISODateWithMs);
    };
    std::vector<std::pair<QDateTime, Json>> dated;
    // std::move is only a cast here; the message is really moved inside emplace_back, after dateOf
    // has read it.
    for (auto& message : messages) dated.emplace_back(dateOf(message), std::move(message));
    // Newest first, with undated messages at the end. Two undated ones compare as equal, which a
    // valid ordering requires, and the stable sort keeps them in the order they arrived.
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
        if (a.first.isValid() != b.first.isValid()) return a.first.isValid();
        return a.first.isValid() && a.first > b.first;
    });
    Json sorted = Json::array();
    for (auto& entry : dated) sorted.push_back(std::move(entry.second));
    // Filed under the current language, the key that countUnreadMessages looks up, so the list
    // must be in place before the count.
    inbox_[core::toStd(core::currentLanguage.get())] = std::move(sorted);
    countUnreadMessages();
    notifyListeners();
}

// Counts only the current language's list; without one the result is 0. A message is read when its
// id is a key of `readMessageMap_`, whatever the value.
int UserModel::countUnreadMessages() {
    int unread = 0;
    const auto list = inbox_.find(core::toStd(core::currentLanguage.get()));
    if (list != inbox_.end() && list->is_array()) {
        for (const Json& message : *list) {
            const QString id =
                message.is_object() ? core::jsonText(message.value("id", Json())) : QString();
            if (!readMessageMap_.contains(core::toStd(id))) ++unread;
        }
    }
    unreadCount_ = unread;
    return unread;
}

Json UserModel::loadReadMessageMap() const {
    Json read = Json::object();
    if (!user_ || !user_->uid || user_->uid->isEmpty() || *user_->uid == QStringLiteral("0")) {
        return read;
    }
    const Json state = accountHooks().readMessageReadState();
    // For a state that is no object, end() is just a filler: the next line tests the kind before
    // it compares or dereferences `entry`.
    const auto entry = state.is_object() ? state.find(core::toStd(*user_->uid)) : state.end();
    if (!state.is_object() || entry == state.end() || !entry->is_object()) return read;
    for (const auto& [id, value] : entry->items()) {
        // A value of another kind becomes an empty object instead of being dropped, so its id
        // still counts as read.
        read[id] = value.is_object() ? value : Json::object();
    }
    return read;
}

// Points into the model's own record; do not keep it across a setUser, which replaces that record.
const UserAccount* currentUser() {
    const QPointer<UserModel> owner = currentUserOwner.get();
    if (!owner || !owner->user()) return nullptr;
    return &*owner->user();
}

bool AudienceMatcher::matches(const Json& word) {
    const QString text = word.is_string() ? core::jsonText(word) : core::dumpJson(word);
    const QString channel = core::distributionChannel();
    // The tests on the build come first, as they need no user and hold whatever the review switch
    // says.
    if (text == QStringLiteral("macos") || text == channel ||
        core::matchesWildcard(text, channel) || text == core::bundleIdentifier()) {
        return true;
    }
    const QString normalised = normalisedWord(text);
    // While the switch is on, the user is not consulted: "App_Review" matches, and words such as
    // "loggedin" do not.
    if (core::isRemoteFeatureEnabled("app_review_switch")) {
        return normalised == QStringLiteral("appreview");
    }
    // `lookedUp_` limits the lookup to one per matcher, even when it finds no model.
    if (!model_ && !lookedUp_) {
        lookedUp_ = true;
        model_ = accountHooks().viewUserModel();
    }
    if (!model_) return false;
    // The segment is normalised like the word, so "free-purchased" matches the segment
    // "free_purchased".
    const QString segment = normalisedWord(model_->userSegment());
    if (normalised == segment) return true;
    const bool signedOut =
        segment == QStringLiteral("guest") || segment == QStringLiteral("anonymous");
    // A guest has a record but counts as signed out here; every segment other than the two above
    // counts as signed in.
    if (normalised == QStringLiteral("loggedout")) return signedOut;
    if (normalised == QStringLiteral("loggedin")) return !signedOut;
    return false;
}

// Builds a new matcher per call. To test many words, one AudienceMatcher keeps the model it looked
// up.
bool matchesAudience(const Json& word, UserModel* model) {
    return AudienceMatcher(model).matches(word);
}

}  // namespace kestro::account
