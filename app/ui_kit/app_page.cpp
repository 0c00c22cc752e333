/*
 * Frames a full page: an optional bar on top, the body stretched below it and a painted
 * background. The constructor places the bar before the body, so the body lands under it. Each
 * show event evaluates the host markers and the back arrow again and starts watching the scroll
 * areas in the body; their scroll values reach setScrolled, which fades the line under the bar. A
 * press on the page or its body takes the focus from a control inside the page. With a hidden or
 * custom bar the markers, arrow and line stay null, so they are tested before use.
 */
#include "app/ui_kit/app_page.h"

#include "app/core/config/translator.h"
#include "app/core/routing/page_presence.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/kit_environment.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/picture_format.h"
#include "app/ui_kit/plain_text.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kestro::ui_kit {

namespace {

constexpr int kBarHeight = 50;
constexpr int kPageTitleSize = 20;
constexpr int kBrandIconHeight = 33;

// The brand icon at the bar's height, scaled once per picture: every page shows it.
QPixmap barBrandIcon(const QString& assetPath) {
    // A picture that cannot be read is stored too, as a null pixmap, so it is not tried again for
    // the next page.
    static QHash<QString, QPixmap> scaled;
    if (const auto it = scaled.constFind(assetPath); it != scaled.constEnd()) return *it;
    // Scaled as an image before it becomes a pixmap: only the small one is converted.
    QImageReader reader(assetResourcePath(assetPath));
    nameBundledPictureFormat(reader, assetPath);
    QImage image = reader.read();
    if (!image.isNull()) image = image.scaledToHeight(kBrandIconHeight, Qt::SmoothTransformation);
    const QPixmap pixmap = QPixmap::fromImage(image);
    scaled.insert(assetPath, pixmap);
    return pixmap;
}

constexpr uint kNoInternetIcon = icons::kSignalWifiStatusbarConnectedNoInternet4;
constexpr uint kScienceIcon = icons::kScience;
constexpr uint kBackIcon = icons::kArrowBack;
constexpr QRgb kRetryRed = 0xFFF44336;
constexpr int kMarkerIconSize = 24;
constexpr int kLineFadeMs = 200;
const QColor kLineShown = [] {
    QColor color = QColor::fromRgba(0xFF9E9E9E);
    color.setAlphaF(0.5);
    return color;
}();

// The icon is the button's text, drawn in the icon font, so the style sheet's text colour tints
// it. A code point without a glyph gives an empty button.
QToolButton* iconButton(uint codepoint, const QColor& color, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setFont(MaterialIcons::font(kMarkerIconSize));
    button->setText(MaterialIcons::glyph(codepoint).value_or(QString()));
    button->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: transparent;"
                                         " border: none; }")
                              .arg(color.name(QColor::HexArgb)));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// HexArgb writes #AARRGGBB, so the alpha reaches the style sheet; the fade between transparent and
// half-opaque grey depends on it.
void setLineColor(QFrame* line, const QColor& color) {
    line->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(color.name(QColor::HexArgb)));
}

}  // namespace

AppPage::AppPage(QWidget* body, AppPageOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), column_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("appPage"));
    setAttribute(Qt::WA_StyledBackground, false);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    if (!options_.hideBar) {
        bar_ = options_.customBar ? options_.customBar : buildBar();
        bar_->setParent(this);
        column_->addWidget(bar_);
    }
    if (body) setBody(body);
}

// The first body stays: a later call, like a null one, changes nothing, and the widget passed then
// keeps its parent.
void AppPage::setBody(QWidget* body) {
    if (body_ || !body) return;
    body_ = body;
    if (body_->parentWidget() != this) body_->setParent(this);
    body_->setAutoFillBackground(false);
    column_->addWidget(body_, 1);
}

