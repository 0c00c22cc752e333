#pragma once

#include "app/ui_kit/app_dialog.h"

#include <QPointer>

#include <optional>

namespace kestro::ui_kit {

class LoadingGuard;

// The modal dialog `showLoading` puts over a page while its guard's work runs: a turning
// spinner (4 pt stroke, "loadingIndicator") on the dimmed page, the optional message
// below it, and a button only when a label was given. Neither a tap beside it nor the
// back action closes it; it closes itself once its guard is closed (or gone) and its
// route is the current one.
class LoadingDialog : public AppDialog {
    Q_OBJECT
public:
    LoadingDialog(LoadingGuard* guard, std::optional<QString> message,
                  std::optional<QString> buttonLabel, QWidget* parent = nullptr);
    // Stops watching the guard and, when the guard is not yet disposed, disposes it.
    ~LoadingDialog() override;

    // How it is presented: not dismissible by a tap beside it or by Escape.
    static constexpr DialogPresentation kPresentation{.barrierDismissible = false,
                                                      .backCloses = false};

    // Starts watching the guard; called once the dialog is on its route.
    void watchGuard();

private:
    QPointer<LoadingGuard> guard_;
    bool guardGone_ = false;
};

}  // namespace kestro::ui_kit
