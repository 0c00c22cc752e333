#pragma once

#include "app/core/config/top_sites_map.h"

#include <QObject>
#include <QString>

#include <optional>

namespace kestro::core {
class AnalyticsService;
class PreferenceStore;
}  // namespace kestro::core

namespace kestro::engagement {

inline const QString kParentalLockKey = QStringLiteral("parentalLockEnabled");
inline const QString kParentalLockPopupCountKey = QStringLiteral("parentalLockPopupCount");

// The parental lock of the sites portal: whether it is on, how often it was offered from a
// category, and the filter that hides restricted categories and adult sites while it is on.
// One per execution context, owned by the service registry; `changed` on every switch.
class ParentalLockState : public QObject {
    Q_OBJECT
public:
    explicit ParentalLockState(QObject* parent = nullptr);

    // The context's state; null before the registry made it.
    [[nodiscard]] static ParentalLockState* current();

    // Read from the preference "parentalLockEnabled" the first time (false when missing).
    [[nodiscard]] bool enabled() const;
    // Switches the lock: both stores, the event "parental_lock" and the listeners; nothing
    // when the value is the current one.
    void setParentalLock(bool value);
    // Turns the lock on from the encrypted store's copy: the preference follows and the
    // listeners hear of it; no event, and the encrypted entry is left as it is.
    void restoreLockFromSecureStore();

    // The preference "parentalLockPopupCount" (0 when missing), and storing it.
    [[nodiscard]] int readParentalLockPopupCount() const;
    void setParentalLockPopupCount(int count);

    // The categories to show: the input itself while the lock is off; else without the
    // categories that hold a restricted site and without adult sites. The result of the
    // last input is kept and handed out again for the same map object.
    [[nodiscard]] core::TopSitesMapPtr filterRestrictedSites(const core::TopSitesMapPtr& sites);

signals:
    void changed();

private:
    [[nodiscard]] core::PreferenceStore* preferences() const;
    [[nodiscard]] core::AnalyticsService* analytics() const;
    void clearFilterMemo();

    mutable core::PreferenceStore* preferences_ = nullptr;
    mutable core::AnalyticsService* analytics_ = nullptr;
    mutable std::optional<bool> enabled_;
    core::TopSitesMapPtr lastFilterInput_;
    core::TopSitesMapPtr lastFilterOutput_;
};

// Whether a site is for adults ("field_age_restricted" is a truthy value).
[[nodiscard]] bool isAgeRestrictedSite(const core::TopSiteRecord& site);
// Whether any part of "field_category_restricted", split at "|" or ",", is a truthy value.
[[nodiscard]] bool hasRestrictedCategoryFlag(const core::TopSiteRecord& site);
// Whether a category holds an adult site or one that restricts its categories; false for a
// missing or empty list.
[[nodiscard]] bool containsRestrictedSites(const core::TopSiteList* sites);

}  // namespace kestro::engagement
