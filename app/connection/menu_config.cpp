/*
 * Builds the app's menus from remote config values, with built-in lists to fall back on. A raw
 * value is decoded, each entry is completed and marked by parseMenuItem, its link is checked by
 * validateMenuEntry where needed, and keptEntries then drops what must not show. MenuConfig keeps
 * the six finished lists; its getters fill an unset list with the default, and load replaces the
 * lists as their loaders end. A counter and an alive flag, shared with running loads, keep stale
 * results out. The bottom bar functions turn the kept entries into items and find the one for a
 * location.
 */
#include "app/connection/menu_config.h"

#include "app/account/user_model.h"
#include "app/connection/menu_list_decoding.h"
#include "app/connection/menu_routes.h"
#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/version_numbers.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/route_names.h"
#include "app/ui_kit/brand_assets.h"

#include <algorithm>

namespace kestro::connection {

namespace {

const core::Logger menuConfigLog("MenuConfig");

const core::ContextValue<MenuConfig> menuConfigValue{};
const core::ContextValue<MenuConfigHooks> menuConfigHooksValue{};

constexpr std::string_view kHomeAppBarKey = "home_appbar_action_menus";
constexpr std::string_view kSideMenuKey = "menu_regions";
constexpr std::string_view kBottomBarKey = "bottom_navbar_menus";
constexpr std::string_view kAccountMenuKey = "account_menus";
constexpr std::string_view kHelpMenuKey = "help_menus";
constexpr std::string_view kContactMenuKey = "contact_menus";

const QString kLoggedOutWord = QStringLiteral("logged-out");

core::Json menuEntryOf(const char* route) { return core::Json{{"route", route}}; }

core::Json excludedWhenLoggedOut(const char* route) {
    return core::Json{{"route", route}, {"exclude", core::Json::array({"logged-out"})}};
}

// A single word stands for a list of one.
core::Json audienceWords(const core::Json& value) {
    return value.is_array() ? value : core::Json::array({value});
}

// An empty list matches nobody. An empty "exclude" therefore hides nothing, while an empty
// "include" hides the entry from everyone.
bool anyWordMatches(const core::Json& words, account::AudienceMatcher& audience) {
    for (const auto& word : words) {
        if (audience.matches(word)) return true;
    }
    return false;
}

// Text, null and negative numbers count as no icon.
std::optional<uint> iconOf(const core::Json& value) {
    if (!value.is_number_unsigned()) return std::nullopt;
    return value.get<uint>();
}

core::Json iconValue(std::optional<uint> icon) {
    return icon ? core::Json(*icon) : core::Json(nullptr);
}

// Not the opposite of isMarkedFalse: a missing key or a value that is not a boolean gives false in
// both. An entry whose link was never checked is thus neither valid nor invalid.
bool isMarked(const core::Json& entry, std::string_view key) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_boolean() && it->get<bool>();
}

bool isMarkedFalse(const core::Json& entry, std::string_view key) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_boolean() && !it->get<bool>();
}

MenuList parseMenuEntries(std::initializer_list<core::Json> entries,
                          account::AudienceMatcher& audience) {
    MenuList parsed;
    for (const auto& entry : entries) parsed.push_back(parseMenuItem(entry, audience));
    return parsed;
}

// One matcher serves all groups. Entries that come out excluded stay in the result with their
// mark, because nothing is filtered here.
MenuGroupList parseMenuGroups(std::initializer_list<std::initializer_list<const char*>> groups) {
    account::AudienceMatcher audience;
    MenuGroupList parsed;
    for (const auto& group : groups) {
        MenuList entries;
        for (const char* route : group)
            entries.push_back(parseMenuItem(menuEntryOf(route), audience));
        parsed.push_back(std::move(entries));
    }
    return parsed;
}

