#pragma once

#include <QCoroTask>
#include <QString>

namespace kestro::engagement {

// Shows the interstitial ad of a place ("launch" at start-up).
QCoro::Task<> showInterstitialAd(QString place);

// At the first screen: asks the local-notification service for its permissions and, when
// notifications are off and a screen is shown, asks the user to allow them.
QCoro::Task<> showNotificationPermissionDialog();

}  // namespace kestro::engagement
