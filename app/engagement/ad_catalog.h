#pragma once

#include "app/core/base/json.h"
#include "app/core/config/remote_config_steps.h"
#include "app/engagement/ad_record.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kestro::engagement {

// A chosen ad and the region it was chosen for.
struct AdPick {
    QString region;
    AdPtr ad;
};

// The ads of one language.
struct LanguageAds {
    QStringList regions;  // in the order the answer first named them
    QHash<QString, QList<AdPtr>> byRegion;
};

// The ads of every language by region, the rotation and on-screen counts per region, and the
// failed ad units. One per execution context, kept in memory only.
struct AdCatalog {
    QHash<QString, LanguageAds> ads;  // language code -> its ads
    QHash<QString, qint64> rotation;  // only ever increased
    QHash<QString, int> active;       // ad views of the region on screen
    core::Json failedAdUnits = core::Json::object();
    // Starts the image download of a picked ad; none: `preCacheAdMedia`. Tests record here.
    std::function<void(const AdRecord&)> preloadMedia;

    [[nodiscard]] static AdCatalog& current();
};

inline constexpr std::chrono::hours kAdsMaxAge{6};
inline const QString kAdsContentKey = QStringLiteral("ads");

// Refreshes the ads of `language` (empty: the current one) when they are stale, then those
// of the current language; true after a load of the current language. A failed request or an
// answer that does not read whole keeps the ads held before.
QCoro::Task<bool> loadAds(core::OptionalLimit limit, QString language = {});

// The ads of a language built from fetched items: types the client shows that pass the
// shared filters, in answer order under each of their regions.
[[nodiscard]] LanguageAds buildLanguageAds(const std::vector<WebContentItem>& items);

[[nodiscard]] bool isAdEligible(const AdRecord& ad, bool isAdmin, const QString& segment);
// The region's ads in the current language that the signed-in user may see.
[[nodiscard]] QList<AdPtr> eligibleAds(const QString& region);

// Which entry a rotation counter chooses among weighted entries (weights of at least 1), and
// the entry the next count chooses while the list stays the same.
struct RotationChoice {
    int chosen = 0;
    int next = 0;
};
[[nodiscard]] RotationChoice weightedRotation(const QList<int>& weights, qint64 counter);

// The region's next ad by weighted rotation; none while an ad of the region is on screen
// (unless forced) or when it has none. Starts the image downloads of the chosen and the next.
[[nodiscard]] std::optional<AdPick> pickAdForRegion(const QString& region, bool force = false);
[[nodiscard]] bool isAdRegionActive(const QString& region);
void adShown(const QString& region);
void adHidden(const QString& region);

// Starts loading an image ad's picture into the image cache while a screen is shown.
void preCacheAdMedia(const AdRecord& ad);
// A forced pick for every region of the current language, for their image downloads.
void preloadAds();
void clearFailedAdUnits();
// The ids of the failed ad units, as the invalid-host report sends them.
[[nodiscard]] QStringList failedAdUnitIds();

}  // namespace kestro::engagement
