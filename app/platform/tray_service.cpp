/*
 * Shows an icon with tooltip and menu in the system tray and passes clicks on to one listener, or
 * merely records the calls where the desktop has no tray. The coroutines await nothing, so their
 * work is done when the call returns. Clicks arrive through Qt signals and are dropped while no
 * listener is set.
 */
#include "app/platform/tray_service.h"

#include <QCursor>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace kestro::platform {

QCoro::Task<> FakeTrayService::setIcon(QString assetPath) {
    icon_ = std::move(assetPath);
    co_return;
}

QCoro::Task<> FakeTrayService::setContextMenu(std::vector<TrayMenuItem> items) {
    menu_ = std::move(items);
    ++menusSet_;
    co_return;
}

QCoro::Task<> FakeTrayService::setToolTip(QString text) {
    toolTip_ = std::move(text);
    co_return;
}

QCoro::Task<> FakeTrayService::popUpContextMenu() {
    ++popUps_;
    co_return;
}

QtTrayService::QtTrayService(QObject* parent)
    : QObject(parent), icon_(new QSystemTrayIcon(this)), menu_(std::make_unique<QMenu>()) {
    icon_->setContextMenu(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (!listener_) return;
                if (reason == QSystemTrayIcon::Trigger) {
                    // Qt reports a click as one activation, without press and release, so both
                    // calls follow each other.
                    listener_->onTrayIconMouseDown();
                    listener_->onTrayIconMouseUp();
                } else if (reason == QSystemTrayIcon::Context) {
                    listener_->onTrayIconRightMouseDown();
                    listener_->onTrayIconRightMouseUp();
                }
            });
}

// The menu is destroyed before QObject deletes the icon, so the icon leaves the tray first.
QtTrayService::~QtTrayService() { icon_->hide(); }

QCoro::Task<> QtTrayService::setIcon(QString assetPath) {
    // "assets/images/icon.png" is tried as the resource ":/assets/images/icon.png", then as a file
    // path.
    const QString resource = QStringLiteral(":/") + assetPath;
    icon_->setIcon(QIcon(QFile::exists(resource) ? resource : assetPath));
    icon_->show();
    co_return;
}

QCoro::Task<> QtTrayService::setContextMenu(std::vector<TrayMenuItem> items) {
    // Empties the same QMenu instead of replacing it, so the icon's pointer to it stays valid.
    menu_->clear();
    for (const auto& item : items) {
        if (item.kind == TrayMenuItem::Kind::Separator) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(item.label);
        action->setEnabled(item.enabled);
        // Copied for the handler, because `items` is gone by the time of a click.
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] {
            if (listener_) listener_->onTrayMenuItemClick(id);
        });
    }
    co_return;
}

QCoro::Task<> QtTrayService::setToolTip(QString text) {
    icon_->setToolTip(text);
    co_return;
}

QCoro::Task<> QtTrayService::popUpContextMenu() {
    menu_->popup(QCursor::pos());
    co_return;
}

std::unique_ptr<TrayService> makeTrayService() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) return std::make_unique<QtTrayService>();
    return std::make_unique<FakeTrayService>();
}

}  // namespace kestro::platform
