#pragma once

#include "app/ui_kit/dialog_overlay.h"

#include <QColor>
#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace kestro::core {
class Navigator;
}

namespace kestro::ui_kit {

struct ConfirmDialogOptions {
    QString title;
    std::vector<QWidget*> content;
    // Asked before the dialog closes with true; false keeps it open.
    std::function<bool()> confirmCheck;
    std::optional<QString> confirmLabel;  // default: "confirm"
    std::optional<QColor> confirmColor;
    std::optional<QString> cancelLabel;  // default: "cancel"
    bool showCancel = true;
};

// A yes-or-no question: the confirm button closes it with true, cancel with no result.
class ConfirmDialog : public QWidget {
    Q_OBJECT
public:
    explicit ConfirmDialog(ConfirmDialogOptions options, QWidget* parent = nullptr);

private:
    void onConfirm();

    ConfirmDialogOptions options_;
};

QCoro::Task<std::optional<bool>> showConfirmDialog(core::Navigator& navigator,
                                                   ConfirmDialogOptions options,
                                                   DialogPresentation presentation = {});

}  // namespace kestro::ui_kit
