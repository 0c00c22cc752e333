/*
 * Shows server HTML in a text view that has no scroll bars and sets its own height to fit the
 * content. The constructor builds the styles and loads the prepared HTML; the document then asks
 * loadResource() for its pictures, which decides by scheme. A network picture begins as a progress
 * ring, and settleImage() later swaps in the result and lays everything out again. Heights come
 * from heightForWidth(), which measures widths other than the current one on a copy of the
 * document. A clicked link goes to launchLink() instead of being opened by the view.
 */
#include "app/engagement/html_content.h"

#include "app/core/base/app_log.h"
#include "app/core/base/guarded_spawn.h"
#include "app/engagement/html_inline_image.h"
#include "app/engagement/html_prepass.h"
#include "app/engagement/html_sheet.h"
#include "app/engagement/link_opener.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/network_image_cache.h"

#include <QFontInfo>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace kestro::engagement {

namespace {

const core::Logger htmlContentLog("HtmlContent");
constexpr int kHtmlProgressSide = 24;
constexpr int kHtmlProgressStroke = 3;
constexpr double kHtmlIndeterminateShare = 0.25;
const QString kHtmlBundlePrefix = QStringLiteral("assets/");

// Only "asset:assets/..." names a picture of the app's own bundle.
QImage bundleImage(const QUrl& url) {
    // The ".." test looks at the whole path, so it stops climbing out of the assets folder but
    // also turns away a name such as "assets/a..b.png".
    const QString path = url.path();
    if (!path.startsWith(kHtmlBundlePrefix) || path.contains(QStringLiteral(".."))) return {};
    return QImage(ui_kit::assetResourcePath(path));
}

double basePixelsOf(const QWidget& widget) {
    // QFontInfo gives the pixel size really in use, also for a font set in points.
    const int pixels = QFontInfo(widget.font()).pixelSize();
    return pixels > 0 ? pixels : 16;
}

}  // namespace

QImage emptyHtmlImage() {
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

std::optional<double> downloadShare(qint64 received, qint64 total) {
    // Without a usable total there is no share: 50 of 200 gives 0.25, while a total of 0, or one
    // smaller than what has arrived, gives none.
    if (total <= 0 || total < received) return std::nullopt;
    return double(received) / double(total);
}

QImage htmlProgressImage(std::optional<double> share) {
    QImage image(kHtmlProgressSide, kHtmlProgressSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by a full stroke, because the pen draws half its width outside the ring and would be
    // cut off at the picture's edge.
    const QRectF ring = QRectF(image.rect())
                            .adjusted(kHtmlProgressStroke, kHtmlProgressStroke,
                                      -kHtmlProgressStroke, -kHtmlProgressStroke);
    painter.setPen(QPen(QColor(0, 0, 0, 40), kHtmlProgressStroke));
    painter.drawEllipse(ring);
    painter.setPen(QPen(ui_kit::currentTheme().accentColor(), kHtmlProgressStroke, Qt::SolidLine,
                        Qt::RoundCap));
    const double part = std::clamp(share.value_or(kHtmlIndeterminateShare), 0.0, 1.0);
    constexpr int kSixteenthsPerTurn = 360 * 16;
    // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. So 90 * 16
    // starts at the top and the minus sign runs clockwise; a share of 0.25 gives -1440, a quarter
    // turn.
    painter.drawArc(ring, 90 * 16, -int(std::lround(part * kSixteenthsPerTurn)));
    return image;
}

HtmlThemeColors HtmlContent::themeColors() {
    const auto& theme = ui_kit::currentTheme();
    const QColor body = theme.kind() == ui_kit::ThemeKind::Light ? QColor::fromRgba(0xFF000000)
                                                                 : QColor::fromRgba(0xFFFFFFFF);
    return HtmlThemeColors::from(body, theme.accentColor());
}

HtmlContent::HtmlContent(const QString& html, std::optional<ui_kit::HtmlStyleMap> overrides,
                         bool shrinkWrap, QWidget* parent)
    : QTextBrowser(parent),
      styles_(buildHtmlStyles(themeColors(), overrides)),
      shrinkWrap_(shrinkWrap) {
    setObjectName(QStringLiteral("htmlContent"));
    setFrameShape(QFrame::NoFrame);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(shrinkWrap_ ? QSizePolicy::Maximum : QSizePolicy::Expanding,
                  QSizePolicy::Preferred);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    document()->setDocumentMargin(0);
    if (const auto indent = listIndent(styles_)) document()->setIndentWidth(*indent);
    // The default style sheet must be in place before setHtml(), as Qt applies it while parsing
    // and leaves existing content as it is. applyHeadingSizes() follows because it corrects
    // formats that the parsing made.
    document()->setDefaultStyleSheet(htmlStyleSheetText(styles_, basePixelsOf(*this)));
    setHtml(prepareServerHtml(html, styles_));
    applyHeadingSizes();
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        // The link is a parameter, not a capture: the coroutine keeps parameters in its own frame,
        // which outlasts the lambda.
        core::spawnGuarded([](QString link) -> QCoro::Task<> {
            auto launch = launchLink(std::move(link));
            co_await launch;
        }(url.toString()));
    });
}

