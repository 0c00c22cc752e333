/*
 * Draws the shareable poster as one widget and turns referral values into its content. Each new
 * content goes through one rebuild, which settles the background and logo first and then lays out
 * fresh children for the message, code and QR parts. Remote images come from the shared cache at
 * once or from a coroutine that answers later, and a late answer counts only while the card lives
 * and still wants that address. The source fields record how far each image has got.
 */
#include "app/membership/pages/poster_card.h"

#include "app/core/base/guarded_spawn.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/membership/poster_template.h"
#include "app/membership/referral_link.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/network_image_cache.h"
#include "app/ui_kit/pages/backup_domain_page.h"
#include "app/ui_kit/plain_text.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kestro::membership {

namespace {

constexpr int kPosterRadius = 16;
constexpr int kPosterMargin = 24;
constexpr int kPosterLogoHeight = 60;
constexpr int kPosterGap = 24;
constexpr int kPosterMessageMinHeight = 120;
constexpr int kPosterMessageSize = 18;
constexpr int kPosterSignatureSize = 14;
constexpr int kPosterSignatureGap = 4;
constexpr int kPosterNoCodeSpace = 80;
constexpr int kPosterQrGap = 20;
constexpr int kPosterNoQrSpace = 92;
constexpr int kPosterQrSide = 72;
constexpr int kPosterQrCaptionSize = 12;
constexpr int kPosterQrCaptionGap = 12;
constexpr int kPosterQrBoxRadius = 12;
constexpr int kPosterQrTextSize = 10;
constexpr int kPosterCodeRadius = 10;
constexpr double kPosterCodeBorder = 1.5;
constexpr double kPosterCodeFillOpacity = 0.75;
constexpr int kPosterCodeSize = 20;
constexpr int kPosterCodeSpacing = 4;
constexpr int kPosterCodeInnerRadius = 12;
constexpr QRgb kPosterCodeInnerColor = 0xFFEAE4CD;
constexpr QRgb kPosterWhite = 0xFFFFFFFF;
constexpr QRgb kPosterBlack = 0xFF000000;
constexpr int kPosterSubtitleAlpha = 179;
const QPointF kPosterShadowOffset(1, 1);
constexpr int kPosterShadowBlur = 4;

void posterShadow(QWidget* widget, const QColor& color) {
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setOffset(kPosterShadowOffset);
    shadow->setBlurRadius(kPosterShadowBlur);
    shadow->setColor(color);
    widget->setGraphicsEffect(shadow);
}

// The colour goes into both the palette and the style sheet, because a style sheet rule wins over
// the palette when the label paints.
QLabel* posterLabel(const QString& text, int pixelSize, const QColor& color, QWidget* parent,
                    const char* objectName, int weight = QFont::Normal) {
    auto* label = ui_kit::plainLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    label->setWordWrap(true);
    label->setFont(ui_kit::appFont(pixelSize, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setStyleSheet(
        QStringLiteral("background: transparent; color: %1;").arg(ui_kit::cssColor(color)));
    return label;
}

// A box that paints a rounded fill and an optional border behind its children.
class PosterBox : public QWidget {
public:
    PosterBox(QColor fill, std::optional<QColor> border, double borderWidth, int radius,
              QWidget* parent)
        : QWidget(parent),
          fill_(fill),
          border_(border),
          borderWidth_(borderWidth),
          radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The pen is centred on the outline, so the rectangle shrinks by half its width: a 1.5
        // border moves each side in by 0.75. Without this the outer half of the border would fall
        // outside the widget and be cut off.
        const double inset = border_ ? borderWidth_ / 2 : 0;
        const QRectF area = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        painter.setPen(border_ ? QPen(*border_, borderWidth_) : QPen(Qt::NoPen));
        painter.setBrush(fill_);
        painter.drawRoundedRect(area, radius_, radius_);
    }

private:
    QColor fill_;
    std::optional<QColor> border_;
    double borderWidth_;
    int radius_;
};

QPixmap posterAssetPixmap(const QString& assetPath) {
    return QPixmap(ui_kit::assetResourcePath(assetPath));
}

// Parameters are taken by value, as the coroutine needs its own copies across the wait. `then`
// gets no image both when the fetch fails and when it yields a null picture, and is not called
// once the owner is gone.
QCoro::Task<> posterFetchImage(QPointer<QObject> owner, QString url,
                               std::function<void(std::optional<QImage>)> then) {
    auto fetching = ui_kit::NetworkImageCache::current().fetch(url);
    auto fetched = co_await fetching;
    if (!owner) co_return;
    if (!fetched.ok() || fetched->isNull()) {
        then(std::nullopt);
        co_return;
    }
    then(*fetched);
}

QCoro::Task<> posterResolveLogo(QPointer<QObject> owner, std::function<void(QString)> then) {
    auto resolving = ui_kit::brandAssetOrAppIcon(kPosterLogoTemplate);
    const QString path = co_await resolving;
    if (!owner) co_return;
    then(path);
}

}  // namespace

// The logo label is made once and outlives the bodies. It must exist before `rebuild`, which fills
// it and moves it into the new body.
PosterCard::PosterCard(PosterContent content, QWidget* parent)
    : QWidget(parent), content_(std::move(content)) {
    setObjectName(QStringLiteral("posterCard"));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kPosterMargin, kPosterMargin, kPosterMargin, kPosterMargin);
    column_->setSpacing(0);
    logo_ = ui_kit::plainLabel(this);
    logo_->setObjectName(QStringLiteral("posterLogo"));
    logo_->setFixedHeight(kPosterLogoHeight);
    logo_->setAlignment(Qt::AlignCenter);
    logo_->setStyleSheet(QStringLiteral("background: transparent;"));
    rebuild();
}

