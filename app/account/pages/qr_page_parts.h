#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QWidget;

namespace kestro::account {

class QrCodeView;

// The pieces the QR sign-in screens share.

[[nodiscard]] QString qrText(const QString& key);
// A centred, word-wrapped label; `opacity` scales the colour's alpha, `maxWidth` 0: no limit.
QLabel* qrLabel(const QString& text, int size, QFont::Weight weight, const QColor& color,
                QWidget* parent, double opacity = 1.0, int maxWidth = 0);
// The theme's text colour: black in the light look, white in the dark one.
[[nodiscard]] QColor qrTextColor();
// A filled button of 160 by 50 points with a bold 16-point label.
QPushButton* qrActionButton(const QString& label, const QString& name, QWidget* parent);
// A progress indicator centred in a box `height` high.
QWidget* qrProgressBox(int height, QWidget* parent);

// A QR code on a white card, and over it, when the code has ended, a 224-point square that
// runs `onRefresh` when pressed.
struct QrCodeCard {
    QWidget* box = nullptr;
    QrCodeView* code = nullptr;
    QPushButton* cover = nullptr;
};
QrCodeCard qrCodeCard(std::function<void()> onRefresh, QWidget* parent);

// The view after a sign-in went through: icon, "qr_login_success", `detail`, and "completed",
// which runs `onDone`. `detail` may be changed later through the label the view names
// "qrSuccessDetail".
QWidget* qrSuccessView(const QString& detail, std::function<void()> onDone, QWidget* parent);

}  // namespace kestro::account
