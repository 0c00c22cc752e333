/*
 * Wraps a site tile so that it can be dragged, and packs the site as JSON into mime data that a
 * drop target reads back with siteFromDragData(). An event filter on the tile's widgets tells
 * three things apart: a short press passes through as a tap, a long press turns on the store's
 * edit mode, and movement past the drag distance starts a drag. The drag also turns the edit mode
 * on while it runs, and a drag that no target accepts turns it off again.
 */
#include "app/engagement/draggable_site_tile.h"

#include "app/engagement/bookmark_store.h"
#include "app/engagement/site_icon.h"
#include "app/platform/drag_loop.h"
#include "app/ui_kit/network_image_cache.h"

#include <QApplication>
#include <QDrag>
#include <QGraphicsOpacityEffect>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace kestro::engagement {

namespace {

constexpr double kDraggedTileOpacity = 0.4;
constexpr int kDragCardRadius = 8;
constexpr int kDragCardPadding = 10;
constexpr int kDragCardShadow = 4;
constexpr int kDragCardLogoSide = 24;
constexpr int kDragCardLogoGap = 6;
constexpr int kDragCardTitleSize = 12;
constexpr auto kTileLongPress = std::chrono::milliseconds(500);

// Mouse events go to the innermost widget under the pointer, so the children need the filter as
// well as the tile. Children added after this call are not watched.
void watchTileTree(QWidget* widget, QObject* watcher) {
    widget->installEventFilter(watcher);
    for (auto* child : widget->findChildren<QWidget*>()) child->installEventFilter(watcher);
}

}  // namespace

// The caller owns the result until it hands it on; startDrag() gives it to the QDrag, which takes
// ownership.
QMimeData* siteDragData(const QString& title, const QString& link, const QString& logo) {
    auto* data = new QMimeData;
    const core::Json site{
        {"title", core::toStd(title)}, {"link", core::toStd(link)}, {"logo", core::toStd(logo)}};
    data->setData(kSiteDragMimeType, core::dumpJson(site).toUtf8());
    return data;
}

// Gives nullopt for null data, another format, text that does not parse and JSON that is not an
// object. The fields are not checked, so a reader has to cope with missing ones.
std::optional<core::Json> siteFromDragData(const QMimeData* data) {
    if (!data || !data->hasFormat(kSiteDragMimeType)) return std::nullopt;
    auto site = core::parseJson(data->data(kSiteDragMimeType));
    if (!site || !site->is_object()) return std::nullopt;
    return std::move(*site);
}

