#pragma once

#include <QColor>
#include <QFrame>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace kestro::ui_kit {

// How one list row of the menus looks: leading icon, label, and at its end an optional
// trailing text and icon.
struct MenuTileLook {
    std::optional<uint> icon;
    int iconSize = 24;
    QColor iconColor;
    QString label;
    int labelSize = 14;
    QColor labelColor;
    std::optional<QString> trailingText;
    std::optional<uint> trailingIcon;  // none: no trailing icon at all
    int trailingIconSize = 24;
    QColor trailingColor;
    int verticalPadding = 6;
    bool enabled = true;
    std::function<void()> onTap;  // none: the row does nothing when tapped
};

// A list row of the menus: pressed with the mouse, Space, Enter or the accessibility press
// action; a disabled row is drawn faded and ignores presses.
class MenuTile : public QWidget {
    Q_OBJECT
public:
    explicit MenuTile(MenuTileLook look, QWidget* parent = nullptr);

    [[nodiscard]] const MenuTileLook& look() const { return look_; }
    [[nodiscard]] bool tappable() const { return look_.enabled && look_.onTap != nullptr; }
    void tap();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MenuTileLook look_;
};

// One row of the account and help menus.
struct MenuRow {
    QString route;  // the entry's identity
    QString label;
    std::optional<QString> trailingText;
    std::optional<QColor> color;
    std::optional<double> fontSize;
    std::function<void()> onTap;
    bool enabled = true;
    std::optional<uint> icon;
    std::optional<uint> trailingIcon;  // none: the chevron
    double scale = 1;
};

// The tile of `row` in the current theme.
[[nodiscard]] MenuTileLook menuRowLook(const MenuRow& row);

// A card of elevation 1 holding its rows in a column.
class MenuGroup : public QFrame {
    Q_OBJECT
public:
    explicit MenuGroup(const std::vector<MenuRow>& rows, QWidget* parent = nullptr);
};

// What the account and help menus lay out: a group card, or a spacer of `height` points.
struct MenuBlock {
    std::vector<MenuRow> rows;  // empty for a spacer
    int spacer = 0;

    [[nodiscard]] bool isSpacer() const { return rows.empty(); }
};

// The blocks in a column: each group as a `MenuGroup`, each spacer as empty space.
QWidget* menuBlocksView(const std::vector<MenuBlock>& blocks, QWidget* parent = nullptr);

}  // namespace kestro::ui_kit
