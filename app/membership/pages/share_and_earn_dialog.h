#pragma once

#include <QColor>
#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <optional>

class QWidget;

namespace kestro::core {
class Navigator;
}

namespace kestro::membership {

// A message with one more full-width button, "share_and_earn", which closes it with the
// text "share" (the main button gives true). Takes `icon`.
QCoro::Task<std::optional<QVariant>> showShareAndEarnDialog(core::Navigator& navigator,
                                                            QWidget* icon, QColor titleColor,
                                                            QString title, QString message);

// The notice that the plan has run out; the guest texts come first for a user who is not
// signed in.
QCoro::Task<std::optional<QVariant>> planExpiredPopup(core::Navigator& navigator, bool signedIn);

}  // namespace kestro::membership
