/*
 * Shows what may appear over the first screens: a full-screen ad for a region and the dialog that
 * asks for notifications. Both paths need a widget from the current router and end quietly without
 * one. The ad path can wait seconds for its picture, so it marks the region as being prepared and
 * looks the router up again afterwards. The dialog path first asks the notification service and
 * goes on only when notifications are reported off.
 */
#include "app/engagement/launch_engagement.h"

#include "app/core/base/async.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/ticking_clock.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/engagement/ad_catalog.h"
#include "app/engagement/ad_view.h"
#include "app/engagement/local_notifications.h"
#include "app/ui_kit/confirm_dialog.h"
#include "app/ui_kit/network_image_cache.h"
#include "app/ui_kit/plain_text.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QSet>

#include <utility>

namespace kestro::engagement {

namespace {

constexpr int kInterstitialCacheAttempts = 4;
constexpr std::chrono::seconds kInterstitialCacheWait{1};
constexpr int kPermissionTextMaxHeight = 240;

// Regions whose full-screen ad waits for its picture: a second call for the region meanwhile
// would show a second ad over the first.
const core::ContextValue<QSet<QString>> preparingAds{};

// Holds the region as being prepared for as long as it lives.
class PreparingAd {
public:
    explicit PreparingAd(QString region) : region_(std::move(region)) {
        preparingAds.ref().insert(region_);
    }
    // Runs on every way out of showInterstitialAd, an early return or an exception included, so a
    // region cannot stay blocked after its call has ended.
    ~PreparingAd() { preparingAds.ref().remove(region_); }
    PreparingAd(const PreparingAd&) = delete;
    PreparingAd& operator=(const PreparingAd&) = delete;

private:
    QString region_;
};

// A configured text that is no whole number gives the default of 4. Zero and negative numbers pass
// through, and the caller still looks once.
int interstitialCacheAttempts() {
    bool ok = false;
    const int attempts = core::RemoteConfig::current().text("ads_cache_attempts").toInt(&ok);
    return ok ? attempts : kInterstitialCacheAttempts;
}

// Looks the picture up until it is cached or the attempts are used; at least once.
QCoro::Task<bool> waitForCachedPicture(QString address) {
    const int attempts = interstitialCacheAttempts();
    for (int attempt = 1;; ++attempt) {
        if (!address.isEmpty() && ui_kit::NetworkImageCache::current().contains(address)) {
            co_return true;
        }
        // Tested before the wait, so there is no pause after the last look: 4 attempts look at
        // about 0, 1, 2 and 3 seconds and then give up.
        if (attempt >= attempts) co_return false;
        auto wait = adClock().sleep(kInterstitialCacheWait);
        co_await wait;
    }
}

}  // namespace

QCoro::Task<> showInterstitialAd(QString region) {
    auto* router = core::AppRouter::current();
    if (!router || !router->contextWidget()) co_return;
    QPointer<QWidget> context(router->contextWidget());
    // Nothing suspends between this test and the creation of PreparingAd below, so two calls on
    // one thread cannot both get past it for the same region.
    if (preparingAds.get().contains(region)) co_return;
    const auto pick = pickAdForRegion(region);
    if (!pick) co_return;
    const PreparingAd preparing(region);
    // Only image ads wait for the cache; another kind is shown at once. An image ad without an
    // address uses up its attempts and is not shown.
    if (pick->ad->isImage()) {
        auto waiting = waitForCachedPicture(pick->ad->remoteMedia.value_or(QString()));
        const bool cached = co_await waiting;
        if (!cached) co_return;
    }
    router = core::AppRouter::current();
    // The wait may have outlived the screen: context turns null when its widget was destroyed, and
    // the ad is then dropped.
    if (!context || !router || !router->overlay()) co_return;
    auto* entry = new AdOverlayEntry(router->overlay());
    new AdView(*pick, entry, {}, entry);
    entry->show();
    entry->raise();
}

namespace {

// Builds new widgets on each call, so one set of options serves one dialog. The scroll area takes
// ownership of the label through setWidget.
ui_kit::ConfirmDialogOptions permissionDialogOptions() {
    auto& texts = core::Translator::instance();
    auto* text =
        ui_kit::plainLabel(texts.translate(QStringLiteral("notification_permission_dialog_text")));
    text->setObjectName(QStringLiteral("notificationPermissionText"));
    text->setWordWrap(true);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("notificationPermissionScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(text);
    // A long translation scrolls inside 240 pixels instead of stretching the dialog.
    scroll->setMaximumHeight(kPermissionTextMaxHeight);
    ui_kit::ConfirmDialogOptions options;
    options.title = texts.translate(QStringLiteral("notification_permission_dialog_title"));
    options.content = {scroll};
    options.confirmLabel = texts.translate(QStringLiteral("ios_settings"));
    options.cancelLabel = texts.translate(QStringLiteral("cancel"));
    return options;
}

}  // namespace

QWidget* notificationPermissionDialog() {
    return new ui_kit::ConfirmDialog(permissionDialogOptions());
}

QCoro::Task<> showNotificationPermissionDialog(core::Navigator& navigator) {
    auto showing = ui_kit::showConfirmDialog(navigator, permissionDialogOptions());
    const auto answer = co_await showing;
    // Closing the dialog without an answer counts as a refusal.
    if (answer.value_or(false)) {
        auto opening = openNotificationSettings();
        co_await opening;
    }
}

QCoro::Task<> showNotificationPermissionDialog() {
    // The lambda returns its own copy of the service handle, which is held across the wait, not a
    // reference into the context value.
    const auto service = [] {
        (void)localNotificationService();
        return localNotifications.ref().service;
    }();
    auto asking = core::withTimeout(service->notificationsEnabled(),
                                    localNotificationLimits.get().permission);
    const auto answer = co_await asking;
    // The answer is an optional inside an optional. Only an inner value of false goes on; an empty
    // one at either level, or true, ends here.
    if (!answer || !*answer || **answer) co_return;  // no answer, or enabled
    auto* router = core::AppRouter::current();
    if (!router || !router->contextWidget()) co_return;
    core::spawnGuarded(showNotificationPermissionDialog(router->rootNavigator()));
}

}  // namespace kestro::engagement