// Every doubtful outcome counts as a link that does not open: an empty result from the timed wait
// gives false, and so does an exception, which is logged. One failing check therefore cannot end
// the loading of a whole list.
QCoro::Task<bool> menuLinkOpens(QString link, MenuConfigLimits limits) {
    auto check = menuConfigHooks().canOpenLink;
    try {
        const std::optional<bool> opens = co_await core::withTimeout(check(link), limits.linkCheck);
        co_return opens.value_or(false);
    } catch (const std::exception& error) {
        menuConfigLog.warning(QStringLiteral("link check failed: %1").arg(error.what()));
        co_return false;
    }
}

QCoro::Task<MenuList> parseAndValidate(core::Json entries, MenuConfigLimits limits) {
    account::AudienceMatcher audience;
    std::vector<QCoro::Task<core::Json>> checks;
    // Each entry is parsed here, in order and with the shared matcher, before its own check
    // starts; the link checks are then awaited together instead of one after another.
    for (auto& entry : entries)
        checks.push_back(validateMenuEntry(parseMenuItem(std::move(entry), audience), limits));
    auto validated = co_await core::whenAll(std::move(checks));
    co_return validated;
}

// Excluded entries always go. Entries with a dead link go only with `dropInvalid`, which the flat
// lists use; grouped lists keep them with "valid_route" false.
MenuList keptEntries(MenuList entries, bool dropInvalid) {
    MenuList kept;
    for (auto& entry : entries) {
        if (isMarked(entry, "is_excluded")) continue;
        if (dropInvalid && isMarkedFalse(entry, "valid_route")) continue;
        kept.push_back(std::move(entry));
    }
    return kept;
}

// "/topSites?tab=1" gives "/topSites"; a location without a question mark comes back unchanged.
QString pathOfLocation(const QString& location) {
    const qsizetype query = location.indexOf(QLatin1Char('?'));
    return query < 0 ? location : location.left(query);
}

}  // namespace

MenuConfigHooks& menuConfigHooks() { return menuConfigHooksValue.ref(); }

// Completes one raw entry in place and decides whether it is excluded. Keys it does not handle
// pass through unchanged. An excluded entry is only marked, so the caller has to run keptEntries
// to remove it.
core::Json parseMenuItem(core::Json entry, account::AudienceMatcher& audience) {
    // Anything but an object is replaced by an empty one, so the key lookups below cannot throw on
    // a wrong type.
    if (!entry.is_object()) entry = core::Json::object();
    // This local keeps the normalized name even after entry["route"] is replaced by a link below;
    // the later test for "menu" relies on it.
    const QString route =
        core::normalizeRouteName(core::jsonText(entry.value("route", core::Json(""))));
    entry["route"] = core::toStd(route);

    // The entry's own icon is tried first, then the one of its route. If neither is known the icon
    // becomes null, which makes validateMenuEntry try the route as a link.
    std::optional<uint> icon;
    if (entry.contains("icon")) icon = menuRouteIcon(core::jsonText(entry["icon"]));
    if (!icon) icon = menuRouteIcon(route);
    entry["icon"] = iconValue(icon);
    entry["trailing_icon"] =
        iconValue(menuRouteIcon(core::jsonText(entry.value("trailing_icon", core::Json("")))));

    // A given title wins even when it is empty, which can exclude the entry below. Placeholders
    // are filled here, but the text is not translated yet: bottomBarItems does that when it builds
    // its items.
    const auto& translator = core::Translator::instance();
    const QString title =
        entry.contains("title") ? core::jsonText(entry["title"]) : menuTitleKey(route);
    const QString filledTitle = translator.fillPlaceholders(title);
    entry["title"] = core::toStd(filledTitle);

    // Contact routes take their target from remote config: with a link set, "route" becomes that
    // link. Without one, a route other than liveChat keeps its name but is still external, so that
    // name goes to the link check.
    if (const QString linkKey = contactLinkKey(route); !linkKey.isEmpty()) {
        const auto link = core::RemoteConfig::current().value(core::toStd(linkKey));
        // Online support without a link of its own is the chat in the app: a page that opens,
        // not a link that does not.
        const bool inAppChat =
            route == QLatin1String("liveChat") && (!link || link->trimmed().isEmpty());
        if (!inAppChat) {
            if (link) entry["route"] = core::toStd(*link);
            entry["external"] = true;
        }
    }

    // A color that cannot be read is removed, so readers find either a number or no key. The font
    // size below follows the same rule.
    if (entry.contains("color")) {
        if (auto color = readMenuNumber(entry["color"])) {
            entry["color"] = *color;
        } else {
            entry.erase("color");
        }
    }
    if (entry.contains("font_size")) {
        if (auto size = readMenuFontSize(entry["font_size"])) {
            entry["font_size"] = *size;
        } else {
            entry.erase("font_size");
        }
    }

    // A mark that came with the entry does not count. It is worked out afresh, which also matters
    // for default contact entries that are parsed a second time.
    entry.erase("is_excluded");
    if (filledTitle.isEmpty() || route == QLatin1String("menu")) entry["is_excluded"] = true;
    // The tests below can set the mark but never clear it, so exclusion wins: an entry that has
    // "logged-out" in both lists is hidden from a matching user. The word lists are stored back as
    // arrays.
    if (entry.contains("exclude")) {
        entry["exclude"] = audienceWords(entry["exclude"]);
        if (anyWordMatches(entry["exclude"], audience)) entry["is_excluded"] = true;
    }
    if (entry.contains("include")) {
        entry["include"] = audienceWords(entry["include"]);
        if (!anyWordMatches(entry["include"], audience)) entry["is_excluded"] = true;
    }
    const QString maxVersion = core::jsonText(entry.value("max_version", core::Json(nullptr)));
    const QString minVersion = core::jsonText(entry.value("min_version", core::Json(nullptr)));
    // The upper bound is the first argument; swapping the two would turn the range round.
    if (core::isVersionOutsideRange(maxVersion, minVersion)) entry["is_excluded"] = true;
    return entry;
}

