#pragma once

#include "app/engagement/home_notice.h"
#include "app/ui_kit/app_dialog.h"

namespace kestro::engagement {

// The notice dialog: the main button follows the link when it opens, else dismisses; the
// corner cross only with a link; the not-show-again row.
class HomeNoticeDialog : public ui_kit::AppDialog {
    Q_OBJECT
public:
    HomeNoticeDialog(const HomeNotice& notice, HomeNoticeState* state, QWidget* parent = nullptr);

private:
    static ui_kit::AppDialogOptions optionsFor(const HomeNotice& notice, HomeNoticeState* state);
};

}  // namespace kestro::engagement