void PosterCard::setContent(PosterContent content) {
    content_ = std::move(content);
    rebuild();
}

int PosterCard::heightForWidth(int width) const { return column_->totalHeightForWidth(width); }

// The height is worked out for the width the card has now, since wrapped labels need more lines in
// a narrow card; the layout's preferred width is used only while the card has none.
QSize PosterCard::sizeHint() const {
    const QSize hint = column_->totalSizeHint();
    return {hint.width(), heightForWidth(width() > 0 ? width() : hint.width())};
}

// Replaces the whole body instead of patching it, so pointers to earlier child widgets are dead
// after each call. An absent code or link leaves a fixed blank space.
void PosterCard::rebuild() {
    loadBackground();
    loadLogo();
    if (body_) {
        // The logo is a child of the old body and would be deleted with it, leaving `logo_`
        // dangling, so it moves to the card first.
        logo_->setParent(this);
        column_->removeWidget(body_);
        delete body_;
    }
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("posterBody"));
    body_->setStyleSheet(QStringLiteral("#posterBody { background: transparent; }"));
    auto* body = new QVBoxLayout(body_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    logo_->setParent(body_);
    body->addWidget(logo_);
    body->addSpacing(kPosterGap);
    body->addWidget(buildMessageBlock(body_));
    if (content_.code) {
        body->addSpacing(kPosterGap);
        body->addWidget(buildCodeBox(body_));
    } else {
        body->addSpacing(kPosterNoCodeSpace);
    }
    // Cleared before the row is built: `buildQrRow` only sets it, and a content without a link
    // must not keep the old answer.
    qrShownAsText_ = false;
    if (content_.qrLink) {
        body->addSpacing(kPosterQrGap);
        body->addWidget(buildQrRow(body_));
    } else {
        body->addSpacing(kPosterNoQrSpace);
    }
    // Changing a widget's parent hides it, so the logo has to be shown again.
    logo_->show();
    column_->addWidget(body_);
    updateGeometry();
    update();
}

// The stretches above and below centre the text in a block of at least 120 pixels. A longer
// message makes it taller, and with both texts empty the minimum height remains.
QWidget* PosterCard::buildMessageBlock(QWidget* parent) {
    const QColor text = posterTemplateColor(content_.kind, QStringLiteral("text_color"),
                                            QColor::fromRgba(kPosterWhite));
    const QColor shadow = posterTemplateColor(content_.kind, QStringLiteral("text_shadow_color"),
                                              QColor::fromRgba(kPosterBlack));
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("posterMessageBlock"));
    block->setMinimumHeight(kPosterMessageMinHeight);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    if (!content_.message.isEmpty()) {
        auto* message =
            posterLabel(content_.message, kPosterMessageSize, text, block, "posterMessage");
        message->setAlignment(Qt::AlignHCenter);
        posterShadow(message, shadow);
        column->addWidget(message);
    }
    if (!content_.signature.isEmpty()) {
        column->addSpacing(kPosterSignatureGap);
        auto* signature = posterLabel(QStringLiteral("— ") + content_.signature,
                                      kPosterSignatureSize, text, block, "posterSignature");
        signature->setAlignment(Qt::AlignRight);
        posterShadow(signature, shadow);
        column->addWidget(signature);
    }
    column->addStretch(1);
    return block;
}

