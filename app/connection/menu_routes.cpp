/*
 * Answers what a menu entry shows for a route: its title key, its icon and, for contact routes,
 * the configuration key of its link. The lookups normalise the route name first and then search
 * one of two fixed tables, which are built on first use and not changed afterwards. A route
 * without a row falls back to its own normalised name as title, to a number read from the text as
 * icon, and to an empty link key.
 */
#include "app/connection/menu_routes.h"

#include "app/connection/menu_list_decoding.h"
#include "app/core/config/translator.h"
#include "app/core/routing/route_names.h"
#include "app/ui_kit/icon_codes.h"

#include <QHash>

namespace kestro::connection {

namespace {

namespace icons = ui_kit::icons;

// One row serves all the route names it lists. An empty titleKey and a zero darkIcon are markers
// for a fallback, so zero can't be used as a real dark icon.
struct MenuRouteRow {
    QStringList routes;
    QString titleKey;  // empty: the route itself
    uint lightIcon;
    uint darkIcon;  // 0: the light one
};

// Spreads the rows into a hash with one copy of the row for each route name, so "nodes" and
// "nodesVip" are found directly. Names must be written here in their normalised form, because the
// lookups search for the normalised name. The hash is static, so iterators taken from separate
// calls belong to the same container and may be compared.
const QHash<QString, MenuRouteRow>& menuRouteRows() {
    static const QHash<QString, MenuRouteRow> rows = [] {
        const MenuRouteRow table[] = {
            {{"nodes", "nodesRegular", "nodesVip"}, "menu_nodes", icons::kLocationPin, 0},
            {{"country"}, "menu_country", icons::kLocationPin, 0},
            {{"menu"}, "menu_menu", icons::kToc, icons::kMenu},
            {{"account", "accountMenu"}, "menu_account", icons::kAccountBox, icons::kAccountCircle},
            {{"home"}, "menu_home", icons::kHome, 0},
            {{"helpMenu"}, "menu_help", icons::kSupport, 0},
            {{"deleteAccount"}, "menu_delete_account", icons::kDelete, 0},
            {{"accountManage"}, "menu_account_manage", icons::kEditSquare, 0},
            {{"myPlans"}, "menu_my_plans", icons::kAssignment, 0},
            {{"share"}, "menu_share", icons::kOpenInNew, icons::kShare},
            {{"shareHistory"}, "menu_history", icons::kContactPageOutlined, 0},
            {{"sharePoster"}, "menu_share_poster", icons::kShare, 0},
            {{"agentPage"}, "menu_agent", icons::kBusinessCenter, 0},
            {{"luckySpin"}, "menu_lucky_spin", icons::kCasino, 0},
            {{"refer"}, "refer_app_title", icons::kSmartphone, icons::kPhoneAndroid},
            {{"contact"}, "menu_contact", icons::kPhoneInTalk, icons::kSupportAgent},
            {{"liveChat", "liveChatInApp"},
             "online_support",
             icons::kPhoneInTalk,
             icons::kSupportAgent},
            {{"faq"}, "menu_faq", icons::kForumOutlined, icons::kQuestionAnswerRounded},
            {{"checkIp"}, "menu_check_ip", icons::kTravelExplore, 0},
            {{"topSites"}, "menu_top_sites", icons::kApps, 0},
            {{"setting"}, "menu_settings", icons::kSettingsApplications, icons::kSettings},
            {{"routingMode"}, "menu_routing_mode", icons::kAltRoute, 0},
            {{"languages"}, "menu_language", icons::kLanguage, 0},
            {{"unbind"}, "menu_device_unbind", icons::kDevicesRounded, 0},
            {{"about"}, "menu_about", icons::kInfoOutline, icons::kInfo},
            {{"notice"}, "notice_contact_title", icons::kNotificationsActive, 0},
            {{"toursReset"}, "tours_reset", icons::kTouchApp, 0},
            {{"repairNetwork"}, "repair_network", icons::kHandyman, 0},
            {{"telegram"}, "contact_telegram", icons::kTelegram, 0},
            {{"telegramGroup"}, "contact_telegram_group", icons::kTelegram, 0},
            {{"website"}, "contact_website", icons::kWeb, 0},
            {{"backupDomain"}, "backup_domain", icons::kDownloadRounded, icons::kCloudDownload},
            {{"featureRequest"}, "menu_feature_request", icons::kLightbulb, 0},
            {{"bugReport"}, "menu_bug_report", icons::kBugReport, 0},
            {{"login"}, "", icons::kLoginRounded, icons::kLoginSharp},
            {{"logout"}, "", icons::kLogoutRounded, icons::kLogoutSharp},
            {{"inAppMessage"}, "", icons::kMessage, 0},
        };
        QHash<QString, MenuRouteRow> byRoute;
        for (const auto& row : table) {
            // insert replaces an existing key, so a route listed in two rows would take the later
            // one.
            for (const auto& route : row.routes) byRoute.insert(route, row);
        }
        return byRoute;
    }();
    return rows;
}

// "liveChatInApp" shares a title row with "liveChat" but has no key of its own here.
const QHash<QString, QString>& contactLinkKeys() {
    static const QHash<QString, QString> keys = {
        {"liveChat", "live_chat_link"},
        {"telegram", "contact_telegram"},
        {"telegramGroup", "contact_telegram_group"},
        {"website", "contact_website"},
        {"featureRequest", "feature_request_link"},
        {"bugReport", "bug_report_link"},
    };
    return keys;
}

}  // namespace

QString menuTitleKey(const QString& route) {
    const QString name = core::normalizeRouteName(route);
    const auto row = menuRouteRows().constFind(name);
    // Rows such as "login" exist for their icons only; their empty title key gives the route name,
    // as for an unknown route.
    if (row == menuRouteRows().constEnd() || row->titleKey.isEmpty()) return name;
    // The title of "refer" depends on the texts at hand: its key is used only if the current
    // language has a non-empty text for it, else another key stands in.
    if (name == QLatin1String("refer")) {
        const auto& texts = core::Translator::instance();
        const QString referTitle =
            texts.effectiveTexts().value(texts.language()).value(row->titleKey);
        return referTitle.isEmpty() ? QStringLiteral("computer_refer_mobile") : row->titleKey;
    }
    return row->titleKey;
}

std::optional<uint> menuRouteIcon(const QString& text, ui_kit::ThemeKind theme) {
    const auto row = menuRouteRows().constFind(core::normalizeRouteName(text));
    if (row != menuRouteRows().constEnd()) {
        // In the dark theme "menu" gives kMenu, while "home" has 0 there and gives kHome in both
        // themes.
        return theme == ui_kit::ThemeKind::Dark && row->darkIcon != 0 ? row->darkIcon
                                                                      : row->lightIcon;
    }
    // The number is read from the text as given, not from the normalised name: "0x41" gives 65,
    // and an unknown word gives none.
    return readMenuNumber(text);
}

// The theme is read at the time of the call, so an icon kept by the caller doesn't follow a later
// theme change.
std::optional<uint> menuRouteIcon(const QString& text) {
    return menuRouteIcon(text, ui_kit::currentTheme().kind());
}

QString contactLinkKey(const QString& route) {
    return contactLinkKeys().value(core::normalizeRouteName(route));
}

}  // namespace kestro::connection