core::Json parseMenuItem(core::Json entry) {
    account::AudienceMatcher audience;
    return parseMenuItem(std::move(entry), audience);
}

// Adds "valid_route" where a link check was needed and settles the icon. An entry that is not
// external and has an icon passes through without any check.
QCoro::Task<core::Json> validateMenuEntry(core::Json entry, MenuConfigLimits limits) {
    const QString route = core::jsonText(entry.value("route", core::Json("")));
    const auto external = entry.find("external");
    // Only a missing key or a plain false means internal. Any other value, even null or the text
    // "false", makes the entry external.
    if (external != entry.end() && !(external->is_boolean() && !external->get<bool>())) {
        const bool opens = co_await menuLinkOpens(route, limits);
        entry["valid_route"] = opens;
    }
    // An entry without an icon is treated as a possible link. The result of the check above is
    // reused, so the link is asked for once at most; if it opens, the entry gets the link icon,
    // otherwise its icon stays null.
    if (!iconOf(entry.value("icon", core::Json(nullptr)))) {
        entry["icon"] = nullptr;
        if (!entry.contains("valid_route")) {
            const bool opens = co_await menuLinkOpens(route, limits);
            entry["valid_route"] = opens;
        }
        if (isMarked(entry, "valid_route")) entry["icon"] = kMenuLinkIcon;
    }
    co_return entry;
}

MenuGroupList defaultSideMenu() {
    return parseMenuGroups(
        {{"account"}, {"share", "refer"}, {"contact", "topSites", "setting", "about"}});
}

MenuGroupList defaultBottomBarMenu() {
    return parseMenuGroups({{"topSites", "home", "helpMenu", "accountMenu"}});
}

