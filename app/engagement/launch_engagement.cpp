#include "app/engagement/launch_engagement.h"

#include "app/core/base/ticking_clock.h"
#include "app/core/config/remote_config.h"
#include "app/core/routing/app_router.h"
#include "app/engagement/ad_catalog.h"
#include "app/engagement/ad_view.h"
#include "app/ui_kit/network_image_cache.h"

#include <QPointer>

namespace kestro::engagement {

namespace {

constexpr int kInterstitialCacheAttempts = 4;
constexpr std::chrono::seconds kInterstitialCacheWait{1};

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
    const auto pick = pickAdForRegion(region);
    if (!pick) co_return;
    if (pick->ad->isImage()) {
        auto waiting = waitForCachedPicture(pick->ad->remoteMedia.value_or(QString()));
        const bool cached = co_await waiting;
        if (!cached) co_return;
    }
    router = core::AppRouter::current();
    if (!context || !router || !router->overlay()) co_return;
    auto* entry = new AdOverlayEntry(router->overlay());
    new AdView(*pick, entry, {}, entry);
    entry->show();
    entry->raise();
}

QCoro::Task<> showNotificationPermissionDialog() {
    co_return;
}

}  // namespace kestro::engagement