// The second document goes first: it asks this view for its pictures.
HtmlContent::~HtmlContent() { measuring_.reset(); }

QVariant HtmlContent::loadResource(int type, const QUrl& name) {
    // Every answer is a value: an empty one would let the document read local files itself.
    if (type != QTextDocument::ImageResource) {
        note(name, HtmlResourceSource::Refused);
        return QVariant(QString());
    }
    const QString scheme = name.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        note(name, HtmlResourceSource::Network);
        return networkImage(name);
    }
    if (scheme == QLatin1String("data") || scheme == QLatin1String("asset")) {
        // Decoded once: the document asks again whenever a copy of it is laid out.
        const QString key = name.toString(QUrl::FullyEncoded);
        if (const auto held = decoded_.constFind(key); held != decoded_.constEnd()) return *held;
        QImage image;
        if (scheme == QLatin1String("data")) {
            note(name, HtmlResourceSource::Inline);
            // Inline pictures share one pixel budget per view. A picture of 200 x 100 takes 20000
            // from what is left for the next; a failed decode measures 0 x 0 and costs nothing.
            image = decodeInlineImage(name, kHtmlMaxDocumentInlinePixels - inlinePixels_);
            inlinePixels_ += qint64(image.width()) * image.height();
        } else {
            note(name, HtmlResourceSource::Bundle);
            image = bundleImage(name);
        }
        const QVariant value = image.isNull() ? emptyHtmlImage() : image;
        // Failures are kept as well, as the empty picture, so a broken one is not decoded again.
        decoded_.insert(key, value);
        return value;
    }
    note(name, HtmlResourceSource::Refused);
    if (!name.isEmpty()) {
        htmlContentLog.debug(QStringLiteral("a picture of scheme \"%1\" not loaded").arg(scheme));
    }
    return emptyHtmlImage();
}

void HtmlContent::note(const QUrl& url, HtmlResourceSource source) {
    if (requests_.size() >= kHtmlMaxRecordedRequests) return;
    const QString key = url.toString(QUrl::FullyEncoded);
    if (noted_.contains(key)) return;
    noted_.insert(key);
    requests_.append({url, source});
}

QVariant HtmlContent::networkImage(const QUrl& url) {
    const QString key = url.toString();
    auto& cache = ui_kit::NetworkImageCache::current();
    if (auto held = cache.image(key)) return *held;
    // A settled picture is not loaded a second time, whether its load failed or the cache no
    // longer holds it.
    if (settled_.contains(key)) return emptyHtmlImage();
    startImage(url);
    return htmlProgressImage(std::nullopt);
}

void HtmlContent::startImage(const QUrl& url) {
    const QString key = url.toString();
    // One load at a time per picture: a repeated request must not connect the signals twice.
    if (loads_.value(key)) return;
    auto* load = ui_kit::NetworkImageCache::current().load(key);
    loads_.insert(key, load);
    connect(load, &ui_kit::NetworkImageLoad::progress, this,
            [this, url](qint64 received, qint64 total) { showProgress(url, received, total); });
    connect(load, &ui_kit::NetworkImageLoad::finished, this,
            [this, url, load](bool ok) { settleImage(url, ok ? load->image() : QImage()); });
}