// The first group depends on the login state: "login" includes just the audience that the other
// entries exclude. It is filtered at once, since the getter hands this list out without a further
// pass. "share" appears twice, here with its own title and icon and in the next group with the
// usual ones.
MenuGroupList defaultAccountMenu() {
    account::AudienceMatcher audience;
    core::Json share = excludedWhenLoggedOut("share");
    share["title"] = "my_point";
    share["icon"] = "0xe5f9";
    MenuList first = keptEntries(
        parseMenuEntries(
            {excludedWhenLoggedOut("accountManage"), excludedWhenLoggedOut("myPlans"), share,
             excludedWhenLoggedOut("unbind"), excludedWhenLoggedOut("deleteAccount"),
             core::Json{{"route", "login"}, {"include", core::Json::array({"logged-out"})}},
             excludedWhenLoggedOut("logout")},
            audience),
        false);
    MenuGroupList groups = parseMenuGroups({{"setting", "share", "refer"}, {"about"}});
    // Inserted even when filtering left it empty, unlike the groups from loadGroupedList.
    groups.insert(groups.begin(), std::move(first));
    return groups;
}

MenuGroupList defaultHelpMenuSections() {
    return parseMenuGroups({{"notice", "faq", "checkIp", "repairNetwork"},
                            {"liveChat", "telegram", "telegramGroup"},
                            {"website", "backupDomain"},
                            {"featureRequest", "bugReport"},
                            {"toursReset"}});
}

// The same routes as defaultHelpMenuSections, in one flat list and another order. The two lists
// are separate, so a route added to one does not appear in the other.
MenuList defaultContactMenu() {
    account::AudienceMatcher audience;
    MenuList entries;
    for (const char* route :
         {"notice", "toursReset", "repairNetwork", "faq", "checkIp", "liveChat", "telegram",
          "telegramGroup", "website", "backupDomain", "featureRequest", "bugReport"}) {
        entries.push_back(parseMenuItem(menuEntryOf(route), audience));
    }
    return entries;
}

// loads_ is left out on purpose of the copy's independence: loads started on `other` go on writing
// to `other` alone.
MenuConfig::MenuConfig(const MenuConfig& other)
    : homeAppBarActions_(other.homeAppBarActions_),
      sideMenu_(other.sideMenu_),
      bottomBar_(other.bottomBar_),
      accountMenu_(other.accountMenu_),
      helpMenu_(other.helpMenu_),
      contactMenu_(other.contactMenu_) {}

MenuConfig& MenuConfig::operator=(const MenuConfig& other) {
    // Without this test a self-assignment would raise the counter and discard loads that are still
    // wanted.
    if (this == &other) return *this;
    ++loads_->latest;  // the lists are replaced as a whole: loads under way end unused
    homeAppBarActions_ = other.homeAppBarActions_;
    sideMenu_ = other.sideMenu_;
    bottomBar_ = other.bottomBar_;
    accountMenu_ = other.accountMenu_;
    helpMenu_ = other.helpMenu_;
    contactMenu_ = other.contactMenu_;
    return *this;
}

// Running loaders hold the shared state themselves, so they can still read this flag after the
// object is gone and must do so before they touch it.
MenuConfig::~MenuConfig() { loads_->alive = false; }

MenuConfig& MenuConfig::current() { return menuConfigValue.ref(); }

// The app bar has no built-in entries, so its default is an empty list. As with the other getters,
// the reference shows the stored list, which a finishing load may replace; do not keep iterators
// into it across a wait.
const MenuList& MenuConfig::homeAppBarActions() {
    if (!homeAppBarActions_) homeAppBarActions_.emplace();
    return *homeAppBarActions_;
}

const MenuGroupList& MenuConfig::sideMenu() {
    // The default is built on first use and then kept, so a later login or logout does not change
    // it until a load or an assignment does.
    if (!sideMenu_) sideMenu_ = defaultSideMenu();
    return *sideMenu_;
}

const MenuGroupList& MenuConfig::bottomBar() {
    if (!bottomBar_) bottomBar_ = defaultBottomBarMenu();
    return *bottomBar_;
}

const MenuGroupList& MenuConfig::accountMenu() {
    if (!accountMenu_) accountMenu_ = defaultAccountMenu();
    return *accountMenu_;
}

const MenuGroupList& MenuConfig::helpMenu() {
    if (!helpMenu_) helpMenu_ = defaultHelpMenuSections();
    return *helpMenu_;
}

