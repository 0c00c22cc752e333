#pragma once

#include "app/core/base/hook.h"
#include "app/platform/tray_service.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestro::platform {
class WindowService;
}

namespace kestro::core {
class Translator;
}

namespace kestro::ui_kit {

// The connection facts the tray shows and the switch-off it needs; the composition root
// sets them from the connection subsystem. Until then the tunnel counts as off.
struct TrayConnection {
    std::function<bool()> connected =
        core::unsetHook("TrayConnection.connected", [] { return false; });
    std::function<int()> tunnelStatus =
        core::unsetHook("TrayConnection.tunnelStatus", [] { return 0; });
    std::function<bool()> internetChecksRunning =
        core::unsetHook("TrayConnection.internetChecksRunning", [] { return false; });
    // The remote internet test's failure action is "disconnect".
    std::function<bool()> failureActionDisconnects =
        core::unsetHook("TrayConnection.failureActionDisconnects", [] { return false; });
    // The "region" of the selected node, or empty.
    std::function<QString()> selectedRegion =
        core::unsetHook("TrayConnection.selectedRegion", [] { return QString(); });
    // The node list's name of a region or country code in the current language.
    std::function<std::optional<QString>(const QString& code)> regionName =
        core::unsetHook("TrayConnection.regionName",
                        [](const QString&) -> std::optional<QString> { return std::nullopt; });
    // "off", then the status polling.
    std::function<QCoro::Task<>()> disconnectVpn =
        core::unsetHook("TrayConnection.disconnectVpn", []() -> QCoro::Task<> { co_return; });

    // Every hook by name, for the wiring check.
    template <typename Visit>
    static constexpr void forEachHook(Visit&& visit) {
        visit("connected", &TrayConnection::connected);
        visit("tunnelStatus", &TrayConnection::tunnelStatus);
        visit("internetChecksRunning", &TrayConnection::internetChecksRunning);
        visit("failureActionDisconnects", &TrayConnection::failureActionDisconnects);
        visit("selectedRegion", &TrayConnection::selectedRegion);
        visit("regionName", &TrayConnection::regionName);
        visit("disconnectVpn", &TrayConnection::disconnectVpn);
    }
};
static_assert(core::listsEveryHook<TrayConnection>());

struct TrayLimits {  // tests pass shorter ones
    std::chrono::milliseconds quitWatchdog = std::chrono::seconds(30);
};

// The application's listener of the tray: icon, tooltip and menu in step with the
// connection and the language, and the orderly quit.
class TrayController : public QObject, public platform::TrayListener {
    Q_OBJECT
public:
    TrayController(std::unique_ptr<platform::TrayService> tray, platform::WindowService* window,
                   QObject* parent = nullptr);
    ~TrayController() override;

    QCoro::Task<> setUpTray();
    QCoro::Task<> buildTrayMenu();
    QCoro::Task<> updateTrayIcon();
    void refreshTrayMenu();
    QCoro::Task<> showMainWindow();
    QCoro::Task<> hideMainWindow();
    QCoro::Task<> quitApp();
    QCoro::Task<> setWindowTitle(const core::Translator& translator);
    void logTrayError(const QString& error);

    // The menu's status text and the tooltip for the current state.
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QString toolTipFor(const QString& status) const;

    void onTrayIconMouseDown() override;
    void onTrayIconMouseUp() override {}
    void onTrayIconRightMouseDown() override;
    void onTrayIconRightMouseUp() override {}
    void onTrayMenuItemClick(int id) override;

    [[nodiscard]] platform::TrayService& tray() { return *tray_; }
    // Start-up hands over the window of the view it shows.
    void setWindow(platform::WindowService* window) { window_ = window; }
    TrayConnection connection;
    TrayLimits limits;
    // Ends the process; tests record the call instead.
    std::function<void(int code)> exitProcess;

    struct Item {
        platform::TrayMenuItem item;
        std::function<QCoro::Task<>()> action;
    };
    [[nodiscard]] const Item& statusItem() const { return status_; }
    [[nodiscard]] const Item& showItem() const { return show_; }
    [[nodiscard]] const Item& hideItem() const { return hide_; }
    [[nodiscard]] const Item& quitItem() const { return quit_; }

private:
    Item makeItem(platform::TrayMenuItem::Kind kind, const QString& label, bool enabled,
                  std::function<QCoro::Task<>()> action);
    QCoro::Task<> setMenu(std::vector<const Item*> items);
    const Item* itemWithId(int id) const;

    std::unique_ptr<platform::TrayService> tray_;
    platform::WindowService* window_;
    Item status_;
    Item separator_;
    Item show_;
    Item hide_;
    Item quit_;
    std::vector<int> currentMenu_;
};

// The tray controller of this execution context; null before setUpTray.
[[nodiscard]] TrayController* trayController();
// Tests install a controller over fakes before start-up.
void installTrayController(std::shared_ptr<TrayController> controller);

// Start-up's tray step: the controller (over the real tray where there is one) with the
// connection facts it shows, its listener and start menu, and the hooks that refresh the
// menu and window title.
QCoro::Task<> setUpTray(platform::WindowService* window = nullptr,
                        TrayConnection connection = TrayConnection{});

}  // namespace kestro::ui_kit
