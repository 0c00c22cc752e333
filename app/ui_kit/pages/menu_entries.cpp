/*
 * Turns menu entries held as JSON into the rows and blocks that a menu page shows. menuEntryRow
 * combines the single-field readers into one row, menuBlocksOf walks the groups and asks a
 * caller's function for each row, and helpMenuItems joins the two for the help menu. The readers
 * that return an optional check the type before converting, so a missing or mistyped field counts
 * as absent.
 */
#include "app/ui_kit/pages/menu_entries.h"

#include "app/core/base/guarded_spawn.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/open_route.h"

#include <QPointer>

namespace kestro::ui_kit {

namespace {

constexpr int kMenuGroupSpacer = 10;

}  // namespace

// The title doubles as a lookup key: a match in the current language's texts wins, otherwise the
// title is shown literally. Placeholders are filled in both cases.
QString menuEntryLabel(const core::Json& entry) {
    const auto& translator = core::Translator::instance();
    const QString title = core::jsonText(entry.value("title", core::Json("")));
    const auto& texts = translator.effectiveTexts().value(translator.language());
    const auto text = texts.constFind(title);
    return translator.fillPlaceholders(text == texts.constEnd() ? title : *text);
}

QString menuEntryRoute(const core::Json& entry) {
    return core::jsonText(entry.value("route", core::Json("")));
}

// The number is read as ARGB with alpha in the top byte, and fromRgba keeps that alpha: 4294198070
// is 0xFFF44336, an opaque red. Negative numbers and strings give no colour.
std::optional<QColor> menuEntryColor(const core::Json& entry) {
    const auto color = entry.find("color");
    if (color == entry.end() || !color->is_number_unsigned()) return std::nullopt;
    return QColor::fromRgba(color->get<QRgb>());
}

std::optional<double> menuEntryFontSize(const core::Json& entry) {
    const auto size = entry.find("font_size");
    if (size == entry.end() || !size->is_number()) return std::nullopt;
    return size->get<double>();
}

std::optional<uint> menuEntryIcon(const core::Json& entry, std::string_view key) {
    const auto icon = entry.find(key);
    if (icon == entry.end() || !icon->is_number_unsigned()) return std::nullopt;
    return icon->get<uint>();
}

// Entries open by default. Only a JSON boolean false closes one; a 0 or the string "false" does
// not.
bool menuEntryOpens(const core::Json& entry) {
    const auto valid = entry.find("valid_route");
    return valid == entry.end() || !valid->is_boolean() || valid->get<bool>();
}

MenuRow menuEntryRow(const core::Json& entry, QWidget* context, bool replace) {
    MenuRow row;
    row.route = menuEntryRoute(entry);
    row.label = menuEntryLabel(entry);
    row.color = menuEntryColor(entry);
    row.fontSize = menuEntryFontSize(entry);
    row.icon = menuEntryIcon(entry, "icon");
    row.trailingIcon = menuEntryIcon(entry, "trailing_icon");
    row.scale = core::remoteConfigNumber("menu_font_scale", 1);
    row.enabled = menuEntryOpens(entry);
    if (row.enabled) {
        // The tap handler can outlive the widget it navigates from, so it holds a guarded pointer
        // and does nothing once that widget is gone. The route is copied, which frees the handler
        // from the JSON entry.
        QPointer<QWidget> alive(context);
        row.onTap = [alive, route = row.route, replace] {
            if (!alive) return;
            core::OpenRouteOptions options;
            options.replace = replace;
            core::spawnGuarded(core::openRoute(route, alive, options));
        };
    }
    return row;
}

std::vector<MenuBlock> menuBlocksOf(const connection::MenuGroupList& groups,
                                    const MenuRowMaker& makeRow) {
    std::vector<MenuBlock> blocks;
    for (const auto& group : groups) {
        // No spacer comes before the first block or for an empty group. Groups of 2, 0 and 3
        // entries that all yield rows give a card, a 10-point spacer and a card.
        if (!blocks.empty() && !group.empty()) blocks.push_back(MenuBlock{{}, kMenuGroupSpacer});
        std::vector<MenuRow> rows;
        for (const auto& entry : group) {
            if (auto row = makeRow(entry)) rows.push_back(std::move(*row));
        }
        if (!rows.empty()) blocks.push_back(MenuBlock{std::move(rows), 0});
    }
    return blocks;
}

std::vector<MenuBlock> helpMenuItems(QWidget* context) {
    return menuBlocksOf(connection::MenuConfig::current().helpMenu(),
                        [context](const core::Json& entry) -> std::optional<MenuRow> {
                            return menuEntryRow(entry, context, false);
                        });
}

}  // namespace kestro::ui_kit
