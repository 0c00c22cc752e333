#pragma once

#include <QCoroTask>

class QWidget;

namespace kestro::ui_kit {

// Offers to switch the parental lock on; true when the user did. Offered from a restricted
// category (`fromCategory`) it counts the showing and has a "don't show again" box, which
// stops further offers from categories.
QCoro::Task<bool> showParentalLockPrompt(QWidget* context, bool fromCategory = false);

// Switches the lock off once the account password was confirmed; a user who is not signed
// in gets the account prompt instead and the lock stays on.
QCoro::Task<> unlockParentalLock(QWidget* context);

}  // namespace kestro::ui_kit
