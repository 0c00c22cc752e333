#pragma once

#include <QWidget>

namespace kestro::core {

// The root view of the application: it holds the router's pages and the overlay layer.
class AppRoot : public QWidget {
    Q_OBJECT
public:
    explicit AppRoot(QWidget* parent = nullptr);
};

}  // namespace kestro::core
