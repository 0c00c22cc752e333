#pragma once

#include "app/core/routing/navigator.h"

#include <QCoroTask>
#include <QPointer>
#include <QRegion>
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
// dialog in it. A dialog that places its own card (the painted box a tap beside which is a
// tap outside) marks that card and gets the whole window; any other dialog is its own card
// and stands centred at its preferred size, or along the bottom edge when marked a sheet.
class DialogOverlay : public QWidget {
    Q_OBJECT
public:
    DialogOverlay(QWidget* dialog, DialogPresentation presentation);

    // Marks `card` as the box its dialog shows; taps beside every marked box are outside.
    static void markCard(QWidget* card);
    // Marks `dialog` as a sheet: full width along the bottom edge, as tall as it asks for up to
    // three quarters of the window.
    static void markSheet(QWidget* dialog);
    // The area of the window the dialog's cards cover, in the overlay's coordinates.
    [[nodiscard]] QRegion cardArea() const;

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
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The cards marked inside the dialog; empty when the dialog is its own card.
    [[nodiscard]] QList<QWidget*> markedCards() const;
    void place();

    QWidget* dialog_;
    DialogPresentation presentation_;
    QPointer<core::Navigator> navigator_;
    QPointer<core::Route> route_;
};

}  // namespace kestro::ui_kit
