#include "app/ui_kit/loading_guard.h"

#include "app/core/routing/navigator.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/dialog_overlay.h"
#include "app/ui_kit/spinning_ring.h"

#include <QPointer>
#include <QTimer>

namespace kestro::ui_kit {

namespace {

constexpr int kRingSize = 40;
constexpr double kRingStroke = 4;

// Closes the loading dialog whenever its guard is closed and its route is on top: on the
// flag's change, after the first frame, and when a route above it goes away.
void watchGuard(DialogOverlay* overlay, LoadingGuard* guard) {
    QPointer<DialogOverlay> dialog(overlay);
    QPointer<LoadingGuard> watched(guard);
    auto check = [dialog, watched] {
        if (!dialog || !watched || watched->disposed() || !watched->closed()) return;
        core::Navigator* navigator = dialog->navigator();
        if (navigator && navigator->isCurrent(dialog->route())) dialog->close(std::nullopt);
    };
    QObject::connect(guard, &LoadingGuard::closedChanged, overlay, check);
    if (core::Navigator* navigator = overlay->navigator()) {
        QObject::connect(navigator, &core::Navigator::routePopped, overlay,
                         [check](core::Route*, core::Route*) { check(); });
    }
    QTimer::singleShot(0, overlay, check);
    QObject::connect(overlay, &QObject::destroyed, guard, [watched] {
        if (watched) watched->dispose();
    });
}

}  // namespace

void LoadingGuard::setClosed() {
    if (closed_ || disposed_) return;
    closed_ = true;
    emit closedChanged(true);
}

void LoadingGuard::dispose() {
    if (disposed_) return;
    disposed_ = true;
}

QCoro::Task<std::optional<bool>> showLoading(LoadingGuard& guard, core::Navigator& navigator,
                                             std::optional<QString> message,
                                             std::optional<QString> option) {
    if (guard.shown() || guard.disposed()) co_return std::nullopt;
    guard.markShown();
    QPointer<LoadingGuard> watched(&guard);

    SpinningRingOptions ring;
    ring.color = QColor::fromRgba(0xFFFFFFFF);
    ring.size = kRingSize;
    ring.strokeWidth = kRingStroke;
    ring.dashCount = 1;
    ring.spinning = true;
    AppDialogOptions options;
    options.icon = new SpinningRing(ring);
    options.icon->setObjectName(QStringLiteral("loadingIndicator"));
    options.iconIsProgress = true;
    options.message = message;
    options.buttonLabel = option;
    options.hideButton = !option;

    auto* dialog = new AppDialog(std::move(options));
    dialog->setObjectName(QStringLiteral("loadingDialog"));
    auto pending = DialogOverlay::present(navigator, dialog,
                                          {.barrierDismissible = false, .backCloses = false});
    // `present` has pushed the route by now; the dialog's overlay is its parent.
    watchGuard(DialogOverlay::of(dialog), &guard);
    const auto result = co_await pending;
    if (watched) watched->dispose();
    if (result && result->toBool()) co_return true;
    co_return std::nullopt;
}

void hideLoading(LoadingGuard& guard) {
    if (guard.disposed()) return;
    guard.setClosed();
    if (!guard.shown()) guard.dispose();
}

}  // namespace kestro::ui_kit
