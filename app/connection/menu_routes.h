#pragma once

#include "app/ui_kit/app_theme.h"

#include <QString>

#include <optional>

namespace kestro::connection {

// The translation key of a route's label: a "menu_" key for most routes, a few special
// keys, and the route itself for any other. Names are compared after normalisation.
[[nodiscard]] QString menuTitleKey(const QString& route);

// The icon (toolkit code point) of a route for `theme`: the route table's icon, else the
// text read as a number (decimal, or hexadecimal after "0x"); none otherwise.
[[nodiscard]] std::optional<uint> menuRouteIcon(const QString& text, ui_kit::ThemeKind theme);
[[nodiscard]] std::optional<uint> menuRouteIcon(const QString& text);

// The remote configuration key whose value replaces a contact route ("telegram" ->
// "contact_telegram"); empty for every other route.
[[nodiscard]] QString contactLinkKey(const QString& route);

}  // namespace kestro::connection
