#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace kestro::core {
class Navigator;
}

namespace kestro::engagement {

// Shows the interstitial ad of a place ("launch" at start-up).
QCoro::Task<> showInterstitialAd(QString place);

// At the first screen: asks the local-notification service for its permissions and, when
// notifications are off and a screen is shown, starts the dialog that asks the user to allow
// them (not waiting for it).
QCoro::Task<> showNotificationPermissionDialog();
// The dialog itself over `navigator`: "cancel" closes it, the settings button opens the
// desktop's notification settings. Completes when it closes.
QCoro::Task<> showNotificationPermissionDialog(core::Navigator& navigator);
// The dialog's widget, for the gallery.
[[nodiscard]] QWidget* notificationPermissionDialog();

}  // namespace kestro::engagement
