#include "app/core/startup/qr_wiring.h"

#include "app/account/pages/login_page.h"
#include "app/account/pages/login_qr_tab.h"
#include "app/account/pages/scan_qr_page.h"
#include "app/account/pages/show_qr_page.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/routing/route_table.h"
#include "app/core/startup/shared_models.h"
#include "app/platform/qr_scanner.h"

namespace kestro::core {

namespace {

account::LoginQrTab* qrTabOf(account::LoginPage& page) {
    return page.findChild<account::LoginQrTab*>();
}

}  // namespace

void installQrSignInHooks() {
    auto& hooks = account::loginQrHooks();
    hooks.buildQrTab = [](account::LoginPage& page) -> QWidget* {
        return new account::LoginQrTab(page);
    };
    hooks.startQrDisplay = [](account::LoginPage& page) {
        if (auto* tab = qrTabOf(page)) spawnGuarded(tab->startQrDisplay());
    };
    hooks.qrStateChanged = [](account::LoginPage& page) {
        if (auto* tab = qrTabOf(page)) tab->render();
    };
    registerRouteScreen(QStringLiteral("qrLoginDisplay"), [](const QVariantMap&) {
        return new account::ShowQrPage(sharedModels().user);
    });
    registerRouteScreen(QStringLiteral("qrLoginScanner"), [](const QVariantMap& arguments) {
        return new account::ScanQrPage(
            sharedModels().user, arguments,
            platform::createCameraQrScanner(account::ScanQrPage::scannerOptions()));
    });
}

}  // namespace kestro::core