const MenuList& MenuConfig::contactMenu() {
    if (!contactMenu_) contactMenu_ = defaultContactMenu();
    return *contactMenu_;
}

// A missing value, a decoded null and a decoding error all lead to the fallback, and only the
// error is logged. An empty array is a real answer: the menu is then empty, even for the contact
// list.
QCoro::Task<MenuList> MenuConfig::loadFlatList(std::string_view key, bool contactDefault,
                                               MenuConfigLimits limits) {
    core::Json entries = core::Json::array();
    const auto value = core::RemoteConfig::current().value(key);
    auto decoded = value ? decodeMenuList(*value) : core::Result<core::Json>(core::Json(nullptr));
    if (decoded && !decoded->is_null()) {
        entries = std::move(*decoded);
    } else {
        if (!decoded) {
            menuConfigLog.warning(QStringLiteral("%1: %2").arg(core::fromStd(std::string(key)),
                                                               decoded.error().message));
        }
        if (!contactDefault) co_return MenuList{};
        // Unlike the grouped fallbacks, these defaults go through parsing and link checks too, so
        // a default entry with a dead link is dropped.
        for (auto& entry : defaultContactMenu()) entries.push_back(std::move(entry));
    }
    auto validated = co_await parseAndValidate(std::move(entries), limits);
    co_return keptEntries(std::move(validated), true);
}

// The fallback is returned as it is, without link checks. It is used only when the value is
// missing or cannot be decoded; if filtering empties every group, the result is an empty menu.
QCoro::Task<MenuGroupList> MenuConfig::loadGroupedList(std::string_view key,
                                                       std::function<MenuGroupList()> fallback,
                                                       MenuConfigLimits limits) {
    const auto value = core::RemoteConfig::current().value(key);
    if (!value) co_return fallback();
    auto decoded = decodeMenuGroups(*value);
    if (!decoded) {
        menuConfigLog.warning(
            QStringLiteral("%1: %2").arg(core::fromStd(std::string(key)), decoded.error().message));
        co_return fallback();
    }
    MenuGroupList groups;
    for (auto& group : *decoded) {
        // Groups are handled one after another, while the link checks within a group are awaited
        // together.
        auto validated = co_await parseAndValidate(std::move(group), limits);
        MenuList kept = keptEntries(std::move(validated), false);
        if (!kept.empty()) groups.push_back(std::move(kept));
    }
    co_return groups;
}

QCoro::Task<> MenuConfig::load(MenuConfigLimits limits) {
    // Each list is replaced when its own loader ends; the loaders do not wait for each other.
    // A loader that ends after a newer load began, or after this object went, drops its list.
    const std::shared_ptr<Loads> loads = loads_;
    // If a first load takes 1 and a second takes 2, loaders of the first that end later see 2 and
    // drop their lists. Lists they had already stored stay until the second load replaces them.
    const quint64 mine = ++loads->latest;
    MenuConfig* self = this;
    // A coroutine lambda reads its captures from the lambda object, not from its own frame. Both
    // lambdas must therefore outlive their loaders, which the wait at the end of load ensures.
    auto replaceFlat = [loads, mine, self](std::string_view key, bool contact,
                                           std::optional<MenuList> MenuConfig::*slot,
                                           MenuConfigLimits limits) -> QCoro::Task<> {
        auto list = co_await loadFlatList(key, contact, limits);
        // `self` may dangle after the wait, so the alive flag has to be tested first. No wait may
        // be put between this test and the write.
        if (loads->alive && loads->latest == mine) self->*slot = std::move(list);
    };
    auto replaceGrouped = [loads, mine, self](std::string_view key,
                                              std::function<MenuGroupList()> fallback,
                                              std::optional<MenuGroupList> MenuConfig::*slot,
                                              MenuConfigLimits limits) -> QCoro::Task<> {
        auto groups = co_await loadGroupedList(key, std::move(fallback), limits);
        if (loads->alive && loads->latest == mine) self->*slot = std::move(groups);
    };
    std::vector<QCoro::Task<>> loaders;
    loaders.push_back(replaceFlat(kHomeAppBarKey, false, &MenuConfig::homeAppBarActions_, limits));
    loaders.push_back(
        replaceGrouped(kSideMenuKey, defaultSideMenu, &MenuConfig::sideMenu_, limits));
    loaders.push_back(
        replaceGrouped(kBottomBarKey, defaultBottomBarMenu, &MenuConfig::bottomBar_, limits));
    loaders.push_back(
        replaceGrouped(kAccountMenuKey, defaultAccountMenu, &MenuConfig::accountMenu_, limits));
    loaders.push_back(
        replaceGrouped(kHelpMenuKey, defaultHelpMenuSections, &MenuConfig::helpMenu_, limits));
    loaders.push_back(replaceFlat(kContactMenuKey, true, &MenuConfig::contactMenu_, limits));
    co_await core::whenAll(std::move(loaders));
}

