#pragma once

#include "app/core/routing/open_route.h"

#include <QCoroTask>
#include <QString>

class QWidget;

namespace kestro::core {
class Navigator;
}

namespace kestro::engagement {

// Opens a route that outside data named (a server link, a message, a tour) as `openRoute`
// does, except that a sign-out asks the person first: nothing from a server signs anyone out
// on its own.
QCoro::Task<> openOutsideRoute(QString name, QWidget* context, core::OpenRouteOptions options = {});

// The question before such a sign-out; true when the person chose to sign out.
QCoro::Task<bool> askSignOutFromOutside(core::Navigator& navigator);

}  // namespace kestro::engagement
