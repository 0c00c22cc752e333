#pragma once

#include <QCoroTask>

class QWidget;

namespace kestro::engagement {

// The sites portal offered once the tunnel is up, in its on-connect form.
QCoro::Task<> showSitesOnConnect(QWidget* context);

}  // namespace kestro::engagement
