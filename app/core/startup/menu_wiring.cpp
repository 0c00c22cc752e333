#include "app/core/startup/menu_wiring.h"

#include "app/account/account_hooks.h"
#include "app/connection/menu_actions.h"
#include "app/connection/menu_config.h"
#include "app/connection/pages/backup_domain_dialog.h"
#include "app/connection/pages/navigation_shell.h"
#include "app/connection/vpn_controller.h"
#include "app/core/routing/route_hooks.h"
#include "app/core/routing/route_table.h"
#include "app/core/startup/shared_models.h"
#include "app/engagement/link_opener.h"
#include "app/ui_kit/pages/account_menu.h"
#include "app/ui_kit/pages/country_page.h"
#include "app/ui_kit/pages/language_page.h"
#include "app/ui_kit/pages/settings_page.h"
#include "app/ui_kit/pages/side_menu.h"

namespace kestro::core {

void installMenuHooks() {
    account::accountHooks().loadMenuGroups = [] { connection::loadMenuGroups(); };
    connection::menuConfigHooks().canOpenLink = [](QString link) {
        return engagement::canOpenLink(std::move(link));
    };
    auto& routes = routeHooks();
    routes.menuItemRoute = [](const QString& name) -> std::optional<QString> {
        const Json entry = connection::parseMenuItem(Json{{"route", toStd(name)}});
        const auto route = entry.find("route");
        if (route == entry.end() || !route->is_string()) return std::nullopt;
        return fromStd(route->get<std::string>());
    };
    routes.showNotice = [] { return connection::showNoticesDialog(); };
    routes.toursReset = [] { return connection::confirmToursReset(); };
    routes.backupDomain = [] { return connection::showBackupDomainDialog(); };
    routes.wrapShell = [](QWidget* shellNavigatorHost) -> QWidget* {
        return new connection::NavigationShell(shellNavigatorHost);
    };
    registerRouteScreen(QStringLiteral("menu"), [](const QVariantMap&) {
        return new ui_kit::SideMenu(sharedModels().user);
    });
    registerRouteScreen(QStringLiteral("accountMenu"), [](const QVariantMap&) {
        return new ui_kit::AccountMenu(sharedModels().user);
    });
    registerRouteScreen(QStringLiteral("setting"), [](const QVariantMap&) {
        return new ui_kit::SettingsPage(connection::vpnController());
    });
    registerRouteScreen(QStringLiteral("languages"),
                        [](const QVariantMap&) { return new ui_kit::LanguagePage; });
    registerRouteScreen(QStringLiteral("country"), [](const QVariantMap&) {
        return new ui_kit::CountryPage(connection::vpnController());
    });
}

}  // namespace kestro::core
