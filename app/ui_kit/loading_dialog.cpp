#include "app/ui_kit/loading_dialog.h"

#include "app/core/routing/navigator.h"
#include "app/ui_kit/circular_spinner.h"
#include "app/ui_kit/dialog_overlay.h"
#include "app/ui_kit/loading_guard.h"

#include <QTimer>

namespace kestro::ui_kit {

namespace {

constexpr int kLoadingSpinnerSize = 40;
constexpr double kLoadingSpinnerStroke = 4;
constexpr QRgb kLoadingSpinnerColor = 0xFFFFFFFF;

AppDialogOptions loadingDialogOptions(std::optional<QString> message,
                                      std::optional<QString> buttonLabel) {
    AppDialogOptions options;
    options.icon = new CircularSpinner(kLoadingSpinnerSize, kLoadingSpinnerStroke,
                                       QColor::fromRgba(kLoadingSpinnerColor));
    options.icon->setObjectName(QStringLiteral("loadingIndicator"));
    options.iconIsProgress = true;
    options.message = std::move(message);
    options.hideButton = !buttonLabel;
    options.buttonLabel = std::move(buttonLabel);
    return options;
}

}  // namespace

LoadingDialog::LoadingDialog(LoadingGuard* guard, std::optional<QString> message,
                             std::optional<QString> buttonLabel, QWidget* parent)
    : AppDialog(loadingDialogOptions(std::move(message), std::move(buttonLabel)), parent),
      guard_(guard) {
    setObjectName(QStringLiteral("loadingDialog"));
}

LoadingDialog::~LoadingDialog() {
    // The work can no longer close a dialog that is gone: its flag stops notifying.
    if (guard_ && !guard_->disposed()) guard_->dispose();
}

void LoadingDialog::watchGuard() {
    DialogOverlay* overlay = DialogOverlay::of(this);
    if (!overlay) return;
    QPointer<DialogOverlay> dialog(overlay);
    QPointer<LoadingDialog> self(this);
    // Closes whenever the work has ended and the dialog's route is on top: on the flag's
    // change, after the first frame, and when a route above it goes away. A guard that is
    // gone can no longer end its work, so that counts as ended.
    auto check = [dialog, self] {
        if (!dialog || !self) return;
        const bool ended = self->guardGone_ || !self->guard_ || self->guard_->closed();
        if (!ended || (self->guard_ && self->guard_->disposed())) return;
        core::Navigator* navigator = dialog->navigator();
        if (navigator && navigator->isCurrent(dialog->route())) dialog->close(std::nullopt);
    };
    if (guard_) {
        connect(guard_, &LoadingGuard::closedChanged, this, check);
        connect(guard_, &QObject::destroyed, this, [self, check] {
            if (self) self->guardGone_ = true;
            check();
        });
    } else {
        guardGone_ = true;
    }
    if (core::Navigator* navigator = overlay->navigator()) {
        connect(navigator, &core::Navigator::routePopped, this,
                [check](core::Route*, core::Route*) { check(); });
    }
    QTimer::singleShot(0, this, check);
}

}  // namespace kestro::ui_kit
