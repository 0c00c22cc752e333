#pragma once

#include "app/service/port_check.h"

#include <QCoroTask>
#include <QPushButton>

namespace kestro::service {

// The testers' "Check Ports" button: each press probes the loopback ports and shows them.
class PortCheckButton : public QPushButton {
    Q_OBJECT
public:
    explicit PortCheckButton(PortCheckLimits limits = {}, QWidget* parent = nullptr);

private:
    PortCheckLimits limits_;
};

// Probes the ports and, while `view` is still shown, opens the dialog with the outcome;
// completes when the dialog has closed, or once the probes answered when the view is gone.
QCoro::Task<> probeLocalPorts(QWidget* view, PortCheckLimits limits = {});
// The outcome dialog: a bold title, the selectable result in a monospace font, "Close".
QCoro::Task<> showPortCheckDialog(QString text, QWidget* view);

}  // namespace kestro::service
