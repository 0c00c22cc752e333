#pragma once

#include <QWidget>

namespace kestro::host {

class HostStrings;

// Shown instead of the main window when the deployment profile cannot be used: what is
// wrong with it, and a button that ends the program.
class ProfileErrorWindow : public QWidget {
    Q_OBJECT
public:
    ProfileErrorWindow(const QString& details, const HostStrings& strings,
                       QWidget* parent = nullptr);
};

}  // namespace kestro::host
