#pragma once

#include "app/ui_kit/app_dialog.h"

#include <functional>

namespace kestro::engagement {

// Offers to switch the parental lock on: the main button closes it with true, the corner
// cross with no result. Offered from a category it carries the "not_show_again" box, whose
// changes go to `onDontShowAgain`.
class ParentalLockOfferDialog : public ui_kit::AppDialog {
    Q_OBJECT
public:
    ParentalLockOfferDialog(bool fromCategory, std::function<void(bool)> onDontShowAgain,
                            QWidget* parent = nullptr);

    [[nodiscard]] static ui_kit::AppDialogOptions optionsFor(
        bool fromCategory, std::function<void(bool)> onDontShowAgain);
};

}  // namespace kestro::engagement
