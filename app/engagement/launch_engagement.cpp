#include "app/engagement/launch_engagement.h"

namespace kestro::engagement {

QCoro::Task<> showInterstitialAd(QString) {
    co_return;
}

QCoro::Task<> showNotificationPermissionDialog() {
    co_return;
}

}  // namespace kestro::engagement