DraggableSiteTile::DraggableSiteTile(BookmarkStore* store, QString title, QString link,
                                     QString logo, QWidget* tile, QWidget* parent)
    : QWidget(parent),
      store_(store),
      title_(std::move(title)),
      link_(std::move(link)),
      logo_(std::move(logo)),
      tile_(tile) {
    setObjectName(QStringLiteral("draggableSiteTile"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tile_->setParent(this);
    layout->addWidget(tile_);
    // A tile that is not draggable gets neither timer nor filter. eventFilter() uses longPress_
    // without a check, so the filter may be installed only after the timer exists.
    if (!isDraggable()) return;
    longPress_ = new QTimer(this);
    longPress_->setSingleShot(true);
    longPress_->setInterval(kTileLongPress);
    connect(longPress_, &QTimer::timeout, this, [this] {
        longPressFired_ = true;
        startDragMode();
    });
    watchTileTree(tile_, this);
}

void DraggableSiteTile::startDragMode() {
    if (store_) store_->setBookmarkEditMode(true);
}

// After an accepted drop the mode is left to the target, which can end it as it adds the site.
void DraggableSiteTile::finishDrag(bool accepted) {
    if (!accepted && store_) store_->setBookmarkEditMode(false);
}

bool DraggableSiteTile::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                pressed_ = true;
                longPressFired_ = false;
                dragged_ = false;
                pressPoint_ = mouse->globalPosition().toPoint();
                longPress_->start();
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The distance is the sum of both axes: with a drag distance of 10, a move of 6 across
            // and 4 down is enough.
            if (pressed_ && (mouse->buttons() & Qt::LeftButton) &&
                (mouse->globalPosition().toPoint() - pressPoint_).manhattanLength() >=
                    QApplication::startDragDistance()) {
                // The state is settled before startDrag(), which returns only when the drag is
                // over. The tile may be destroyed by then, so nothing after that call may touch a
                // member.
                pressed_ = false;
                longPress_->stop();
                dragged_ = true;
                startDrag();
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            pressed_ = false;
            longPress_->stop();
            // The press that turned edit mode on, or that started a drag, is not also a tap
            // on the tile.
            const bool longPressed = std::exchange(longPressFired_, false);
            const bool dragged = std::exchange(dragged_, false);
            if (longPressed || dragged) return true;
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

QPixmap DraggableSiteTile::dragFeedback() const {
    QFont font = this->font();
    font.setPixelSize(kDragCardTitleSize);
    const QFontMetrics metrics(font);
    std::optional<QImage> logo;
    if (!logo_.isEmpty()) {
        logo = logo_.startsWith(QLatin1String("http"))
                   ? ui_kit::NetworkImageCache::current().memoryImage(logo_)
                   : decodeBase64Logo(logo_);
    }
    // The room depends on whether a logo is named, not on whether its image could be had, so a
    // missing image leaves a blank space. With a title 50 wide the card is 30 + 50 + 20 = 100
    // wide, and the pixmap 104 to hold the shadow.
    const int logoWidth = logo_.isEmpty() ? 0 : kDragCardLogoSide + kDragCardLogoGap;
    const int height = std::max(kDragCardLogoSide, metrics.height()) + 2 * kDragCardPadding;
    const int width = logoWidth + metrics.horizontalAdvance(title_) + 2 * kDragCardPadding;
    QPixmap card(width + kDragCardShadow, height + kDragCardShadow);
    card.fill(Qt::transparent);
    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawRoundedRect(QRectF(kDragCardShadow, kDragCardShadow, width, height),
                            kDragCardRadius, kDragCardRadius);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(0, 0, width, height), kDragCardRadius, kDragCardRadius);
    int x = kDragCardPadding;
    if (logo) {
        // Keeps the proportions: a 48 by 24 logo becomes 24 by 12, and on a card 44 high it is
        // drawn at y = (44 - 12) / 2 = 16.
        const QImage scaled = logo->scaled(kDragCardLogoSide, kDragCardLogoSide,
                                           Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(x, (height - scaled.height()) / 2, scaled);
    }
    x += logoWidth;
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(x, 0, width - x, height), Qt::AlignVCenter | Qt::AlignLeft, title_);
    return card;
}

// Runs the whole drag, from the faded tile to the result. The QDrag is a child of this tile, so if
// the tile is destroyed during the drag it goes too, and the early return must come before any use
// of either.
void DraggableSiteTile::startDrag() {
    QPointer<DraggableSiteTile> self(this);
    auto* drag = new QDrag(this);
    drag->setMimeData(siteDragData(title_, link_, logo_));
    drag->setPixmap(dragFeedback());
    auto* faded = new QGraphicsOpacityEffect(tile_);
    faded->setOpacity(kDraggedTileOpacity);
    // The tile owns its effect, so setting nullptr later both restores the full opacity and
    // deletes the effect.
    tile_->setGraphicsEffect(faded);
    startDragMode();
    const Qt::DropAction action = platform::dragLoop().run(*drag, Qt::CopyAction);
    if (!self) return;  // the drag went with the tile
    drag->deleteLater();
    tile_->setGraphicsEffect(nullptr);
    // IgnoreAction means that no target took the site, which covers a cancelled drag as well.
    finishDrag(action != Qt::IgnoreAction);
}

}  // namespace kestro::engagement
