#include "app/connection/menu_routes.h"

#include "app/connection/menu_list_decoding.h"
#include "app/core/config/translator.h"
#include "app/core/routing/route_names.h"

#include <QHash>

namespace kestro::connection {

namespace {

struct MenuRouteRow {
    QStringList routes;
    QString titleKey;  // empty: the route itself
    uint lightIcon;
    uint darkIcon;  // 0: the light one
};

const QHash<QString, MenuRouteRow>& menuRouteRows() {
    static const QHash<QString, MenuRouteRow> rows = [] {
        const MenuRouteRow table[] = {
            {{"nodes", "nodesRegular", "nodesVip"}, "menu_nodes", 0xE3AC, 0},
            {{"country"}, "menu_country", 0xE3AC, 0},
            {{"menu"}, "menu_menu", 0xE669, 0xE3DC},
            {{"account", "accountMenu"}, "menu_account", 0xE042, 0xE043},
            {{"home"}, "menu_home", 0xE318, 0},
            {{"helpMenu"}, "menu_help", 0xE620, 0},
            {{"deleteAccount"}, "menu_delete_account", 0xE1B9, 0},
            {{"accountManage"}, "menu_account_manage", 0xF085E, 0},
            {{"myPlans"}, "menu_my_plans", 0xE0A5, 0},
            {{"share"}, "menu_share", 0xE45C, 0xE593},
            {{"shareHistory"}, "menu_history", 0xEF7A, 0},
            {{"sharePoster"}, "menu_share_poster", 0xE593, 0},
            {{"agentPage"}, "menu_agent", 0xE11C, 0},
            {{"luckySpin"}, "menu_lucky_spin", 0xE143, 0},
            {{"refer"}, "refer_app_title", 0xE5C6, 0xE4A3},
            {{"contact"}, "menu_contact", 0xE4A9, 0xE621},
            {{"liveChat", "liveChatInApp"}, "online_support", 0xE4A9, 0xE621},
            {{"faq"}, "menu_faq", 0xF0B0, 0xF00CF},
            {{"checkIp"}, "menu_check_ip", 0xE67C, 0},
            {{"topSites"}, "menu_top_sites", 0xE08F, 0},
            {{"setting"}, "menu_settings", 0xE581, 0xE57F},
            {{"routingMode"}, "menu_routing_mode", 0xE080, 0},
            {{"languages"}, "menu_language", 0xE366, 0},
            {{"unbind"}, "menu_device_unbind", 0xF6A8, 0},
            {{"about"}, "menu_about", 0xE33D, 0xE33C},
            {{"notice"}, "notice_contact_title", 0xE450, 0},
            {{"toursReset"}, "tours_reset", 0xE670, 0},
            {{"repairNetwork"}, "repair_network", 0xE2F2, 0},
            {{"telegram"}, "contact_telegram", 0xF0586, 0},
            {{"telegramGroup"}, "contact_telegram_group", 0xF0586, 0},
            {{"website"}, "contact_website", 0xE6DD, 0},
            {{"backupDomain"}, "backup_domain", 0xF6DF, 0xE172},
            {{"featureRequest"}, "menu_feature_request", 0xE37B, 0},
            {{"bugReport"}, "menu_bug_report", 0xE115, 0},
            {{"login"}, "", 0xF88A, 0xEAAB},
            {{"logout"}, "", 0xF88B, 0xEAAC},
            {{"inAppMessage"}, "", 0xE3E0, 0},
        };
        QHash<QString, MenuRouteRow> byRoute;
        for (const auto& row : table) {
            for (const auto& route : row.routes) byRoute.insert(route, row);
        }
        return byRoute;
    }();
    return rows;
}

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
    if (row == menuRouteRows().constEnd() || row->titleKey.isEmpty()) return name;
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
        return theme == ui_kit::ThemeKind::Dark && row->darkIcon != 0 ? row->darkIcon
                                                                      : row->lightIcon;
    }
    return readMenuNumber(text);
}

std::optional<uint> menuRouteIcon(const QString& text) {
    return menuRouteIcon(text, ui_kit::currentTheme().kind());
}

QString contactLinkKey(const QString& route) {
    return contactLinkKeys().value(core::normalizeRouteName(route));
}

}  // namespace kestro::connection
