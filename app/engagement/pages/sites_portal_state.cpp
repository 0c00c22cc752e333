/*
 * Holds the portal's data and timing without touching widgets, and emits `changed` when the page
 * should read it again. start() sets off the load and the link check as coroutines and restores
 * the switches; on connect it also runs the countdown. Coroutines that come back to the state hold
 * it through a QPointer, so one that ends after the page has gone does nothing. shownSites() and
 * chooseHeaderAd() change the state in the middle of a render, so they emit nothing directly,
 * which would start another render inside it.
 */
#include "app/engagement/pages/sites_portal_state.h"

#include "app/core/base/analytics_service.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/engagement/bookmark_store.h"
#include "app/engagement/link_opener.h"
#include "app/engagement/parental_lock_state.h"
#include "app/engagement/top_sites.h"

#include <QTimer>

#include <chrono>

namespace kestro::engagement {

namespace {

using namespace std::chrono_literals;

constexpr auto kPortalDismissTick = 1s;
constexpr auto kPortalAdRetry = 500ms;
const QString kPortalFeatured = QStringLiteral("featured");

}  // namespace

SitesPortalState::SitesPortalState(bool openedOnConnect, BookmarkStore* bookmarks,
                                   SitesPortalPorts ports, QObject* parent)
    : QObject(parent),
      openedOnConnect_(openedOnConnect),
      bookmarks_(bookmarks),
      ports_(std::move(ports)),
      preferences_(core::services().find<core::PreferenceStore>()) {}

SitesPortalState::~SitesPortalState() { cancelCountdown(); }

// Must run once, after the page has connected to `changed`. Missing preferences leave the
// defaults: the portal is shown on connect and does not stay open.
void SitesPortalState::start() {
    awaitTopSites(loadTopSites(false));
    checkMoreLink();
    if (preferences_) {
        showSitesOnConnect_ =
            preferences_->getPreferenceBool(kShowSitesOnConnectKey).value_or(true);
    }
    lock_ = ParentalLockState::current();
    if (lock_) {
        connect(lock_, &ParentalLockState::changed, this, [this] {
            if (shown()) emit changed();
        });
    }
    // The rest concerns the portal that closes itself. Opened by the user, it has no countdown to
    // start or to pause for bookmark editing.
    if (!openedOnConnect_) return;
    if (preferences_)
        stayOpen_ = preferences_->getPreferenceBool(kSitesStayOpenKey).value_or(false);
    dontShowLabelKey_ = QStringLiteral("not_show_sites_again");
    if (bookmarks_) {
        lastBookmarkEditMode_ = bookmarks_->isEditMode();
        connect(bookmarks_, &BookmarkStore::changed, this,
                &SitesPortalState::onBookmarkEditModeChanged);
    }
    if (!stayOpen_) showSitesAutoDismiss();
}

// An empty port counts as shown, so the state also works without a page around it.
bool SitesPortalState::shown() const { return !ports_.shown || ports_.shown(); }

BookmarkStore* SitesPortalState::bookmarks() const { return bookmarks_; }

bool SitesPortalState::bookmarkEditMode() const { return bookmarks_ && bookmarks_->isEditMode(); }

// Each load takes a new number, and just the latest may end the loading. If a refresh starts load
// 2 while load 1 is running, load 1 finds 2 on its return and leaves the progress bar alone.
void SitesPortalState::awaitTopSites(QCoro::Task<> load) {
    topSitesLoading_ = true;
    const int generation = ++loadGeneration_;
    QPointer<SitesPortalState> self(this);
    core::spawnGuarded([](QPointer<SitesPortalState> state, int generation,
                          QCoro::Task<> loading) -> QCoro::Task<> {
        co_await loading;
        if (!state || state->loadGeneration_ != generation) co_return;
        state->topSitesLoading_ = false;
        if (state->shown()) emit state->changed();
    }(self, generation, std::move(load)));
}

void SitesPortalState::checkMoreLink() {
    QPointer<SitesPortalState> self(this);
    core::spawnGuarded([](QPointer<SitesPortalState> state) -> QCoro::Task<> {
        auto checking = canOpenLink(core::RemoteConfig::current().value("top_sites"));
        const bool openable = co_await checking;
        if (!state) co_return;
        state->moreLinkOpenable_ = openable;
        if (state->shown()) emit state->changed();
    }(self));
}

core::TopSitesMapPtr SitesPortalState::allSites() const {
    return core::Translator::instance().currentTopSites();
}

core::TopSitesMapPtr SitesPortalState::shownSites() {
    const core::TopSitesMapPtr all = allSites();
    if (!lock_) lock_ = ParentalLockState::current();
    const core::TopSitesMapPtr shown = lock_ ? lock_->filterRestrictedSites(all) : all;
    // Moves the selection only when the lock is what hides it: the category must exist in the full
    // map and be missing from the filtered one. It goes to the first category left, or to featured
    // if none is.
    if (lock_ && lock_->enabled() && all->contains(selectedCategory_) &&
        !shown->contains(selectedCategory_)) {
        selectedCategory_ = shown->isEmpty() ? kPortalFeatured : shown->categories.front().name;
    }
    return shown;
}

void SitesPortalState::chooseHeaderAd() {
    if (auto pick = pickAdForRegion(kTopSitesHeaderRegion)) {
        headerAd_ = std::move(pick);
        return;
    }
    if (!isAdRegionActive(kTopSitesHeaderRegion)) {
        headerAd_.reset();
        return;
    }
    // Every render comes through here, including one per countdown second, so the flag keeps a
    // single retry waiting. The retry just asks for a render, which queues the next one if there
    // is still no ad.
    if (headerAd_ || adRetryQueued_) return;
    adRetryQueued_ = true;
    QTimer::singleShot(kPortalAdRetry, this, [this] {
        adRetryQueued_ = false;
        if (shown()) emit changed();
    });
}

// The null pointer is what countdownRunning() reports as stopped. Deletion is deferred because the
// last tick gets here through close(), while the timer is still emitting.
void SitesPortalState::cancelCountdown() {
    if (!dismissTimer_) return;
    dismissTimer_->stop();
    dismissTimer_->deleteLater();
    dismissTimer_ = nullptr;
}

// Always starts afresh instead of resuming. Thirty ticks bring 30 down to 0, and the one after
// that closes the page.
void SitesPortalState::showSitesAutoDismiss() {
    secondsLeft_ = kSitesDismissSeconds;
    cancelCountdown();
    dismissTimer_ = new QTimer(this);
    dismissTimer_->setInterval(kPortalDismissTick);
    connect(dismissTimer_, &QTimer::timeout, this, &SitesPortalState::tickCountdown);
    dismissTimer_->start();
}

void SitesPortalState::tickCountdown() {
    // While the page is not shown the timer runs on but the number stands still, which pauses the
    // countdown.
    if (!dismissTimer_ || !shown()) return;
    if (secondsLeft_ > 0) {
        --secondsLeft_;
        emit changed();
        return;
    }
    close();
}

// An empty value counts as off. The page is told before the value is stored, so the switch does
// not wait for the save.
void SitesPortalState::setSitesStayOpen(std::optional<bool> value) {
    stayOpen_ = value.value_or(false);
    if (stayOpen_) {
        cancelCountdown();
    } else {
        showSitesAutoDismiss();
    }
    emit changed();
    storeBool(kSitesStayOpenKey, stayOpen_);
    logSwitch("sites_stay_open", stayOpen_);
}

void SitesPortalState::setShowSitesOnConnect(std::optional<bool> value) {
    // The argument is the "don't show" box, so true stores false. An empty value keeps the portal
    // showing on connect.
    showSitesOnConnect_ = !value.value_or(false);
    emit changed();
    storeBool(kShowSitesOnConnectKey, showSitesOnConnect_);
    logSwitch("show_sites_on_connect", showSitesOnConnect_);
}

void SitesPortalState::onBookmarkEditModeChanged() {
    const bool editing = bookmarkEditMode();
    // The store's signal also fires for other changes, and without this check any of them could be
    // taken for a start or end of editing.
    if (editing == lastBookmarkEditMode_) return;
    lastBookmarkEditMode_ = editing;
    if (stayOpen_) return;
    // Editing stops the countdown and its end gives the full time again: with 12 seconds left
    // before, the user gets 30 after.
    if (editing) {
        cancelCountdown();
        emit changed();
    } else if (!dismissTimer_) {
        showSitesAutoDismiss();
        emit changed();
    }
}

// Opens a category, first offering the lock if it is off, the category has restricted sites and
// the offer count is below the limit. With a limit of 3, a count of 3 means no more offers.
QCoro::Task<> SitesPortalState::selectCategory(QString name) {
    if (name == selectedCategory_) co_return;
    if (!lock_) lock_ = ParentalLockState::current();
    const bool offer =
        lock_ && !lock_->enabled() && ports_.offerLock &&
        containsRestrictedSites(allSites()->find(name)) &&
        lock_->readParentalLockPopupCount() < core::RemoteConfig::current().popupDisplayLimit;
    if (offer) {
        QPointer<SitesPortalState> self(this);
        auto offering = ports_.offerLock();
        const bool locked = co_await offering;
        // The prompt can outlast the page, so the state is checked before use. If the lock was
        // switched on the old category stays; if it was declined the chosen one opens.
        if (!self || locked || !self->shown()) co_return;
    }
    selectedCategory_ = name;
    emit changed();
}

void SitesPortalState::measureCategoryTabs(std::optional<int> width) {
    // The first width is kept for good, so the render it triggers cannot set off another
    // measuring.
    if (measuredTabWidth_ || !width || width == measuredTabWidth_) return;
    measuredTabWidth_ = width;
    emit changed();
}

void SitesPortalState::refreshTopSites() {
    awaitTopSites(loadTopSites(true));
    // Shows the progress bar right away; the end of the load is reported separately.
    emit changed();
}

bool SitesPortalState::allowBack() {
    if (!bookmarkEditMode()) return true;
    bookmarks_->setBookmarkEditMode(false);
    return false;
}

// Used by both the countdown and the back action. Stopping the timer first keeps a late tick from
// closing the page a second time.
void SitesPortalState::close() {
    cancelCountdown();
    if (ports_.close) ports_.close();
}

void SitesPortalState::storeBool(const QString& key, bool value) {
    if (!preferences_) return;
    // The key is copied into the coroutine, as the caller's reference may be gone before the save
    // ends.
    core::spawnGuarded([](core::PreferenceStore* store, QString key, bool value) -> QCoro::Task<> {
        auto saving = store->setPreferenceBool(std::move(key), value);
        co_await saving;
    }(preferences_, key, value));
}

void SitesPortalState::logSwitch(const char* event, bool value) {
    // Looked up on first use and again until it is found; without the service the event is
    // dropped.
    if (!analytics_) analytics_ = core::services().find<core::AnalyticsService>();
    if (!analytics_) return;
    analytics_->logAnalyticsEvent(QString::fromLatin1(event), core::Json{{"value", value}});
}

}  // namespace kestro::engagement
