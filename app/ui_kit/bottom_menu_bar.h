#pragma once

#include "app/ui_kit/bottom_bar_item.h"

#include <QWidget>

#include <vector>

class QToolButton;

namespace kestro::ui_kit {

// The navigation shell's bar: one button per item, the selected one in the accent colour; a
// click, Space, Enter or the accessibility press action on an item opens its route.
// With fewer than two items it is an empty box of no size.
class BottomMenuBar : public QWidget {
    Q_OBJECT
public:
    BottomMenuBar(std::vector<BottomBarItem> items, int selectedIndex, QWidget* parent = nullptr);

    [[nodiscard]] bool isShown() const { return items_.size() >= 2; }
    // The selected index after clamping; -1 when the bar is not shown.
    [[nodiscard]] int selectedIndex() const { return selected_; }
    [[nodiscard]] const std::vector<BottomBarItem>& items() const { return items_; }

private:
    void openItem(int index);

    std::vector<BottomBarItem> items_;
    int selected_ = -1;
};

}  // namespace kestro::ui_kit
