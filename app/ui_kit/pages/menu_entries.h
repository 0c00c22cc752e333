#pragma once

#include "app/connection/menu_config.h"
#include "app/ui_kit/menu_row.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace kestro::ui_kit {

// The label of a menu entry: its "title" in the current language's texts, else the title
// itself, placeholders filled.
[[nodiscard]] QString menuEntryLabel(const core::Json& entry);

// The route, colour, label size and icons of an entry.
[[nodiscard]] QString menuEntryRoute(const core::Json& entry);
[[nodiscard]] std::optional<QColor> menuEntryColor(const core::Json& entry);
[[nodiscard]] std::optional<double> menuEntryFontSize(const core::Json& entry);
[[nodiscard]] std::optional<uint> menuEntryIcon(const core::Json& entry, std::string_view key);
// False only when the entry is marked as not openable.
[[nodiscard]] bool menuEntryOpens(const core::Json& entry);

// The row of an account or help entry: label, colour, size, icons, the scale of
// "menu_font_scale", and a tap that opens the route (`replace` for account rows) from
// `context`; an entry that does not open gives a disabled row.
[[nodiscard]] MenuRow menuEntryRow(const core::Json& entry, QWidget* context, bool replace);

// Groups to blocks: a 10-point spacer before each non-empty group once blocks exist, and a
// card for each group that yields rows; `makeRow` gives none to leave an entry out.
using MenuRowMaker = std::function<std::optional<MenuRow>(const core::Json& entry)>;
[[nodiscard]] std::vector<MenuBlock> menuBlocksOf(const connection::MenuGroupList& groups,
                                                  const MenuRowMaker& makeRow);

// The help menu's groups as blocks for `HelpPage`.
[[nodiscard]] std::vector<MenuBlock> helpMenuItems(QWidget* context);

}  // namespace kestro::ui_kit
