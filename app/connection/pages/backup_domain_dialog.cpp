/*
 * Wraps one page widget in a standard dialog and presents it on the root navigator, finishing once
 * that dialog has closed.
 */
#include "app/connection/pages/backup_domain_dialog.h"

#include "app/core/routing/app_router.h"
#include "app/ui_kit/pages/backup_domain_page.h"

namespace kestro::connection {

namespace {

ui_kit::AppDialogOptions backupDomainDialogOptions() {
    ui_kit::AppDialogOptions options;
    options.hideButton = true;
    options.showClose = true;
    options.customContent.push_back(new ui_kit::BackupDomainPage);
    return options;
}

}  // namespace

BackupDomainDialog::BackupDomainDialog(QWidget* parent)
    : ui_kit::AppDialog(backupDomainDialogOptions(), parent) {
    setObjectName(QStringLiteral("backupDomainDialog"));
}

QCoro::Task<> showBackupDomainDialog() {
    auto* router = core::AppRouter::current();
    // Without a current router there is no navigator to present on, so the task ends at once and
    // no dialog is created.
    if (!router) co_return;
    auto shown = ui_kit::DialogOverlay::present(router->rootNavigator(), new BackupDomainDialog);
    const auto closed = co_await shown;
    Q_UNUSED(closed);
}

}  // namespace kestro::connection
