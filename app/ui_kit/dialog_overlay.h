#pragma once

#include "app/core/routing/navigator.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>

namespace kestro::ui_kit {

// The title size of the kit's message and confirmation dialogs.
inline constexpr int kDialogTitleSize = 26;
// Their margins inside the window and the size of their button labels.
inline constexpr int kDialogInsetX = 40;
inline constexpr int kDialogInsetY = 24;
inline constexpr int kDialogButtonLabelSize = 20;

struct DialogPresentation {
    bool barrierDismissible = true;  // a tap beside the dialog closes it with no result
    bool backCloses = true;          // Escape closes it with no result
};

// A dialog's route on the root navigator: a dimming barrier over the page below with the
// dialog centred in it.
class DialogOverlay : public QWidget {
    Q_OBJECT
public:
    DialogOverlay(QWidget* dialog, DialogPresentation presentation);

    // Pushes `dialog` on `navigator` and waits until it closes; none when closed without a
    // result, also when the navigator goes away first.
    static QCoro::Task<std::optional<QVariant>> present(core::Navigator& navigator, QWidget* dialog,
                                                        DialogPresentation presentation = {});
    // Closes the dialog holding `inside` with `result`.
    static void closeFrom(QWidget* inside, std::optional<QVariant> result);
    // The overlay holding `inside`, or null.
    static DialogOverlay* of(QWidget* inside);

    void close(std::optional<QVariant> result);
    [[nodiscard]] core::Route* route() const { return route_; }
    [[nodiscard]] core::Navigator* navigator() const { return navigator_; }
    [[nodiscard]] QWidget* dialog() const { return dialog_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* dialog_;
    DialogPresentation presentation_;
    QPointer<core::Navigator> navigator_;
    QPointer<core::Route> route_;
};

}  // namespace kestro::ui_kit
