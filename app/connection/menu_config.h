#pragma once

#include "app/core/base/hook.h"
#include "app/core/base/json.h"
#include "app/ui_kit/bottom_bar_item.h"
#include "app/ui_kit/icon_codes.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace kestro::account {
class AudienceMatcher;
}

namespace kestro::connection {

// A flat menu list: normalised entry objects in display order.
using MenuList = std::vector<core::Json>;
// A grouped menu list: groups in display order, each a list of entries.
using MenuGroupList = std::vector<MenuList>;

// The generic link icon of an entry whose own icon did not resolve but whose route opens.
inline constexpr uint kMenuLinkIcon = ui_kit::icons::kLinkRounded;

// What the menu lists ask of the engagement subsystem. Set by the composition root.
struct MenuConfigHooks {
    // Whether the link launcher would open `link`.
    std::function<QCoro::Task<bool>(QString link)> canOpenLink = core::unsetHook(
        "MenuConfigHooks.canOpenLink", [](QString) -> QCoro::Task<bool> { co_return false; });

    // Every hook by name, for the wiring check.
    template <typename Visit>
    static constexpr void forEachHook(Visit&& visit) {
        visit("canOpenLink", &MenuConfigHooks::canOpenLink);
    }
};
static_assert(core::listsEveryHook<MenuConfigHooks>());
[[nodiscard]] MenuConfigHooks& menuConfigHooks();

struct MenuConfigLimits {
    std::chrono::milliseconds linkCheck = std::chrono::seconds(2);
};

// Normalises one entry: canonical route, icons, title, contact link, colour, label size and
// the audience and version marks ("is_excluded"). The matcher answers the "include" and
// "exclude" words; without one, the view's user is asked.
core::Json parseMenuItem(core::Json entry, account::AudienceMatcher& audience);
core::Json parseMenuItem(core::Json entry);

// Marks whether the entry's target opens ("valid_route") and gives an openable entry
// without an icon the link icon.
QCoro::Task<core::Json> validateMenuEntry(core::Json entry, MenuConfigLimits limits = {});

// The six server-driven menu lists of this execution context. Each starts at its built-in
// default on first read and is replaced as a whole when its loader ends.
class MenuConfig {
public:
    MenuConfig() = default;
    // A copy has the lists but loads of its own.
    MenuConfig(const MenuConfig& other);
    MenuConfig& operator=(const MenuConfig& other);
    ~MenuConfig();

    [[nodiscard]] static MenuConfig& current();

    [[nodiscard]] const MenuList& homeAppBarActions();
    [[nodiscard]] const MenuGroupList& sideMenu();
    [[nodiscard]] const MenuGroupList& bottomBar();
    [[nodiscard]] const MenuGroupList& accountMenu();
    [[nodiscard]] const MenuGroupList& helpMenu();
    [[nodiscard]] const MenuList& contactMenu();

    // Recomputes every list from the remote configuration and the current audience; the
    // six loaders run together and each replaces its list when it ends, on this object and
    // only while it lives and no later load has been started on it.
    QCoro::Task<> load(MenuConfigLimits limits = {});

    // The loaders, one a list.
    static QCoro::Task<MenuList> loadFlatList(std::string_view key, bool contactDefault,
                                              MenuConfigLimits limits);
    static QCoro::Task<MenuGroupList> loadGroupedList(std::string_view key,
                                                      std::function<MenuGroupList()> fallback,
                                                      MenuConfigLimits limits);

private:
    // What a loader checks after its wait: whether this object lives, and the latest load.
    struct Loads {
        bool alive = true;
        quint64 latest = 0;
    };

    std::shared_ptr<Loads> loads_ = std::make_shared<Loads>();
    std::optional<MenuList> homeAppBarActions_;
    std::optional<MenuGroupList> sideMenu_;
    std::optional<MenuGroupList> bottomBar_;
    std::optional<MenuGroupList> accountMenu_;
    std::optional<MenuGroupList> helpMenu_;
    std::optional<MenuList> contactMenu_;
};

// The built-in lists, parsed for the audience of now.
[[nodiscard]] MenuGroupList defaultSideMenu();
[[nodiscard]] MenuGroupList defaultBottomBarMenu();
[[nodiscard]] MenuGroupList defaultAccountMenu();
[[nodiscard]] MenuGroupList defaultHelpMenuSections();
[[nodiscard]] MenuList defaultContactMenu();

// Starts every loader without waiting: on each applied remote configuration and each change
// of the user segment.
void loadMenuGroups();

// Whether any entry of a menu list, nested lists of any depth flattened, opens the sites
// portal: its "route" reduced to lower-case letters reads "topsites".
[[nodiscard]] bool menuHasTopSites(const core::Json& menus);
[[nodiscard]] bool menuHasTopSites(const MenuGroupList& menus);

// The bottom-bar entries of every group in order, labels translated and assets resolved.
[[nodiscard]] std::vector<ui_kit::BottomBarItem> bottomBarItems(const QWidget* context = nullptr);
// The first item whose route matches the location's path: "home" matches "/" and "/home",
// any other route r matches "/r" and every path below "/r/"; -1 when none does.
[[nodiscard]] int bottomBarIndexForLocation(const std::vector<ui_kit::BottomBarItem>& items,
                                            const QString& location);

}  // namespace kestro::connection