// Returns without waiting for the lists; until a loader ends, the getters give the earlier list or
// the default.
void loadMenuGroups() { core::spawnGuarded(MenuConfig::current().load()); }

// Flattens the groups into one row. The order matters, because bottomBarIndexForLocation returns a
// position in this list.
std::vector<ui_kit::BottomBarItem> bottomBarItems(const QWidget* context) {
    const auto& translator = core::translatorOf(context);
    std::vector<ui_kit::BottomBarItem> items;
    for (const auto& group : MenuConfig::current().bottomBar()) {
        for (const auto& entry : group) {
            ui_kit::BottomBarItem item;
            item.route = core::jsonText(entry.value("route", core::Json("")));
            const QString title = core::jsonText(entry.value("title", core::Json("")));
            item.label = translator.translate(title);
            item.icon = iconOf(entry.value("icon", core::Json(nullptr)));
            const QString asset = core::jsonText(entry.value("asset", core::Json(nullptr)));
            if (!asset.isEmpty()) item.asset = ui_kit::cachedBrandAsset(asset);
            items.push_back(std::move(item));
        }
    }
    return items;
}

// Searches nested arrays to any depth. Only the letters a to z of the lower-cased route are
// compared, so "/top-sites" and "topSites2" both match, while "/topSites?x=1" becomes "topsitesx"
// and does not.
bool menuHasTopSites(const core::Json& menus) {
    if (menus.is_array()) {
        return std::any_of(menus.begin(), menus.end(),
                           [](const core::Json& item) { return menuHasTopSites(item); });
    }
    if (!menus.is_object()) return false;
    const auto route = menus.find("route");
    if (route == menus.end() || !route->is_string()) return false;
    QString letters;
    for (const QChar c : core::jsonText(*route).toLower()) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) letters.append(c);
    }
    return letters == QLatin1String("topsites");
}

bool menuHasTopSites(const MenuGroupList& menus) {
    return std::any_of(menus.begin(), menus.end(), [](const MenuList& group) {
        return std::any_of(group.begin(), group.end(),
                           [](const core::Json& entry) { return menuHasTopSites(entry); });
    });
}

// Gives the first matching item, or -1 when none fits, so callers must handle -1 before using it
// as an index.
int bottomBarIndexForLocation(const std::vector<ui_kit::BottomBarItem>& items,
                              const QString& location) {
    const QString path = pathOfLocation(location);
    for (int index = 0; index < static_cast<int>(items.size()); ++index) {
        const QString& route = items[static_cast<std::size_t>(index)].route;
        // Home answers to exactly two paths. A prefix test would not do, as "/" starts every
        // absolute path.
        if (route == QLatin1String("home")) {
            if (path == QLatin1String("/") || path == QLatin1String("/home")) return index;
            continue;
        }
        // The slash after the route keeps longer names apart: "/topSites/5" belongs to "topSites",
        // "/topSitesOld" does not.
        const QString own = QLatin1Char('/') + route;
        if (path == own || path.startsWith(own + QLatin1Char('/'))) return index;
    }
    return -1;
}

}  // namespace kestro::connection
