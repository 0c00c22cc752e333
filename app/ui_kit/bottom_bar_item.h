#pragma once

#include <QString>

#include <optional>

namespace kestro::ui_kit {

// One entry of the navigation shell's bottom bar: the route a tap opens and its item.
struct BottomBarItem {
    QString route;
    QString label;
    std::optional<uint> icon;  // toolkit code point
    QString asset;             // image asset path, shown in place of the icon when set
};

}  // namespace kestro::ui_kit
