#pragma once

#include "app/ui_kit/bottom_menu_bar.h"

#include <QPointer>
#include <QWidget>

namespace kestro::connection {

// The view around the shell navigator: its pages, and under them the bottom menu bar while
// the light theme is in force. The bar is rebuilt from the current menu list on every
// change of location, selecting the item of the location when one matches.
class NavigationShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInitialIndex = 2;

    explicit NavigationShell(QWidget* shellNavigatorHost, QWidget* parent = nullptr);

    [[nodiscard]] int selectedIndex() const { return selectedIndex_; }
    [[nodiscard]] ui_kit::BottomMenuBar* bar() const { return bar_; }

    // Follows `location` and builds the bar again.
    void onLocationChanged(const QString& location);

private:
    void rebuildBar();

    int selectedIndex_ = kInitialIndex;
    QPointer<ui_kit::BottomMenuBar> bar_;
};

}  // namespace kestro::connection