void HtmlContent::showProgress(const QUrl& url, qint64 received, qint64 total) {
    // A late progress signal must not put the ring over a settled picture.
    if (settled_.contains(url.toString())) return;
    document()->addResource(QTextDocument::ImageResource, url,
                            htmlProgressImage(downloadShare(received, total)));
    // Repainting is enough here: the ring is 24 pixels square at any share, so the layout does not
    // change.
    viewport()->update();
}

void HtmlContent::settleImage(const QUrl& url, const QImage& image) {
    const QString key = url.toString();
    loads_.remove(key);
    // Marked before relayout(), whose new measuring copy may ask for this picture again and would
    // otherwise start another load after a failure.
    settled_.insert(key);
    document()->addResource(QTextDocument::ImageResource, url,
                            image.isNull() ? emptyHtmlImage() : image);
    relayout();
    emit imageSettled(url);
}

// The text document sizes headings by a size step of its own that beats the sheet's size;
// the step goes wherever the sheet gave a size.
void HtmlContent::applyHeadingSizes() {
    struct Range {
        int from;
        int length;
        QTextCharFormat format;
    };
    std::vector<Range> ranges;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0) continue;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (!format.hasProperty(QTextFormat::FontPixelSize) ||
                !format.hasProperty(QTextFormat::FontSizeAdjustment)) {
                continue;
            }
            format.clearProperty(QTextFormat::FontSizeAdjustment);
            ranges.push_back({fragment.position(), fragment.length(), format});
        }
    }
    // The edits wait until the walk is over, because setting formats can change the fragments the
    // iterator runs through.
    QTextCursor cursor(document());
    for (const auto& range : ranges) {
        cursor.setPosition(range.from);
        cursor.setPosition(range.from + range.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(range.format);
    }
}

void HtmlContent::relayout() {
    // addResource() swaps the picture without a new layout; this forces one, so that the new
    // picture's size counts.
    document()->markContentsDirty(0, document()->characterCount());
    // A settled picture changes what the second document would draw.
    measuring_.reset();
    measured_.reset();
    updateGeometry();
    const int height = heightForWidth(width());
    if (height != this->height()) setFixedHeight(height);
    viewport()->update();
}

int HtmlContent::heightForWidth(int width) const {
    // The view lays its own document out at the width of its viewport: that layout answers
    // for its own width, and a second document (made once, pictures taken from this view)
    // for any other, one width remembered.
    const int textWidth = width - (this->width() - viewport()->width());
    if (textWidth == int(std::lround(document()->textWidth()))) {
        // Rounded up, since without scroll bars a cut-off last line could not be reached: 100.2
        // becomes 101.
        return int(std::ceil(document()->size().height()));
    }
    // An edit raises the document's revision, and a copy made before it would measure the old
    // text.
    if (measuring_ && measuringRevision_ != document()->revision()) {
        measuring_.reset();
        measured_.reset();
    }
    if (measured_ && measured_->width == width) return measured_->height;
    if (!measuring_) {
        measuring_.reset(document()->clone(const_cast<HtmlContent*>(this)));
        measuringRevision_ = document()->revision();
    }
    measuring_->setTextWidth(width);
    const int height = int(std::ceil(measuring_->size().height()));
    measured_ = Measured{width, height};
    return height;
}

QSize HtmlContent::sizeHint() const {
    int width = std::max(100, this->width());
    if (shrinkWrap_) width = std::max(1, int(std::ceil(document()->idealWidth())));
    return {width, heightForWidth(width)};
}

// Zero lets a layout make the view narrower than its text; the height is held by setFixedHeight().
QSize HtmlContent::minimumSizeHint() const { return {0, 0}; }

void HtmlContent::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    const int height = heightForWidth(width());
    // setFixedHeight() resizes the view and so brings this event back; the comparison ends the
    // loop once the height fits.
    if (height != this->height()) setFixedHeight(height);
}

}  // namespace kestro::engagement
