/*
 * Ties one piece of work to its loading dialog through a guard whose flags go from false to true
 * and never back. showLoading opens the dialog and waits for its result; hideLoading closes the
 * guard, whose signal lets the dialog go.
 */
#include "app/ui_kit/loading_guard.h"

#include "app/core/routing/navigator.h"
#include "app/ui_kit/dialog_overlay.h"
#include "app/ui_kit/loading_dialog.h"

#include <QPointer>

namespace kestro::ui_kit {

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
    // The guard may be destroyed during the wait, so afterwards it is reached only through this
    // pointer.
    QPointer<LoadingGuard> watched(&guard);

    auto* dialog = new LoadingDialog(&guard, std::move(message), std::move(option));
    auto pending = DialogOverlay::present(navigator, dialog, LoadingDialog::kPresentation);
    // `present` has pushed the route by now; the dialog's overlay is its parent.
    dialog->watchGuard();
    const auto result = co_await pending;
    if (watched) watched->dispose();
    if (result && result->toBool()) co_return true;
    co_return std::nullopt;
}

void hideLoading(LoadingGuard& guard) {
    if (guard.disposed()) return;
    guard.setClosed();
    // With no dialog to dispose the guard, it happens here, and a later showLoading returns at
    // once.
    if (!guard.shown()) guard.dispose();
}

}  // namespace kestro::ui_kit
