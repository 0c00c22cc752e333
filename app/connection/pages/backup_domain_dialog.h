#pragma once

#include "app/ui_kit/app_dialog.h"

#include <QCoroTask>

namespace kestro::connection {

// Route "backupDomain": a standard dialog holding the backup-domain card and its save button.
class BackupDomainDialog : public ui_kit::AppDialog {
    Q_OBJECT
public:
    explicit BackupDomainDialog(QWidget* parent = nullptr);
};

// Shows `BackupDomainDialog` on the root navigator and waits until it is closed.
QCoro::Task<> showBackupDomainDialog();

}  // namespace kestro::connection