QWidget* AppPage::buildBar() {
    const AppTheme& theme = currentTheme();
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("pageBar"));
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QWidget(bar);
    toolbar->setFixedHeight(options_.toolbarHeight.value_or(kBarHeight));
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(8, 0, 8, 0);
    // A leading widget takes the arrow's place even with showBack set; back_ then stays null and
    // showEvent leaves it alone.
    if (options_.leading) {
        row->addWidget(options_.leading);
    } else if (options_.showBack) {
        auto* back =
            iconButton(kBackIcon, theme.accentColor(), QStringLiteral("backButton"), toolbar);
        // The arrow is a font glyph: the button is named by its translated word.
        const QString backName = core::Translator::instance().translate(QStringLiteral("back"));
        back->setToolTip(backName);
        back->setAccessibleName(backName);
        connect(back, &QToolButton::clicked, this, &AppPage::requestBack);
        row->addWidget(back);
        back_ = back;
    }

    // The title view wins over the title text, and the brand icon stands in only when neither is
    // given. An empty titleText still counts as given and yields an empty label.
    QWidget* title = options_.titleView;
    if (!title && options_.titleText) {
        auto* label = ui_kit::plainLabel(*options_.titleText, toolbar);
        TextStyle{kPageTitleSize, QFont::Bold, theme.accentColor()}.applyTo(label);
        title = label;
    }
    if (!title) {
        auto* icon = ui_kit::plainLabel(toolbar);
        const QPixmap pixmap = barBrandIcon(cachedBrandAsset(kBrandIcon));
        if (!pixmap.isNull()) icon->setPixmap(pixmap);
        icon->setFixedHeight(kBrandIconHeight);
        title = icon;
    }
    title->setObjectName(title->objectName().isEmpty() ? QStringLiteral("pageTitle")
                                                       : title->objectName());
    row->addWidget(title);
    row->addStretch(1);

    retryMarker_ = iconButton(kNoInternetIcon, QColor::fromRgba(kRetryRed),
                              QStringLiteral("retryHostMarker"), toolbar);
    connect(static_cast<QToolButton*>(retryMarker_), &QToolButton::clicked, this,
            [] { kitEnvironment().reloadAppState(false); });
    row->addWidget(retryMarker_);
    testHostMarker_ =
        iconButton(kScienceIcon, theme.accentColor(), QStringLiteral("test_hub_sign"), toolbar);
    connect(static_cast<QToolButton*>(testHostMarker_), &QToolButton::clicked, this,
            [] { kitEnvironment().reloadAppState(true); });
    row->addWidget(testHostMarker_);
    for (QWidget* action : options_.actions) row->addWidget(action);
    column->addWidget(toolbar);

    bottomLine_ = new QFrame(bar);
    bottomLine_->setObjectName(QStringLiteral("scrollLine"));
    bottomLine_->setFixedHeight(1);
    // The line starts transparent but takes its one pixel of height from the start, so the body
    // does not shift when it appears.
    setLineColor(bottomLine_, QColor::fromRgba(0x00000000));
    column->addWidget(bottomLine_);
    // The animation interpolates each colour channel including alpha: halfway to the shown grey,
    // the alpha is about 0.25. Every step rewrites the line's style sheet.
    lineFade_ = new QVariantAnimation(this);
    lineFade_->setDuration(kLineFadeMs);
    connect(lineFade_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setLineColor(bottomLine_, value.value<QColor>()); });

    refreshMarkers();
    return bar;
}

void AppPage::requestBack() {
    // A handler of backRequested may delete the page, so the guarded pointer is tested before any
    // member is read. The override flag is read after the signal, so a handler can still set it.
    QPointer<AppPage> self(this);
    emit backRequested();
    if (self && !backOverridden_) core::closeEnclosingPage(this);
}

void AppPage::refreshMarkers() {
    if (!retryMarker_) return;
    const KitEnvironment& env = kitEnvironment();
    // The retry marker needs a chosen host that is not valid; with no host chosen it stays hidden.
    // The other marker is decided separately, so both can show at once.
    retryMarker_->setVisible(!env.validHost() && !env.chosenHost().isEmpty());
    testHostMarker_->setVisible(!env.chosenHostListed());
}

void AppPage::watchScrolling(QAbstractScrollArea* area) {
    QScrollBar* bar = area->verticalScrollBar();
    // showEvent hands in the same areas on each show; without this test every show would add
    // another connection. Entries of destroyed bars turn null and match nothing.
    for (const auto& known : watched_) {
        if (known == bar) return;
    }
    watched_.emplace_back(bar);
    connect(bar, &QScrollBar::valueChanged, this, [this](int value) { setScrolled(value > 0); });
}

void AppPage::setScrolled(bool scrolled) {
    if (scrolled == scrolled_) return;
    scrolled_ = scrolled;
    if (lineFade_) {
        lineFade_->stop();
        lineFade_->setStartValue(scrolled ? QColor::fromRgba(0x00000000) : kLineShown);
        lineFade_->setEndValue(scrolled ? kLineShown : QColor::fromRgba(0x00000000));
        lineFade_->start();
    }
    emit scrolledChanged(scrolled);
}

// Looking for scroll areas on each show picks up those added to the body since the last one. A
// page with an overridden Back keeps its arrow even as the first page.
void AppPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshMarkers();
    // As the toolkit's automatic control: no arrow on the first page of a navigator, which
    // Back could not leave.
    if (back_ && !backOverridden_) back_->setVisible(!core::enclosingPageStandsFirst(this));
    if (!body_) return;
    for (auto* area : body_->findChildren<QAbstractScrollArea*>()) watchScrolling(area);
    // findChildren returns descendants only, so a body that is itself a scroll area is added here.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(body_)) watchScrolling(area);
    // Taps that land on plain parts of the body clear the focus too.
    body_->installEventFilter(this);
}

// Only watches: the press goes on to the body afterwards. Installing the filter again on a later
// show does not double it, since Qt keeps one entry per filter object.
bool AppPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == body_ && event->type() == QEvent::MouseButtonPress) {
        if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
            focused->clearFocus();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Plain widgets ignore mouse presses, so a press on an empty part of the bar travels up to the
// page and ends here.
void AppPage::mousePressEvent(QMouseEvent* event) {
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
        focused->clearFocus();
    }
    QWidget::mousePressEvent(event);
}

void AppPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppTheme& theme = currentTheme();
    if (options_.backgroundColor) {
        painter.fillRect(rect(), *options_.backgroundColor);
        return;
    }
    if (const auto image = theme.pageBackgroundImage()) {
        const QPixmap pixmap(assetResourcePath(*image));
        if (!pixmap.isNull()) {
            // Cover: scaled to fill, centred, cut at the edges.
            const QPixmap scaled =
                pixmap.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            // The offsets are zero or negative: on a 400 × 800 page a square picture is scaled to
            // 800 × 800 and drawn at x = -200, losing 200 pixels on each side.
            painter.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2,
                               scaled);
            return;
        }
    }
    painter.fillRect(rect(), theme.surfaceColor());
}

}  // namespace kestro::ui_kit
