#pragma once

#include "app/ui_kit/app_dialog.h"

#include <QCoroTask>

namespace kestro::core {
class PreferenceStore;
}

namespace kestro::connection {

// Removes the shown-counts of the popups (every preference ending in "PopupCount") and
// then the record of tours already shown.
QCoro::Task<> resetTours(core::PreferenceStore& store);

// Route "toursReset": asks first; on yes resets the tours, goes home and logs "tours_reset".
QCoro::Task<> confirmToursReset();

// Route "notice": the remote home notice text, or "no_notice" without one.
class NoticesDialog : public ui_kit::AppDialog {
    Q_OBJECT
public:
    explicit NoticesDialog(QWidget* parent = nullptr);

    [[nodiscard]] static ui_kit::AppDialogOptions noticesOptions();
};

// Shows `NoticesDialog` on the root navigator and waits until it is closed.
QCoro::Task<> showNoticesDialog();

}  // namespace kestro::connection
