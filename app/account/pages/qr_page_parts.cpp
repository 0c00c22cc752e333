/*
 * Provides the building blocks that QR screens share: translated text, themed labels and buttons,
 * a spinner box, the code card with its refresh cover, and a success view. The functions keep no
 * state; each returns widgets parented to what the caller passes, and the caller then drives them,
 * for instance by setting the code or showing the cover. Colours are read from the theme when a
 * widget is built and written into its style sheet.
 */
#include "app/account/pages/qr_page_parts.h"

#include "app/account/widgets/qr_code_view.h"
#include "app/core/config/translator.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/circular_spinner.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestro::account {

namespace {

constexpr int kQrCardSide = 200;
constexpr int kQrCoverSide = 224;
constexpr int kQrCoverIconSize = 56;
// Centres the code on the card: (224 - 200) / 2 leaves a margin of 12 on each side.
constexpr int kQrCardPadding = (kQrCoverSide - kQrCardSide) / 2;
constexpr int kQrCardRadius = 16;
constexpr double kQrCoverOpacity = 0.85;
constexpr int kQrButtonWidth = 160;
constexpr int kQrButtonHeight = 50;
constexpr int kQrButtonLabelSize = 16;
constexpr int kQrSpinnerSize = 40;
constexpr int kQrSuccessIconSize = 90;
constexpr int kQrSuccessTitleSize = 22;
constexpr int kQrSuccessDetailSize = 15;
constexpr double kQrSecondaryOpacity = 0.7;
constexpr uint kQrRefreshIcon = ui_kit::icons::kRefresh;
constexpr uint kQrSuccessIcon = ui_kit::icons::kCheckCircle;
const QColor kQrCoverIconGrey(0x75, 0x75, 0x75);  // grey, shade 600

// Multiplies the alpha instead of replacing it, so a colour that is already translucent stays so:
// 0.5 with opacity 0.7 gives 0.35.
QString qrColorText(QColor color, double opacity) {
    color.setAlphaF(color.alphaF() * opacity);
    return color.name(QColor::HexArgb);
}

}  // namespace

QString qrText(const QString& key) { return core::Translator::instance().translate(key); }

QColor qrTextColor() { return ui_kit::currentTheme().isDark() ? Qt::white : Qt::black; }

QLabel* qrLabel(const QString& text, int size, QFont::Weight weight, const QColor& color,
                QWidget* parent, double opacity, int maxWidth) {
    auto* label = ui_kit::plainLabel(text, parent);
    label->setFont(ui_kit::appFont(size, weight));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(qrColorText(color, opacity)));
    // Zero or a negative width means no limit.
    if (maxWidth > 0) label->setMaximumWidth(maxWidth);
    return label;
}

QPushButton* qrActionButton(const QString& label, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setObjectName(name);
    button->setFixedSize(kQrButtonWidth, kQrButtonHeight);
    button->setFont(ui_kit::appFont(kQrButtonLabelSize, QFont::Bold));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                       " border-radius: 8px; } QPushButton:focus { border: 2px solid white; }")
            .arg(ui_kit::currentTheme().accentColor().name(QColor::HexArgb)));
    return button;
}

QWidget* qrProgressBox(int height, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setFixedHeight(height);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(
        new ui_kit::CircularSpinner(kQrSpinnerSize, 4, ui_kit::currentTheme().accentColor(), box),
        0, Qt::AlignCenter);
    return box;
}

// The parts are placed by hand, without a layout, inside a box of fixed size. The box owns the
// code view and the cover through their parents, so the pointers returned are valid only as long
// as it lives.
QrCodeCard qrCodeCard(std::function<void()> onRefresh, QWidget* parent) {
    QrCodeCard card;
    card.box = new QWidget(parent);
    card.box->setFixedSize(kQrCoverSide, kQrCoverSide);
    auto* white = new QWidget(card.box);
    white->setObjectName(QStringLiteral("qrCard"));
    white->setGeometry(0, 0, kQrCoverSide, kQrCoverSide);
    // The id selector limits the white background and the rounding to this widget; a bare rule
    // would also reach its children.
    white->setStyleSheet(
        QStringLiteral("#qrCard { background: white; border-radius: %1px; }").arg(kQrCardRadius));
    card.code = new QrCodeView(kQrCardSide, white);
    card.code->move(kQrCardPadding, kQrCardPadding);
    // Created after the white card and with the same parent, so it stacks above it and takes the
    // clicks when visible.
    card.cover = new QPushButton(card.box);
    card.cover->setObjectName(QStringLiteral("qrExpiredCover"));
    card.cover->setGeometry(0, 0, kQrCoverSide, kQrCoverSide);
    card.cover->setFocusPolicy(Qt::StrongFocus);
    card.cover->setCursor(Qt::PointingHandCursor);
    card.cover->setFont(ui_kit::MaterialIcons::font(kQrCoverIconSize));
    // If the icon font has no such glyph the cover has no text, but it still works and keeps its
    // accessible name.
    card.cover->setText(ui_kit::MaterialIcons::glyph(kQrRefreshIcon).value_or(QString()));
    card.cover->setAccessibleName(qrText(QStringLiteral("qr_expired_refresh")));
    card.cover->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                       " border-radius: %3px; } QPushButton:focus { border: 1.7px solid %4; }")
            .arg(qrColorText(Qt::white, kQrCoverOpacity), kQrCoverIconGrey.name(),
                 QString::number(kQrCardRadius),
                 ui_kit::currentTheme().accentColor().name(QColor::HexArgb)));
    // Starts hidden; whoever holds the card shows it once the code has expired.
    card.cover->hide();
    // The connection lasts as long as the cover, which may outlive what the callback refers to, so
    // the callback has to guard its own captures.
    QObject::connect(card.cover, &QPushButton::clicked, card.cover,
                     [onRefresh = std::move(onRefresh)] {
                         // Calling an empty std::function would throw, so a missing callback makes
                         // the click do nothing.
                         if (onRefresh) onRefresh();
                     });
    return card;
}

QWidget* qrSuccessView(const QString& detail, std::function<void()> onDone, QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("qrSuccessView"));
    auto* column = new QVBoxLayout(view);
    column->setSpacing(12);
    // With one part of stretch above and two below, the content sits above the middle: of 300
    // spare pixels about 100 go on top and 200 underneath.
    column->addStretch(1);
    column->addWidget(ui_kit::MaterialIcons::label(kQrSuccessIcon, kQrSuccessIconSize,
                                                   ui_kit::currentTheme().accentColor(), view),
                      0, Qt::AlignCenter);
    column->addWidget(qrLabel(qrText(QStringLiteral("qr_login_success")), kQrSuccessTitleSize,
                              QFont::Bold, qrTextColor(), view));
    auto* detailLabel = qrLabel(detail, kQrSuccessDetailSize, QFont::Normal, qrTextColor(), view,
                                kQrSecondaryOpacity);
    detailLabel->setObjectName(QStringLiteral("qrSuccessDetail"));
    column->addWidget(detailLabel);
    auto* done = qrActionButton(qrText(QStringLiteral("completed")),
                                QStringLiteral("qrCompletedButton"), view);
    // Only reports the click; the view does not close itself, so leaving the screen is up to
    // onDone.
    QObject::connect(done, &QPushButton::clicked, view, [onDone = std::move(onDone)] {
        if (onDone) onDone();
    });
    column->addWidget(done, 0, Qt::AlignCenter);
    column->addStretch(2);
    return view;
}

}  // namespace kestro::account
