/*
 * Keeps typed preferences in one of two places, settled at construction: the platform back-end
 * when there is one, else a JSON map in memory that is saved whole to the encrypted store. Getters
 * read through raw() and check the kind in typed(); setters turn their value into JSON and hand it
 * to write(). create() opens the back-end, loads the values and signals readiness before it hands
 * out the store.
 */
#include "app/core/base/preference_store.h"

#include "app/core/base/app_log.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"

#include <algorithm>

namespace kestro::core {

namespace {

const Logger preferenceStoreLog("PreferenceStore");

const ContextValue<PreferenceStore::Opener> openerOverride{};

enum class Kind { Text, Boolean, Integer, TextList };

bool isKind(const Json& value, Kind kind) {
    switch (kind) {
        case Kind::Text:
            return value.is_string();
        case Kind::Boolean:
            return value.is_boolean();
        // True for signed and unsigned integers alike, but not for a double: 3 passes, 3.0 reads
        // as absent.
        case Kind::Integer:
            return value.is_number_integer();
        case Kind::TextList:
            // An empty array passes, so a stored empty list comes back as an empty list and not as
            // absent; one item that is no string rejects the whole list.
            return value.is_array() && std::all_of(value.begin(), value.end(),
                                                   [](const Json& v) { return v.is_string(); });
    }
    return false;
}

// A stored value of another kind reads as absent, and says so in the log.
std::optional<Json> typed(const QString& key, std::optional<Json> value, Kind kind) {
    if (!value) return std::nullopt;
    if (isKind(*value, kind)) return value;
    preferenceStoreLog.warning(
        QStringLiteral("preference %1 holds another kind of value").arg(key));
    spawnGuarded(logToFile(QStringLiteral("preference %1: unexpected kind").arg(key)));
    return std::nullopt;
}

Json textList(const QStringList& list) {
    // Starting from an array and not from a null value stores an empty list as [], which isKind()
    // accepts as a list when it is read back.
    Json array = Json::array();
    for (const auto& item : list) array.push_back(toStd(item));
    return array;
}

}  // namespace

// purgeUnknownPreferences() deletes what is missing here, so a new preference that must last needs
// its key in this list.
const QStringList& persistedPreferenceKeys() {
    static const QStringList keys = {
        QStringLiteral("version"),
        QStringLiteral("privacyPolicyAgreed"),
        QStringLiteral("batteryOptimisationShown"),
        QStringLiteral("tours"),
        QStringLiteral("appLaunchTime"),
        QStringLiteral("nextConfig"),
        QStringLiteral("storedNotifications"),
        QStringLiteral("foregroundLastRun"),
        QStringLiteral("backgroundLastRun"),
        QStringLiteral("fcmLastRun"),
        QStringLiteral("langCode"),
        QStringLiteral("countryCode"),
        QStringLiteral("ip_meta_cache"),
        QStringLiteral("globalMode"),
        QStringLiteral("proxyPreferred"),
        QStringLiteral("dnsMode"),
        QStringLiteral("guest"),
        QStringLiteral("isNewUser"),
        QStringLiteral("userNeverPurchased"),
        QStringLiteral("showSitesOnConnect"),
        QStringLiteral("sitesStayOpen"),
        QStringLiteral("host"),
        QStringLiteral("app"),
        QStringLiteral("homeNoticePopupCount"),
        QStringLiteral("planDiffPopupCount"),
        QStringLiteral("nodeDiffPopupCount"),
        QStringLiteral("tunUnavailablePopupCount"),
        QStringLiteral("dnsModePopupCount"),
        QStringLiteral("routeModePopupCount"),
        QStringLiteral("parentalLockEnabled"),
        QStringLiteral("parentalLockPopupCount"),
        QStringLiteral("autoStartEnabled"),
        QStringLiteral("lastInterstitialAdOpened"),
        QStringLiteral("appInstallTime"),
        QStringLiteral("bookmarks"),
        QStringLiteral("deletedDefaultBookmarkKeys"),
        QStringLiteral("migratedBookmarksV3130"),
        QStringLiteral("splitModeFilter"),
        QStringLiteral("splitRouteRules"),
        QStringLiteral("resetChannel"),
        QStringLiteral("resetSource"),
        QStringLiteral("readInAppMsgMetaByUid"),
        QStringLiteral("share_poster_msg"),
        QStringLiteral("poster_sender_name"),
    };
    return keys;
}

PreferenceStore::PreferenceStore(std::unique_ptr<platform::PreferencesBackend> platform)
    : platform_(std::move(platform)) {}

// A reload still suspended holds its own reference to the flag, so it can read it after the
// members are gone.
PreferenceStore::~PreferenceStore() { *alive_ = false; }

// A missing opener, one that returns null and one that throws all end in the fallback map. The
// first reload is told that it is initial, so a back-end just opened is not asked to reload.
QCoro::Task<std::unique_ptr<PreferenceStore>> PreferenceStore::create(Opener open) {
    std::unique_ptr<platform::PreferencesBackend> platform;
    try {
        if (open) platform = open();
    } catch (...) {
        platform.reset();
    }
    auto store = std::make_unique<PreferenceStore>(std::move(platform));
    co_await store->reloadPreferences(true);
    co_return store;
}

// Does not check the kind, so hasPreference() can be true for a key whose typed getter gives none.
std::optional<Json> PreferenceStore::raw(const QString& key) const {
    if (platform_) return platform_->value(key);
    const auto it = fallback_.find(toStd(key));
    if (it == fallback_.end()) return std::nullopt;
    return *it;
}

std::optional<QString> PreferenceStore::getPreferenceString(const QString& key) const {
    const auto value = typed(key, raw(key), Kind::Text);
    if (!value) return std::nullopt;
    return fromStd(value->get<std::string>());
}

std::optional<bool> PreferenceStore::getPreferenceBool(const QString& key) const {
    const auto value = typed(key, raw(key), Kind::Boolean);
    if (!value) return std::nullopt;
    return value->get<bool>();
}

std::optional<qint64> PreferenceStore::getPreferenceInt(const QString& key) const {
    const auto value = typed(key, raw(key), Kind::Integer);
    if (!value) return std::nullopt;
    return value->get<qint64>();
}

std::optional<QStringList> PreferenceStore::getPreferenceStringList(const QString& key) const {
    const auto value = typed(key, raw(key), Kind::TextList);
    if (!value) return std::nullopt;
    QStringList list;
    for (const auto& item : *value) list << fromStd(item.get<std::string>());
    return list;
}

// Takes key and value by value so that they live in the coroutine's frame. In fallback mode the
// map changes before the save, so getters see the new value at once, and it stays in memory even
// when the save fails and the result is false.
QCoro::Task<bool> PreferenceStore::write(QString key, Json value) {
    if (platform_) {
        auto storing = platform_->setValue(std::move(key), std::move(value));
        const bool stored = co_await storing;  // `this` is not touched after the write
        co_return stored;
    }
    fallback_[toStd(key)] = std::move(value);
    auto saving = saveFallbackPreferences();  // takes the map as it is now
    const bool saved = co_await saving;
    co_return saved;
}

QCoro::Task<bool> PreferenceStore::setPreference(QString key, QString value) {
    return write(std::move(key), toStd(value));
}

QCoro::Task<bool> PreferenceStore::setPreference(QString key, QStringList value) {
    return write(std::move(key), textList(value));
}

QCoro::Task<bool> PreferenceStore::setPreferenceBool(QString key, bool value) {
    return write(std::move(key), value);
}

QCoro::Task<bool> PreferenceStore::setPreferenceInt(QString key, qint64 value) {
    return write(std::move(key), value);
}

QCoro::Task<bool> PreferenceStore::setPreferenceStringList(QString key, QStringList value) {
    return write(std::move(key), textList(value));
}

QCoro::Task<bool> PreferenceStore::removePreference(QString key) {
    if (platform_) {
        auto removing = platform_->remove(std::move(key));
        const bool removed = co_await removing;
        co_return removed;
    }
    // Erasing an absent key changes nothing, yet the map is saved all the same and the result
    // tells only of that save.
    fallback_.erase(toStd(key));
    auto saving = saveFallbackPreferences();
    const bool saved = co_await saving;
    co_return saved;
}

bool PreferenceStore::hasPreference(const QString& key) const { return raw(key).has_value(); }

QSet<QString> PreferenceStore::preferenceKeys() const {
    QSet<QString> keys;
    if (platform_) {
        for (const auto& key : platform_->keys()) keys.insert(key);
        return keys;
    }
    for (const auto& [key, value] : fallback_.items()) keys.insert(fromStd(key));
    return keys;
}

QCoro::Task<bool> PreferenceStore::saveFallbackPreferences() {
    // One save at a time, each of the map as it is then: a slow earlier save can never
    // land after a later one and bring back an older map.
    auto locking = saving_.lock();
    auto lock = co_await locking;
    if (!lock) co_return false;  // the store went while this save waited its turn
    // The text is made only once the lock is held: if b and c are set while a save of a is
    // running, both waiting saves write a, b and c.
    auto writing = secureStoreWrite(kFallbackPreferencesEntry, dumpJson(fallback_),
                                    kSecureStoreRetries, defaultSecureStoreOptions());
    const bool written = co_await writing;  // `this` is not touched after the write
    co_return written;
}

QCoro::Task<> PreferenceStore::reloadPreferences(bool initial) {
    // The store may go while the values are read (a new start replaces the services).
    const auto alive = alive_;
    try {
        if (!platform_) {
            auto reading =
                secureStoreReadJson(kFallbackPreferencesEntry, defaultSecureStoreOptions());
            const auto stored = co_await reading;
            if (!*alive) co_return;
            // Stored data that is no object is ignored, since erasing and writing by key need
            // fallback_ to be an object. A good one replaces the whole map; nothing is merged.
            if (stored && stored->is_object()) fallback_ = *stored;
        } else if (!initial) {
            auto reloading = platform_->reload();
            const bool reloaded = co_await reloading;
            if (!reloaded) preferenceStoreLog.warning(QStringLiteral("reload failed"));
        }
    } catch (...) {
        preferenceStoreLog.warning(QStringLiteral("reload failed"));
    }
    // Reached after a failed load too, so that those waiting in whenReady() go on with the values
    // at hand instead of waiting for ever.
    if (*alive) ready_.fire();
}

void PreferenceStore::purgeUnknownPreferences() {
    const auto& keep = persistedPreferenceKeys();
    // preferenceKeys() returns a set of its own, so removals may change the map during the loop.
    // In fallback mode each removal asks for a save of its own.
    for (const auto& key : preferenceKeys()) {
        if (!keep.contains(key)) removePreference(key);  // not awaited, as callers expect
    }
}

// The registry keeps ownership; ask again after a suspension rather than keep the pointer, as a
// new start replaces the services.
PreferenceStore* readyPreferenceStore() {
    auto& registry = services();
    if (!registry.isReadyNow<PreferenceStore>()) return nullptr;
    return registry.find<PreferenceStore>();
}

QCoro::Task<> removeReadyPreference(QString key) {
    if (auto* store = readyPreferenceStore()) co_await store->removePreference(std::move(key));
}

PreferenceStore::Opener platformPreferencesOpener() {
    if (const auto& open = openerOverride.ref()) return open;
    return [] { return platform::JsonPreferencesFile::open(platform::preferencesFilePath()); };
}

// Affects openers fetched after this call; a store that already exists keeps its back-end.
void setPlatformPreferencesOpener(PreferenceStore::Opener open) {
    openerOverride.set(std::move(open));
}

}  // namespace kestro::core
