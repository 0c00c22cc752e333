/*
 * Runs one ad view from mount to removal: it counts the ad's region as shown, ticks the countdowns
 * down, logs events and answers taps. start() goes through startPick() once, and update() goes
 * through it again when the host brings a different pick. From there the tickers drive the state,
 * which tells the view of changes by signal. Each adShown() is paired with one adHidden():
 * finished_ records that the region was already given up, so neither update() nor end() gives it
 * up twice. end() runs at most once, also from the destructor.
 */
#include "app/engagement/ad_view_state.h"

#include "app/account/account_hooks.h"
#include "app/account/user_model.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/language_values.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/base/ticking_clock.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/engagement/link_opener.h"

#include <QTimer>

namespace kestro::engagement {

namespace {

// Filled on first use by sharedAdClock(), or beforehand by setAdClock().
const core::ContextValue<std::shared_ptr<core::TickingClock>> contextAdClock{};
// Raised once by the first start of a full-screen view and lowered once by its end(), so both
// sides must stay paired.
const core::ContextValue<int> openAdDialogs{0};

// The context's clock, the event loop's unless a test put another in.
std::shared_ptr<core::TickingClock> sharedAdClock() {
    auto& held = contextAdClock.ref();
    if (!held) held = std::make_shared<core::EventLoopClock>();
    return held;
}

// Text that is no whole number gives the fallback, but zero and negative numbers pass through, so
// a caller that needs a positive value must clamp it.
int configuredInteger(std::string_view key, int fallback) {
    bool ok = false;
    const int value = core::RemoteConfig::current().text(key).toInt(&ok);
    return ok ? value : fallback;
}

// Without a registered analytics service the event is dropped and the ad carries on.
void logAdEvent(const QString& name, core::Json parameters) {
    if (auto* analytics = core::services().find<core::AnalyticsService>()) {
        analytics->logAnalyticsEvent(name, std::move(parameters));
    }
}

// The bare number stands in both for a missing translation and for an empty one, so a running
// countdown never shows as blank.
QString countdownText(const QString& key, int seconds) {
    const QString number = QString::number(seconds);
    core::TranslateOptions options;
    options.values = core::Json{{"time", seconds}};
    options.fallback = number;
    const QString text = core::Translator::instance().translate(key, options);
    return text.isEmpty() ? number : text;
}

}  // namespace

// The reference lasts only while someone holds the clock. setAdClock() drops the context's share,
// so code that lives longer keeps its own, as AdViewState does.
core::TickingClock& adClock() { return *sharedAdClock(); }

void setAdClock(std::shared_ptr<core::TickingClock> clock) { contextAdClock.set(std::move(clock)); }

int openAdDialogCount() { return openAdDialogs.get(); }

// A pick without an ad equals nothing, not even another empty one. Display and auto-dismiss times
// are not compared.
bool isSameAd(const AdPick& a, const AdPick& b) {
    if (a.region != b.region || !a.ad || !b.ad) return false;
    const AdRecord& x = *a.ad;
    const AdRecord& y = *b.ad;
    return x.title == y.title && x.type == y.type && x.remoteMedia == y.remoteMedia &&
           x.link == y.link && x.body == y.body && x.behaviors == y.behaviors &&
           x.extraConfig == y.extraConfig;
}

// The pick must hold an ad, as the methods read it unchecked. fullScreen_ is worked out from the
// member entry_, since the parameter is already moved from, and this relies on entry_ being
// declared first. It keeps its value even after the entry is gone and the QPointer reads null.
AdViewState::AdViewState(AdPick pick, QPointer<AdOverlayEntry> entry,
                         std::function<void()> onFinished, QObject* parent)
    : QObject(parent),
      pick_(std::move(pick)),
      entry_(std::move(entry)),
      fullScreen_(entry_ != nullptr),
      onFinished_(std::move(onFinished)),
      languageAtStart_(core::currentLanguage.get()) {
    // Holding the clock here keeps the tickers and the click guard on one time source when
    // setAdClock() puts in another later.
    clock_ = sharedAdClock();
    createdAt_ = clock_->now();
}

AdViewState::~AdViewState() { end(); }

// An inline ad is boxed unless it is an anchor ad; a full-screen one is boxed in every layout but
// the black screen.
bool AdViewState::isBoxed() const {
    if (!fullScreen_) return !pick_.ad->behaviors.contains(kAdBehaviorAnchor);
    return layout_ != kAdLayoutBlackScreen;
}

bool AdViewState::hasLink() const { return pick_.ad->link && !pick_.ad->link->isEmpty(); }

core::Json AdViewState::adParameters() const {
    return core::Json{{"region", core::toStd(pick_.region)},
                      {"title", core::toStd(pick_.ad->title)}};
}

void AdViewState::start() {
    if (started_ || ended_) return;
    started_ = true;
    startPick(true);
}

// A later pick restarts the display countdown only. The auto-dismiss countdown and the open dialog
// count belong to the view as a whole, so they are set on the first start alone.
void AdViewState::startPick(bool firstStart) {
    adShown(pick_.region);
    prepareMedia();
    startDisplayCountdown();
    if (firstStart) {
        autoDismissCountdown_ = pick_.ad->autoDismissTime;
        if (fullScreen_) {
            openAdDialogs.ref() += 1;
            if (autoDismissCountdown_ > 0) {
                autoDismissTimer_ =
                    clock_->every(kAdFullScreenTick, [this] { onAutoDismissTick(); });
            }
        }
    }
    reportDisplay();
    emit mediaChanged();
    emit changed();
}

void AdViewState::prepareMedia() {
    if (fullScreen_) {
        const auto& behaviors = pick_.ad->behaviors;
        // Full screen wins over float when an ad carries both behaviours.
        if (behaviors.contains(kAdBehaviorFullScreen)) {
            layout_ = kAdLayoutBlackScreen;
        } else if (behaviors.contains(kAdBehaviorFloat)) {
            layout_ = kAdLayoutFloating;
        }
    }
    // An image ad without a picture is a text ad, for this and every later pick.
    if (pick_.ad->isImage() && (!pick_.ad->remoteMedia || pick_.ad->remoteMedia->isEmpty())) {
        pick_.ad->becomeText();
    }
}

void AdViewState::startDisplayCountdown() {
    displayTimer_.reset();
    displayCountdown_ = pick_.ad->displayTime;
    // An inline view ends by time only on a tick, so it needs at least one. A full-screen view
    // with 0 starts no timer and can be closed at once.
    if (!fullScreen_) displayCountdown_ = std::max(1, displayCountdown_);
    if (displayCountdown_ <= 0) return;
    std::chrono::milliseconds tick = kAdFullScreenTick;
    if (!fullScreen_) {
        // An inline tick lasts this many seconds: a display time of 2 with the default multiplier
        // of 60 ends the ad after 120 seconds. The clamp keeps a configured 0 from making a tick
        // of no length.
        const int multiplier =
            std::max(1, configuredInteger("ads_banner_time_multiplier", kAdDefaultTimeMultiplier));
        tick = std::chrono::seconds(multiplier);
    }
    displayTimer_ = clock_->every(tick, [this] { onDisplayTick(); });
}

// Reaching zero means different things: a full-screen ad stays up and merely becomes closable,
// while an inline ad gives up its region and tells its host.
void AdViewState::onDisplayTick() {
    displayCountdown_ -= 1;
    if (fullScreen_) emit changed();
    if (displayCountdown_ >= 1) return;
    displayTimer_.reset();
    if (fullScreen_) {
        emit changed();
        return;
    }
    // checkLanguage() finishes the view without stopping this timer, so the last tick can still
    // arrive after the region was given up.
    if (finished_) return;
    finished_ = true;
    adHidden(pick_.region);
    emit changed();
    if (onFinished_) onFinished_();
}

// With a time of 3, the first two ticks show 2 and 1 and the third closes the ad, logged with 0
// seconds left.
void AdViewState::onAutoDismissTick() {
    autoDismissCountdown_ -= 1;
    if (autoDismissCountdown_ >= 1) {
        emit changed();
        return;
    }
    autoDismissTimer_.reset();
    close(0);
}

void AdViewState::reportDisplay() {
    // One display event per title for the life of this view, even when picks alternate.
    if (reportedTitles_.contains(pick_.ad->title)) return;
    reportedTitles_.insert(pick_.ad->title);
    logAdEvent(QStringLiteral("ad_display"), adParameters());
}

void AdViewState::update(AdPick pick) {
    if (!started_ || ended_ || !pick.ad) return;
    // The same ad is ignored while it still runs, so a rebuild of the host does not restart its
    // countdown. An inline ad whose timer has stopped may start a new round with the same pick.
    if ((displayTimerRunning() || fullScreen_) && isSameAd(pick_, pick)) return;
    // The old region must be given up before pick_ is replaced, because its name is read from
    // there.
    if (!finished_) adHidden(pick_.region);
    displayTimer_.reset();
    pick_ = std::move(pick);
    languageAtStart_ = core::currentLanguage.get();
    finished_ = false;
    startPick(false);
}

void AdViewState::end() {
    if (ended_) return;
    // Set before anything else, so a callback that leads back here, or the destructor, finds
    // nothing left to do.
    ended_ = true;
    if (!started_) return;
    if (!finished_) releaseRegion();
    displayTimer_.reset();
    autoDismissTimer_.reset();
    if (fullScreen_) openAdDialogs.ref() -= 1;
    // The host is called here even if the countdown already called it, so onFinished must bear
    // repeated calls.
    if (onFinished_) {
        onFinished_();
        return;
    }
    // Screens that wait for the end of a full-screen ad (product tours) look again.
    QPointer<core::Translator> translator(&core::Translator::instance());
    // Waits for the event loop, so listeners run after this teardown. The lambda holds no pointer
    // to this state, which may be in its destructor.
    QTimer::singleShot(0, translator, [translator] {
        if (translator) translator->notifyListeners();
    });
}

void AdViewState::releaseRegion() { adHidden(pick_.region); }

void AdViewState::click() {
    // A tap 299 ms after creation is ignored, one at 300 ms counts.
    if (ended_ || clock_->now() - createdAt_ < kAdClickGuard) return;
    if (hasLink()) {
        OpenLinkOptions options;
        options.eventType = QStringLiteral("launch_url_ad");
        options.extraParameters = adParameters();
        // The lambda captures nothing and takes all it needs as parameters, which the coroutine
        // keeps for itself. It can so go on after this function has returned and the view has
        // ended.
        core::spawnGuarded(
            [](QString link, OpenLinkOptions opening, bool fullScreen) -> QCoro::Task<> {
                auto open = openLink(std::move(link), std::move(opening));
                const bool outside = co_await open;
                if (!outside || !fullScreen) co_return;
                // The person left for the ad's page: coming back from it is no wake-up that
                // deserves another full-screen ad.
                auto* preferences = core::services().find<core::PreferenceStore>();
                if (!preferences) co_return;
                auto saving = preferences->setPreferenceBool(kLastInterstitialAdOpenedKey, true);
                const bool saved = co_await saving;
                Q_UNUSED(saved);
            }(*pick_.ad->link, std::move(options), fullScreen_));
    }
    logAdEvent(QStringLiteral("ad_click_custom"), adParameters());
}

void AdViewState::dismiss() {
    // Inline views have no dismissal, and a full-screen one refuses until its display countdown
    // has run out.
    if (ended_ || !fullScreen_ || displayCountdown_ >= 1) return;
    // Logs the seconds auto-dismiss had left: with display time 3 and auto-dismiss 10, closing
    // after four ticks logs 6.
    close(std::max(0, autoDismissCountdown_));
}

// Removes the overlay entry only; the region and the dialog count are given back in end().
void AdViewState::close(int duration) {
    if (entry_) entry_->remove();
    core::Json parameters = adParameters();
    parameters["duration"] = duration;
    logAdEvent(QStringLiteral("ad_dismiss"), std::move(parameters));
}

void AdViewState::checkLanguage() {
    if (fullScreen_ || !started_ || ended_ || finished_) return;
    if (core::currentLanguage.get() == languageAtStart_) return;
    finished_ = true;
    adHidden(pick_.region);
    emit changed();
}

// Without a user model the person is judged as a non-admin in the "free" segment.
void AdViewState::checkEligibility() {
    if (fullScreen_ || !started_ || ended_ || finished_) return;
    const auto& viewUser = account::accountHooks().viewUserModel;
    account::UserModel* model = viewUser ? viewUser() : nullptr;
    const bool admin = model && model->userHasRole(QStringLiteral("admin"));
    const QString segment = model ? model->userSegment() : QStringLiteral("free");
    if (isAdEligible(*pick_.ad, admin, segment)) return;
    displayTimer_.reset();
    finished_ = true;
    adHidden(pick_.region);
    emit changed();
    // Deferred to the event loop and tied to this object, so the timer does not fire once the
    // state is destroyed.
    if (onFinished_) QTimer::singleShot(0, this, onFinished_);
}

// Auto-dismiss goes first: with 8 and 3 seconds left the control shows 8. When both have run out
// the text is empty.
QString AdViewState::controlText() const {
    if (autoDismissCountdown_ >= 1) {
        return countdownText(QStringLiteral("ads_dismiss_time"), autoDismissCountdown_);
    }
    if (displayCountdown_ >= 1) {
        return countdownText(QStringLiteral("ads_display_time"), displayCountdown_);
    }
    return {};
}

// The same limit as in dismiss(), so the icon shows exactly when the display countdown no longer
// blocks closing.
bool AdViewState::controlShowsClose() const { return displayCountdown_ <= 0; }

}  // namespace kestro::engagement
