/*
 * Decides once, in the constructor, whether the link fits as a QR code, and sets up a single label
 * as image or text accordingly. showsCode() reports that decision afterwards.
 */
#include "app/membership/pages/link_qr_code.h"

#include "app/ui_kit/app_style.h"
#include "app/ui_kit/pages/backup_domain_page.h"
#include "app/ui_kit/plain_text.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace kestro::membership {

namespace {
constexpr int kLinkQrTextSize = 16;
constexpr int kLinkQrInset = 6;
}  // namespace

LinkQrCode::LinkQrCode(const QString& link, int side, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("linkQrCode"));
    // The selector names this object, so the white background is not inherited by the label
    // inside.
    setStyleSheet(QStringLiteral("#linkQrCode { background: #FFFFFF; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kLinkQrInset, kLinkQrInset, kLinkQrInset, kLinkQrInset);
    auto* view = ui_kit::plainLabel(this);
    // The inset counts on both sides: a side of 200 leaves 188 pixels for the code.
    const int codeSide = side - 2 * kLinkQrInset;
    auto image = ui_kit::backupQrImage(link, codeSide);
    // More modules than pixels would not read once squeezed in: the link shows as text.
    if (image && (image->width() > codeSide || image->height() > codeSide)) image.reset();
    if (image) {
        view->setObjectName(QStringLiteral("linkQrImage"));
        // The image is at most codeSide here, so this only enlarges; the default fast scaling
        // keeps the module edges hard.
        view->setPixmap(QPixmap::fromImage(image->scaled(codeSide, codeSide)));
        view->setAccessibleName(link);
        showsCode_ = true;
        setFixedSize(side, side);
    } else {
        view->setObjectName(QStringLiteral("linkQrText"));
        view->setTextFormat(Qt::PlainText);
        view->setWordWrap(true);
        view->setText(link);
        ui_kit::TextStyle{kLinkQrTextSize, QFont::Bold, QColor(Qt::black)}.applyTo(view);
        // Only the width is capped, so a long wrapped link can grow downwards.
        setMaximumWidth(side);
    }
    view->setAlignment(Qt::AlignCenter);
    column->addWidget(view);
}

}  // namespace kestro::membership