// Needs `content_.code` to be set, which `rebuild` checks before the call. The inner box is
// centred, so it hugs the code instead of filling the row.
QWidget* PosterCard::buildCodeBox(QWidget* parent) {
    const auto& theme = ui_kit::currentTheme();
    QColor fill = posterBackdropColor(theme);
    fill.setAlphaF(kPosterCodeFillOpacity);
    const QColor accent = posterAccentColor(theme);
    auto* box = new PosterBox(fill, accent, kPosterCodeBorder, kPosterCodeRadius, parent);
    box->setObjectName(QStringLiteral("posterCodeBox"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(8);
    const QString labelText =
        core::Translator::instance().translateFirstOf(posterCodeLabelKeys(content_.kind));
    auto* label = posterLabel(labelText, kPosterQrCaptionSize + 2, accent, box, "posterCodeLabel");
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label);

    auto* inner = new PosterBox(QColor::fromRgba(kPosterCodeInnerColor), std::nullopt, 0,
                                kPosterCodeInnerRadius, box);
    auto* innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(16, 6, 16, 6);
    auto* code = posterLabel(*content_.code, kPosterCodeSize, QColor::fromRgba(kPosterBlack), inner,
                             "posterCode", QFont::Bold);
    // `font()` is read-only, so the letter spacing goes into a copy that is set back.
    QFont font = code->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, kPosterCodeSpacing);
    code->setFont(font);
    code->setAlignment(Qt::AlignCenter);
    innerColumn->addWidget(code);
    column->addWidget(inner, 0, Qt::AlignHCenter);
    return box;
}

