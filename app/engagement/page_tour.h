#pragma once

#include <QCoroTask>
#include <QString>

namespace kestro::engagement {

// Shows the product tour of a page ("home", "account", "share", "myPlans", ...) over the
// root navigator when that page is on screen and has a tour not yet seen. Never throws; a
// failure just leaves no tour on screen.
QCoro::Task<> showPageTour(QString pageId);

}  // namespace kestro::engagement
