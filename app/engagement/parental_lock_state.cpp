/*
 * Holds the lock's value in memory, copies each switch to a preference and each user switch to the
 * encrypted store as well, and filters the sites map while the lock is on. The preference is read
 * once; from then on memory decides and the writes trail behind as spawned coroutines. The filter
 * takes two passes, because a featured site can only be judged once the other categories have
 * been. It remembers its last input and output, and switching the lock off forgets both.
 */
#include "app/engagement/parental_lock_state.h"

#include "app/core/base/analytics_service.h"
#include "app/core/base/app_log.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"

#include <QRegularExpression>

#include <unordered_set>

namespace kestro::engagement {

namespace {

const core::Logger parentalLockLog("ParentalLockState");
const QString kParentalLockFeatured = QStringLiteral("featured");
const QString kParentalLockEvent = QStringLiteral("parental_lock");

// A failed write is logged and nothing else: the value in memory stays as switched.
QCoro::Task<> writeParentalLockEntry(bool value) {
    auto writing = core::secureStoreWrite(kParentalLockKey,
                                          value ? QStringLiteral("true") : QStringLiteral("false"));
    const bool written = co_await writing;
    if (!written)
        parentalLockLog.warning(QStringLiteral("the lock's encrypted copy was not written"));
}

// The key is taken by value so that the coroutine owns its text while suspended. The store is a
// bare pointer which the task does not keep alive.
QCoro::Task<> writeParentalLockPreference(core::PreferenceStore* store, QString key, bool value) {
    auto writing = store->setPreferenceBool(std::move(key), value);
    co_await writing;
}

QCoro::Task<> writeParentalLockCount(core::PreferenceStore* store, int count) {
    auto writing = store->setPreferenceInt(kParentalLockPopupCountKey, count);
    co_await writing;
}

using SiteIdentities = std::unordered_set<const core::TopSiteRecord*>;

// Sites are matched by the address of their record, not by content. Two equal records held
// separately count as different sites, so a featured site is recognised only when it shares its
// record with the other category.
bool parentalLockHolds(const SiteIdentities& set, const core::TopSitePtr& site) {
    return set.count(site.get()) > 0;
}

}  // namespace

ParentalLockState::ParentalLockState(QObject* parent) : QObject(parent) {}

ParentalLockState* ParentalLockState::current() {
    return core::services().find<ParentalLockState>();
}

// Only a found store is cached. A null result is looked up again on the next call, so a store
// registered later is still picked up.
core::PreferenceStore* ParentalLockState::preferences() const {
    if (!preferences_) preferences_ = core::services().find<core::PreferenceStore>();
    return preferences_;
}

core::AnalyticsService* ParentalLockState::analytics() const {
    if (!analytics_) analytics_ = core::services().find<core::AnalyticsService>();
    return analytics_;
}

// The first answer is cached, including the false given when there is no store. Afterwards the
// preference is not read again, and only setParentalLock and restoreLockFromSecureStore change the
// value.
bool ParentalLockState::enabled() const {
    if (!enabled_) {
        auto* store = preferences();
        enabled_ = store ? store->getPreferenceBool(kParentalLockKey).value_or(false) : false;
    }
    return *enabled_;
}

void ParentalLockState::setParentalLock(bool value) {
    if (value == enabled()) return;
    // Set before the writes and the signal, so that a listener which asks enabled() or filters
    // again during `changed` already gets the new state.
    enabled_ = value;
    // With the lock off the filter returns its input before looking at the memo, so keeping the
    // two maps would only hold memory.
    if (!value) clearFilterMemo();
    core::spawnGuarded(writeParentalLockEntry(value));
    if (auto* store = preferences())
        core::spawnGuarded(writeParentalLockPreference(store, kParentalLockKey, value));
    if (auto* events = analytics())
        events->logAnalyticsEvent(kParentalLockEvent, {{"value", value}});
    emit changed();
}

void ParentalLockState::restoreLockFromSecureStore() {
    if (enabled()) return;
    // No memo has to be cleared here: while the lock is off the filter stores nothing, and
    // switching it off has emptied what was there.
    enabled_ = true;
    if (auto* store = preferences())
        core::spawnGuarded(writeParentalLockPreference(store, kParentalLockKey, true));
    emit changed();
}

// Without a preference store the count reads as 0, and setParentalLockPopupCount then does
// nothing.
int ParentalLockState::readParentalLockPopupCount() const {
    auto* store = preferences();
    if (!store) return 0;
    return int(store->getPreferenceInt(kParentalLockPopupCountKey).value_or(0));
}

void ParentalLockState::setParentalLockPopupCount(int count) {
    if (auto* store = preferences()) core::spawnGuarded(writeParentalLockCount(store, count));
}

void ParentalLockState::clearFilterMemo() {
    lastFilterInput_.reset();
    lastFilterOutput_.reset();
}

core::TopSitesMapPtr ParentalLockState::filterRestrictedSites(const core::TopSitesMapPtr& sites) {
    if (!enabled()) return sites;
    // The memo compares map pointers, not contents, so a map must not be altered once it has been
    // passed in; new content needs a new map object. Holding the input also keeps its address from
    // being reused by another map, which would match wrongly.
    if (sites && sites == lastFilterInput_ && lastFilterOutput_) return lastFilterOutput_;
    auto output = std::make_shared<core::TopSitesMap>();
    // With the lock on, a null input gives an empty map instead of null, and this result is not
    // remembered.
    if (!sites) return output;

    // First pass: every category but "featured" is dropped whole when one of its sites
    // restricts it, else loses its adult sites.
    SiteIdentities seen;
    SiteIdentities allowed;
    // One slot for each input category, at the same index. A slot stays empty for "featured" and
    // for dropped categories, which lets the second pass rebuild the list in the input's order.
    std::vector<std::optional<core::TopSiteList>> kept(sites->categories.size());
    for (size_t index = 0; index < sites->categories.size(); ++index) {
        const auto& category = sites->categories[index];
        if (category.name == kParentalLockFeatured) continue;
        bool restricted = false;
        for (const auto& site : category.sites) {
            seen.insert(site.get());
            // The loop goes on after a hit, because every site of a restricted category must still
            // reach `seen`; otherwise the second pass would take it for a site that no category
            // lists.
            if (site && hasRestrictedCategoryFlag(*site)) restricted = true;
        }
        if (restricted) continue;
        core::TopSiteList shown;
        for (const auto& site : category.sites) {
            if (site && !isAgeRestrictedSite(*site)) shown.append(site);
        }
        // A category left without sites is dropped, so no empty heading reaches the caller.
        if (shown.isEmpty()) continue;
        for (const auto& site : shown) allowed.insert(site.get());
        kept[index] = std::move(shown);
    }

    // Second pass, in the input's order: a featured site stays when some kept category
    // lists it, or no category lists it at all.
    for (size_t index = 0; index < sites->categories.size(); ++index) {
        const auto& category = sites->categories[index];
        if (category.name == kParentalLockFeatured) {
            core::TopSiteList featured;
            for (const auto& site : category.sites) {
                if (!site || isAgeRestrictedSite(*site)) continue;
                // Example: A is in a restricted and in a kept category, B only in a restricted
                // one, C only in "featured". A is in `allowed` and stays, B is in `seen` but not
                // in `allowed` and goes, C is in neither and stays.
                if (parentalLockHolds(allowed, site) || !parentalLockHolds(seen, site))
                    featured.append(site);
            }
            if (!featured.isEmpty()) output->categories.push_back({category.name, featured});
        } else if (kept[index]) {
            output->categories.push_back({category.name, *kept[index]});
        }
    }
    lastFilterInput_ = sites;
    lastFilterOutput_ = output;
    return output;
}

bool isAgeRestrictedSite(const core::TopSiteRecord& site) {
    // A record that is not a JSON object, or that lacks the field, counts as unrestricted.
    if (!site.is_object()) return false;
    const auto value = site.find("field_age_restricted");
    return value != site.end() && core::isTruthyConfigValue(*value);
}

bool hasRestrictedCategoryFlag(const core::TopSiteRecord& site) {
    static const QRegularExpression separators(QStringLiteral("[|,]"));
    if (!site.is_object()) return false;
    const auto value = site.find("field_category_restricted");
    if (value == site.end()) return false;
    const QString text = core::jsonText(*value);
    const QStringList parts = text.split(separators);
    for (const QString& part : parts) {
        // One truthy part is enough. The text "a| 1" splits into "a" and " 1"; trimming removes
        // the blank, and "1" then restricts the site.
        if (core::isTruthyConfigValue(std::optional<QString>(part.trimmed()))) return true;
    }
    return false;
}

bool containsRestrictedSites(const core::TopSiteList* sites) {
    if (!sites || sites->isEmpty()) return false;
    for (const auto& site : *sites) {
        // Either mark counts here, while the filter treats them differently: an age mark removes
        // the site alone, a category flag removes its whole category. Null entries are skipped.
        if (site && (isAgeRestrictedSite(*site) || hasRestrictedCategoryFlag(*site))) return true;
    }
    return false;
}

}  // namespace kestro::engagement
