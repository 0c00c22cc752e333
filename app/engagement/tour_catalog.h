#pragma once

#include "app/core/base/async.h"
#include "app/core/base/json.h"
#include "app/core/config/remote_config_steps.h"
#include "app/engagement/tour_record.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kestro::engagement {

// The tours of one language by page, pages in the order the answer first named them.
struct LanguageTours {
    QStringList pages;
    QHash<QString, QList<TourPtr>> byPage;
};

// The tours of every language, whether a load of the current language has completed, and
// whether a tour is being set up or shown. One per execution context, in memory only.
struct TourCatalog {
    QHash<QString, LanguageTours> tours;  // language code -> its tours
    bool ready = false;                   // `toursReady` has completed
    // Who waits for `toursReady`: one wait per asker (a page, or a tour's page id when no page
    // asks); a newer wait of the same asker ends the one before with false.
    struct ReadyWaiter {
        const QObject* page = nullptr;
        QString key;
        core::AsyncCompletion<bool> completion;
    };
    std::vector<ReadyWaiter> readyWaiters;
    bool showing = false;  // `tourShowing`
    // Warms the image cache for an address; none: the network-image cache. Tests record here.
    std::function<void(const QString&)> precacheMedia;

    [[nodiscard]] static TourCatalog& current();
};

inline constexpr std::chrono::hours kToursMaxAge{24};
inline const QString kToursContentKey = QStringLiteral("tour");
inline const QString kSeenToursKey = QStringLiteral("tours");

// Completes `toursReady` once; every waiter resumes with true.
void markToursReady();
// Resumes with true once `toursReady` has completed, or with false when `page` is given and
// goes away first, or when the same page (or, with no page, the same `key`) waits again.
QCoro::Task<bool> waitForToursReady(const QObject* page = nullptr, QString key = {});

// Refreshes the tours of `language` (empty: the current one) when they are stale, then those
// of the current language; true after a load of the current language. A failed request or an
// answer that does not read whole keeps the tours held before.
QCoro::Task<bool> loadTours(core::OptionalLimit limit, QString language = {});

// The tours of a language built from fetched items: tours that pass the shared filters, in
// answer order under each of their pages.
[[nodiscard]] LanguageTours buildLanguageTours(const std::vector<WebContentItem>& items);

// Whether a tour targets a user of that kind: the kind is listed, "admin" asks for an admin
// and "admin_exclude" for anyone else.
[[nodiscard]] bool isTourTargeted(const TourRecord& tour, const QString& segment, bool isAdmin);

// The tours of a page in the current language that this user has not seen and is targeted by.
[[nodiscard]] QList<TourPtr> eligibleTours(const QString& pageId);

// The eligible tours of a page merged into one: nids, medias in order with the index of the
// tour each came from, one configuration per tour, and every other field with the last tour's
// value winning.
struct MergedPageTour {
    QStringList nids;
    QStringList medias;
    QList<int> configIndexList;
    std::vector<core::Json> configs;
    core::Json fields = core::Json::object();  // without "field_medias"

    [[nodiscard]] QString nextStepLabel() const;
    [[nodiscard]] QString nextStepPage() const;
};

[[nodiscard]] MergedPageTour mergeTours(const QList<TourPtr>& tours);
// Merges the page's eligible tours and starts warming their images.
[[nodiscard]] MergedPageTour mergePageTours(const QString& pageId);
[[nodiscard]] bool pageHasTour(const QString& pageId);

void precacheTourMedia(const MergedPageTour& merged);
void precacheAllTours();

// The "tours" preference: page id -> nids already shown there. Broken or missing: empty.
[[nodiscard]] QHash<QString, QStringList> readSeenTours();
// Adds the merged tour's nids to the page's list (each once) and saves the map.
QCoro::Task<> markToursSeen(QString pageId, MergedPageTour merged);

}  // namespace kestro::engagement
