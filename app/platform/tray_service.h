#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QSystemTrayIcon;
class QMenu;

namespace kestro::platform {

struct TrayMenuItem {
    enum class Kind { Normal, Separator };
    int id = 0;
    Kind kind = Kind::Normal;
    QString label;
    bool enabled = true;
};

// What the tray reports to its listener.
class TrayListener {
public:
    virtual ~TrayListener() = default;
    virtual void onTrayIconMouseDown() = 0;
    virtual void onTrayIconMouseUp() = 0;
    virtual void onTrayIconRightMouseDown() = 0;
    virtual void onTrayIconRightMouseUp() = 0;
    virtual void onTrayMenuItemClick(int id) = 0;
};

// The tray plug-in: icon, tooltip and context menu, and its one listener.
class TrayService {
public:
    virtual ~TrayService() = default;
    // Hands out the identifier of a new menu item.
    virtual int newItemId() = 0;
    // `assetPath` such as "assets/images/icon.png".
    virtual QCoro::Task<> setIcon(QString assetPath) = 0;
    virtual QCoro::Task<> setContextMenu(std::vector<TrayMenuItem> items) = 0;
    virtual QCoro::Task<> setToolTip(QString text) = 0;
    virtual QCoro::Task<> popUpContextMenu() = 0;
    virtual void setListener(TrayListener* listener) = 0;
    [[nodiscard]] virtual bool hasListener() const = 0;
};

// Keeps what it was given; stands in where the desktop has no tray (offscreen, tests).
class FakeTrayService : public TrayService {
public:
    int newItemId() override { return ++lastId_; }
    QCoro::Task<> setIcon(QString assetPath) override;
    QCoro::Task<> setContextMenu(std::vector<TrayMenuItem> items) override;
    QCoro::Task<> setToolTip(QString text) override;
    QCoro::Task<> popUpContextMenu() override;
    void setListener(TrayListener* listener) override { listener_ = listener; }
    [[nodiscard]] bool hasListener() const override { return listener_ != nullptr; }

    [[nodiscard]] TrayListener* listener() const { return listener_; }
    [[nodiscard]] const QString& icon() const { return icon_; }
    [[nodiscard]] const std::vector<TrayMenuItem>& menu() const { return menu_; }
    [[nodiscard]] const QString& toolTip() const { return toolTip_; }
    [[nodiscard]] int popUps() const { return popUps_; }
    [[nodiscard]] int menusSet() const { return menusSet_; }

private:
    int lastId_ = 0;
    TrayListener* listener_ = nullptr;
    QString icon_;
    std::vector<TrayMenuItem> menu_;
    QString toolTip_;
    int popUps_ = 0;
    int menusSet_ = 0;
};

// Over QSystemTrayIcon: a left click reports mouse down and up, the context request a
// right mouse down and up; the menu is a QMenu rebuilt from the items.
class QtTrayService : public QObject, public TrayService {
    Q_OBJECT
public:
    explicit QtTrayService(QObject* parent = nullptr);
    ~QtTrayService() override;
    int newItemId() override { return ++lastId_; }
    QCoro::Task<> setIcon(QString assetPath) override;
    QCoro::Task<> setContextMenu(std::vector<TrayMenuItem> items) override;
    QCoro::Task<> setToolTip(QString text) override;
    QCoro::Task<> popUpContextMenu() override;
    void setListener(TrayListener* listener) override { listener_ = listener; }
    [[nodiscard]] bool hasListener() const override { return listener_ != nullptr; }

private:
    int lastId_ = 0;
    TrayListener* listener_ = nullptr;
    QSystemTrayIcon* icon_;
    std::unique_ptr<QMenu> menu_;
};

// The real tray where the desktop has one, else the fake.
[[nodiscard]] std::unique_ptr<TrayService> makeTrayService();

}  // namespace kestro::platform
