/*
 * Stacks the navigator host over a bottom menu bar and answers each router location change by
 * replacing the whole bar, which is left out under a dark theme.
 */
#include "app/connection/pages/navigation_shell.h"

#include "app/connection/menu_config.h"
#include "app/core/routing/app_router.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/bottom_menu_bar.h"

#include <QVBoxLayout>

namespace kestro::connection {

NavigationShell::NavigationShell(QWidget* shellNavigatorHost, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("navigationShellView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(shellNavigatorHost, 1);
    if (auto* router = core::AppRouter::current()) {
        connect(router, &core::AppRouter::locationChanged, this,
                &NavigationShell::onLocationChanged);
    }
    rebuildBar();
}

void NavigationShell::onLocationChanged(const QString& location) {
    const int index = bottomBarIndexForLocation(bottomBarItems(this), location);
    // With no match (-1) the former index stays, so a location outside the menu leaves the last
    // item selected.
    if (index != -1) selectedIndex_ = index;
    rebuildBar();
}

void NavigationShell::rebuildBar() {
    if (bar_) {
        layout()->removeWidget(bar_);
        // Deletion waits for the event loop, so the old bar can finish a signal it is in; hiding
        // it keeps it from showing until then.
        bar_->hide();
        bar_->deleteLater();
        bar_.clear();
    }
    if (ui_kit::currentTheme().isDark()) return;
    bar_ = new ui_kit::BottomMenuBar(bottomBarItems(this), selectedIndex_, this);
    layout()->addWidget(bar_);
}

}  // namespace kestro::connection