// Needs `content_.qrLink` to be set, which `rebuild` checks. The caption takes the spare width;
// the box holding a code is 84 wide, 72 plus 6 on each side.
QWidget* PosterCard::buildQrRow(QWidget* parent) {
    const auto& theme = ui_kit::currentTheme();
    QColor subtitleDefault = posterAccentColor(theme);
    subtitleDefault.setAlpha(kPosterSubtitleAlpha);
    const QColor subtitle =
        posterTemplateColor(content_.kind, QStringLiteral("subtitle_color"), subtitleDefault);
    const QColor subtitleShadow = posterTemplateColor(
        content_.kind, QStringLiteral("subtitle_shadow_color"), QColor::fromRgba(kPosterBlack));

    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("posterQrRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(kPosterQrCaptionGap);
    const QString captionText = core::Translator::instance().translateFirstOf(
        posterQrCaptionKeys(content_.kind, content_.alternativeLabel));
    auto* caption =
        posterLabel(captionText, kPosterQrCaptionSize, subtitle, row, "posterQrCaption");
    posterShadow(caption, subtitleShadow);
    line->addWidget(caption, 1);

    auto* box =
        new PosterBox(QColor::fromRgba(kPosterWhite), std::nullopt, 0, kPosterQrBoxRadius, row);
    box->setObjectName(QStringLiteral("posterQrBox"));
    auto* boxColumn = new QVBoxLayout(box);
    const int inset = kPosterQrBoxRadius / 2;
    boxColumn->setContentsMargins(inset, inset, inset, inset);
    auto image = ui_kit::backupQrImage(*content_.qrLink, kPosterQrSide);
    // A link with more modules than the box has pixels would not read once squeezed in:
    // such a link is shown as text, like one no code can hold.
    if (image && (image->width() > kPosterQrSide || image->height() > kPosterQrSide)) image.reset();
    if (image) {
        auto* code = ui_kit::plainLabel(box);
        code->setObjectName(QStringLiteral("posterQrCode"));
        code->setFixedSize(kPosterQrSide, kPosterQrSide);
        // Fast scaling repeats whole pixels and keeps module edges hard, where smooth scaling
        // would blur them. The image is at most 72 pixels a side here, so it is never shrunk and
        // no module is lost.
        code->setPixmap(QPixmap::fromImage(image->scaled(
            kPosterQrSide, kPosterQrSide, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
        boxColumn->addWidget(code);
    } else {
        qrShownAsText_ = true;
        auto* text = posterLabel(*content_.qrLink, kPosterQrTextSize,
                                 QColor::fromRgba(kPosterBlack), box, "posterQrText");
        text->setFixedWidth(kPosterQrSide);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        boxColumn->addWidget(text);
    }
    line->addWidget(box, 0, Qt::AlignVCenter);
    return row;
}

void PosterCard::loadBackground() {
    const auto url = posterTemplateValue(content_.kind, QStringLiteral("bg_url"));
    // The bundled background follows the theme; a remote one stays until its address changes.
    const bool themeChanged = !builtInBackground_.isEmpty() &&
                              builtInBackground_ != posterBackgroundAsset(ui_kit::currentTheme());
    // `Loading` is also the starting value, so the first call never stops here, even with no
    // address, where both sides are empty. A call during a fetch goes on as well and asks the
    // cache again.
    if (url == backgroundUrl_ && backgroundSource_ != PosterImageSource::Loading && !themeChanged) {
        return;
    }
    backgroundUrl_ = url;
    if (!url) {
        useBuiltInBackground();
        return;
    }
    if (!ui_kit::isNetworkImageAddress(*url)) {
        // A present value always wins; one that cannot be loaded leaves the built-in image.
        useBuiltInBackground();
        return;
    }
    // Must be emptied before a remote picture is used, or the next theme change would look like
    // one that concerns the background.
    builtInBackground_.clear();
    if (auto cached = ui_kit::NetworkImageCache::current().memoryImage(*url)) {
        background_ = QPixmap::fromImage(*cached);
        backgroundSource_ = PosterImageSource::Remote;
        return;
    }
    background_ = QPixmap();
    backgroundSource_ = PosterImageSource::Loading;
    QPointer<PosterCard> self(this);
    core::spawnGuarded(posterFetchImage(this, *url, [self, url = *url](auto image) {
        // The address may have changed during the wait. If A is being fetched and the content
        // switches to B, A's late answer finds B in `backgroundUrl_` and is thrown away instead of
        // replacing B's picture.
        if (!self || self->backgroundUrl_ != url) return;
        if (!image) {
            self->useBuiltInBackground();
        } else {
            self->background_ = QPixmap::fromImage(*image);
            self->backgroundSource_ = PosterImageSource::Remote;
        }
        self->update();
    }));
}

// Remembers the asset name even if its picture cannot be loaded, because `loadBackground` compares
// it with the theme's to notice a change.
void PosterCard::useBuiltInBackground() {
    builtInBackground_ = posterBackgroundAsset(ui_kit::currentTheme());
    background_ = posterAssetPixmap(builtInBackground_);
    backgroundSource_ = background_.isNull() ? PosterImageSource::None : PosterImageSource::BuiltIn;
}

// Works like `loadBackground` but without a theme check. A missing address and one that is no
// network address both lead to the built-in logo.
void PosterCard::loadLogo() {
    const auto url = posterTemplateValue(content_.kind, QStringLiteral("logo_url"));
    if (url == logoUrl_ && logoSource_ != PosterImageSource::Loading) return;
    logoUrl_ = url;
    if (!url || !ui_kit::isNetworkImageAddress(*url)) {
        useBuiltInLogo();
        return;
    }
    if (auto cached = ui_kit::NetworkImageCache::current().memoryImage(*url)) {
        showLogo(QPixmap::fromImage(*cached), PosterImageSource::Remote);
        return;
    }
    showLogo(QPixmap(), PosterImageSource::Loading);
    QPointer<PosterCard> self(this);
    core::spawnGuarded(posterFetchImage(this, *url, [self, url = *url](auto image) {
        if (!self || self->logoUrl_ != url) return;
        if (!image) {
            self->useBuiltInLogo();
            return;
        }
        self->showLogo(QPixmap::fromImage(*image), PosterImageSource::Remote);
    }));
}

// The first call has no path yet, so it shows an empty logo and starts the lookup, whose callback
// comes back here. Later calls before the answer start no second lookup.
void PosterCard::useBuiltInLogo() {
    if (builtInLogoPath_) {
        const QPixmap logo = posterAssetPixmap(*builtInLogoPath_);
        showLogo(logo, logo.isNull() ? PosterImageSource::None : PosterImageSource::BuiltIn);
        return;
    }
    // An empty space of the logo's height while the path is being resolved.
    showLogo(QPixmap(), PosterImageSource::Loading);
    if (builtInLogoAsked_) return;
    builtInLogoAsked_ = true;
    QPointer<PosterCard> self(this);
    core::spawnGuarded(posterResolveLogo(this, [self](QString path) {
        if (!self) return;
        self->builtInLogoPath_ = path;
        // The path can arrive after the content has moved on to a remote logo. One that is shown
        // or still being fetched is left alone; if that fetch fails later, it calls
        // `useBuiltInLogo` and finds the path ready. `Loading` alone does not prove a fetch, since
        // waiting for this path sets it too, so the cache is asked.
        const bool remoteShown = self->logoSource_ == PosterImageSource::Remote;
        const bool remoteLoading = self->logoUrl_ &&
                                   ui_kit::isNetworkImageAddress(*self->logoUrl_) &&
                                   self->logoSource_ == PosterImageSource::Loading &&
                                   ui_kit::NetworkImageCache::current().isLoading(*self->logoUrl_);
        if (!remoteShown && !remoteLoading) self->useBuiltInLogo();
    }));
}

// The label gets a copy 60 pixels high with its proportions kept, so 300 by 120 becomes 150 by 60.
// A null picture empties the label, whose fixed height still holds the space.
void PosterCard::showLogo(const QPixmap& logo, PosterImageSource source) {
    logoSource_ = source;
    logoPixmap_ = logo;
    if (logo.isNull()) {
        logo_->clear();
        return;
    }
    logo_->setPixmap(logo.scaledToHeight(kPosterLogoHeight, Qt::SmoothTransformation));
}

void PosterCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kPosterRadius, kPosterRadius);
    painter.setClipPath(shape);
    // Painted under the picture too, so the card has a ground while one is loading, missing or
    // partly transparent.
    painter.fillPath(shape, posterBackdropColor(ui_kit::currentTheme()));
    if (background_.isNull()) return;
    // Cropped to cover: scaled until both sides fill the card, centred.
    const QSize covered = background_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    // A 200 by 200 picture on a 300 by 500 card grows to 500 by 500 and starts at x = -100, y = 0,
    // so 100 pixels are cut off on each side.
    const QRect target(QPoint((width() - covered.width()) / 2, (height() - covered.height()) / 2),
                       covered);
    painter.drawPixmap(target, background_);
}

// A given link, even an empty one, is taken as it is; otherwise the link is derived from the code.
// Only when no link was given and both the code and the derived link are empty does the configured
// `share_poster_link` fill the QR row. Code and QR link stay unset when empty, so the card leaves
// blank space in their place.
PosterContent referralPosterContent(const QString& code, const std::optional<QString>& link,
                                    const QString& message, const QString& signature) {
    const QString resolvedLink = link ? *link : referralLink(code);
    QString qrLink = resolvedLink;
    if (code.isEmpty() && resolvedLink.isEmpty() && !link) {
        qrLink = core::RemoteConfig::current().value("share_poster_link").value_or(QString());
    }
    PosterContent content;
    content.kind = kSharePosterKind;
    content.message =
        message.isEmpty()
            ? core::Translator::instance().translate(QStringLiteral("share_poster_msg"))
            : message;
    content.signature = signature;
    if (!code.isEmpty()) content.code = code;
    if (!qrLink.isEmpty()) content.qrLink = qrLink;
    // Judged by the resolved link, not by what the QR row holds, so a poster using the configured
    // link still gets the alternative caption.
    content.alternativeLabel = resolvedLink.isEmpty();
    return content;
}

ReferralPosterCard::ReferralPosterCard(const QString& code, const std::optional<QString>& link,
                                       const QString& message, const QString& signature,
                                       QWidget* parent)
    : PosterCard(referralPosterContent(code, link, message, signature), parent) {}

void ReferralPosterCard::setInputs(const QString& code, const std::optional<QString>& link,
                                   const QString& message, const QString& signature) {
    setContent(referralPosterContent(code, link, message, signature));
}

}  // namespace kestro::membership
