/*
 * Draws one attachment as an image, video or file tile and opens it when tapped. The constructor
 * picks the tile from the file type and builds it. An image tile first looks in a picture cache
 * shared by all tiles; on a miss it starts a coroutine that gets the picture, brings it to the
 * tile's width on a worker thread, stores it and shows it. The coroutines check after every wait
 * that the widget still exists. A tap goes through activate, which opens a viewer page or hands a
 * file's address to the external opener.
 */
#include "app/support_chat/pages/attachment_view.h"

#include "app/core/routing/app_router.h"
#include "app/engagement/link_opener.h"
#include "app/support_chat/chat_formatters.h"
#include "app/support_chat/pages/chat_scope.h"
#include "app/support_chat/pages/image_viewer.h"
#include "app/support_chat/pages/video_viewer.h"
#include "app/ui_kit/circular_spinner.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/network_image_cache.h"

#include <QCache>
#include <QCoroFuture>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace kestro::support_chat {

namespace {

// Height of the image tile until a picture arrives; showImage then takes the picture's own height.
constexpr int kAttachmentImageBox = 180;
constexpr int kAttachmentVideoBox = 160;

}  // namespace

uint chatFileIconCode(FileTypeIcon icon) {
    switch (icon) {
        case FileTypeIcon::Pdf:
            return ui_kit::icons::kPictureAsPdf;
        case FileTypeIcon::Text:
            return ui_kit::icons::kDescription;
        case FileTypeIcon::Table:
            return ui_kit::icons::kTableChart;
        case FileTypeIcon::Slides:
            return ui_kit::icons::kSlideshow;
        case FileTypeIcon::Archive:
            return ui_kit::icons::kFolderZip;
        case FileTypeIcon::Generic:
            break;
    }
    return ui_kit::icons::kInsertDriveFile;
}

namespace {

// Pictures as the tiles draw them, by address and width: a row made again draws at once.
QCache<QString, QImage>& attachmentPictures() {
    // Costs are given in bytes, so the limit is 32 MiB, and QCache drops the least recently used
    // pictures to stay under it. QCache has no locking, so keep it out of the QtConcurrent
    // lambdas.
    static QCache<QString, QImage> pictures(32 * 1024 * 1024);
    return pictures;
}

// The width holds no space, so the first space ends it and two pairs can't share a key: width 240
// and "a.png" give "240 a.png".
QString attachmentPictureKey(const QString& url, int width) {
    return QString::number(width) + QLatin1Char(' ') + url;
}

void rememberAttachmentPicture(const QString& key, const QImage& image) {
    // The cache owns the new QImage and deletes it when it is dropped, or at once if its cost is
    // above the whole limit.
    attachmentPictures().insert(key, new QImage(image),
                                std::max<qsizetype>(1, image.sizeInBytes()));
}

// Drawn across the bubble's width: larger pictures come down to it, smaller ones go up.
QImage attachmentScaled(const QImage& image, int width) {
    // A width of zero or less gives no target, so the picture is returned as it is.
    if (image.isNull() || width <= 0 || image.width() == width) return image;
    return image.scaledToWidth(width, Qt::SmoothTransformation);
}

// A local picture read at no more than the width it is drawn at.
QImage attachmentReadLocal(const QString& path, int width) {
    QImageReader reader(path);
    // Makes read() apply the orientation stored in the file.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Decoding straight to the smaller size saves memory: 4000 by 3000 at width 200 is read at 200
    // by 150. The product is taken in 64 bits so that it can't overflow an int, and the max keeps
    // a very flat picture at least one pixel high.
    if (size.isValid() && size.width() > width && width > 0) {
        reader.setScaledSize(
            QSize(width, std::max(1, int(qint64(size.height()) * width / size.width()))));
    }
    // Brings smaller pictures up, and settles the width when the stored orientation has swapped
    // the sides.
    return attachmentScaled(reader.read(), width);
}

// Only a prefix test, so "httpfoo" passes too; chatAttachmentAddressAllowed therefore checks the
// scheme as well.
bool attachmentIsNetwork(const QString& url) { return url.startsWith(QLatin1String("http")); }

void attachmentFill(QWidget* widget, const QColor& colour) {
    // A plain QWidget paints no background by itself; with this flag Qt fills it with the
    // palette's Window colour.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
}

}  // namespace

bool chatAttachmentAddressAllowed(const QString& url, bool localAllowed) {
    // An address that starts with http is judged as a URL alone and never falls back to being a
    // local path.
    if (attachmentIsNetwork(url)) {
        const QUrl parsed(url);
        return parsed.isValid() && (parsed.scheme() == QLatin1String("http") ||
                                    parsed.scheme() == QLatin1String("https"));
    }
    return localAllowed && !url.isEmpty();
}

void openChatViewerPage(QWidget* from, QWidget* page) {
    if (auto* router = core::AppRouter::current()) {
        router->rootNavigator().push(page, core::Route::Kind::Page);
        return;
    }
    // Qt::Window keeps the page a separate window although it has a parent; the parent still
    // deletes it along with the chat's window.
    page->setParent(from ? from->window() : nullptr, Qt::Window);
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->showFullScreen();
}

void closeChatViewerPage(QWidget* page) {
    // Tells apart the two ways openChatViewerPage shows a page. The navigator's pop is not told
    // which page to remove, so this counts on the page being the top one.
    if (!page->isWindow()) {
        if (auto* router = core::AppRouter::current()) {
            router->rootNavigator().pop();
            return;
        }
    }
    page->close();
}

// Every type other than "video" and "file", an empty one included, falls back to an image.
AttachmentView::Tile AttachmentView::tileFor(const QString& fileType) {
    if (fileType == QLatin1String("video")) return Tile::Video;
    if (fileType == QLatin1String("file")) return Tile::File;
    return Tile::Image;
}

// tile_ is worked out from attachment_, so attachment_ must stay declared before it: members are
// initialised in the order of their declaration. The builders find the theme through the parent,
// which therefore has to lie within a chat scope.
AttachmentView::AttachmentView(ChatAttachment attachment, bool uploading, bool localAllowed,
                               int width, QWidget* parent)
    : QWidget(parent),
      attachment_(std::move(attachment)),
      uploading_(uploading),
      localAllowed_(localAllowed),
      tile_(tileFor(attachment_.fileType)),
      width_(width) {
    setObjectName(QStringLiteral("attachmentView"));
    switch (tile_) {
        case Tile::Image:
            buildImageTile(width);
            break;
        case Tile::Video:
            buildVideoTile(width);
            break;
        case Tile::File:
            buildFileTile();
            break;
    }
    if (tappable()) setCursor(Qt::PointingHandCursor);
}

bool AttachmentView::tappable() const {
    if (uploading_) return false;
    // A file goes to the external opener and so needs an address with a scheme. A bare path such
    // as "/tmp/a.pdf" has none and can't be tapped, even when local paths are allowed.
    if (tile_ == Tile::File) {
        const QUrl url(attachment_.fileUrl, QUrl::StrictMode);
        return url.isValid() && !url.scheme().isEmpty();
    }
    return chatAttachmentAddressAllowed(attachment_.fileUrl, localAllowed_);
}

void AttachmentView::buildImageTile(int width) {
    const ChatScope& scope = ChatScope::of(parentWidget());
    auto* stack = new QStackedLayout(this);
    // StackAll keeps all layers visible with the current one on top, so the upload veil covers the
    // picture instead of replacing it.
    stack->setStackingMode(QStackedLayout::StackAll);
    picture_ = new QLabel(this);
    picture_->setObjectName(QStringLiteral("attachmentImage"));
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setFixedSize(width, kAttachmentImageBox);
    attachmentFill(picture_, scope.theme().softSurface);
    stack->addWidget(picture_);
    if (uploading_) {
        auto* veil = new QWidget(this);
        veil->setObjectName(QStringLiteral("uploadVeil"));
        attachmentFill(veil, scope.theme().faint);
        auto* centre = new QVBoxLayout(veil);
        centre->addWidget(new ui_kit::CircularSpinner(24, 2.5, scope.theme().white, veil), 0,
                          Qt::AlignCenter);
        stack->addWidget(veil);
        stack->setCurrentWidget(veil);
    }
    const QString& url = attachment_.fileUrl;
    const bool network = attachmentIsNetwork(url);
    // A local path must be both allowed and present on disk; otherwise the tile goes straight to
    // the broken-image box and no load starts.
    if (!network && !(localAllowed_ && QFileInfo::exists(url))) {
        showImageFailure();
        return;
    }
    // A hit is drawn while the widget is being constructed, without a spinner. The pointer belongs
    // to the cache and a later insert may delete the picture, so it is used at once and not kept.
    if (const QImage* drawn = attachmentPictures().object(attachmentPictureKey(url, width))) {
        showImage(*drawn);
        return;
    }
    // A child of the picture label, because showImage and showImageFailure look there for spinners
    // to remove. The label has no layout, so the spinner is centred by hand: at width 200 it sits
    // at 88, 78.
    auto* spinner = new ui_kit::CircularSpinner(24, 2.5, scope.theme().progress, picture_);
    spinner->setObjectName(QStringLiteral("attachmentSpinner"));
    spinner->move((width - 24) / 2, (kAttachmentImageBox - 24) / 2);
    if (network) {
        loadNetworkImage(url);
    } else {
        loadLocalImage(url);
    }
}

// The caller drops the task and the coroutine runs on by itself. The address is taken by value
// because it is needed after the waits, when a reference into attachment_ could dangle.
QCoro::Task<> AttachmentView::loadNetworkImage(QString url) {
    QPointer<AttachmentView> self(this);
    const int width = width_;
    auto result = co_await ui_kit::NetworkImageCache::current().fetch(url);
    if (!self) co_return;
    if (!result) {
        showImageFailure();
        co_return;
    }
    // Scaled to the tile off the UI thread, once for every row that shows it.
    const QImage full = *result;
    // The lambda holds copies and never touches the widget, so the scaling may finish after the
    // row is gone.
    QFuture<QImage> scaling =
        QtConcurrent::run([full, width] { return attachmentScaled(full, width); });
    const QImage scaled = co_await std::move(scaling);
    if (!self) co_return;
    rememberAttachmentPicture(attachmentPictureKey(url, width), scaled);
    showImage(scaled);
}

QCoro::Task<> AttachmentView::loadLocalImage(QString path) {
    QPointer<AttachmentView> self(this);
    const int width = width_;
    // Reading the file and scaling it both happen on the worker thread, so a large picture doesn't
    // hold up the UI.
    QFuture<QImage> reading =
        QtConcurrent::run([path, width] { return attachmentReadLocal(path, width); });
    const QImage image = co_await std::move(reading);
    if (!self) co_return;
    // A null image means the file couldn't be decoded. It is not cached, so a row made again tries
    // once more.
    if (image.isNull()) {
        showImageFailure();
        co_return;
    }
    rememberAttachmentPicture(attachmentPictureKey(path, width), image);
    showImage(image);
}

void AttachmentView::showImage(const QImage& image) {
    // Pictures from the cache or a loader already have the tile's width and pass through unscaled.
    // The label and the widget then shrink or grow to the picture: one of 200 by 150 replaces the
    // 200 by 180 box.
    image_ = attachmentScaled(image, width_);
    for (auto* spinner : picture_->findChildren<ui_kit::CircularSpinner*>()) spinner->deleteLater();
    picture_->setFixedSize(image_.width(), image_.height());
    picture_->setPixmap(QPixmap::fromImage(image_));
    // The placeholder colour would otherwise show through transparent parts of the picture.
    picture_->setAutoFillBackground(false);
    setFixedSize(picture_->size());
}

void AttachmentView::showImageFailure() {
    // image_ stays null here, so imageShown remains false, and the box keeps its placeholder size.
    failed_ = true;
    for (auto* spinner : picture_->findChildren<ui_kit::CircularSpinner*>()) spinner->deleteLater();
    picture_->setFont(ui_kit::MaterialIcons::font(36));
    picture_->setText(
        ui_kit::MaterialIcons::glyph(ui_kit::icons::kBrokenImage).value_or(QStringLiteral("?")));
    picture_->setProperty("brokenImage", true);
}

void AttachmentView::buildVideoTile(int width) {
    const ChatScope& scope = ChatScope::of(parentWidget());
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // The video itself is not read here; the tile has a fixed size and shows a play icon, or a
    // spinner during the upload.
    setFixedSize(width, kAttachmentVideoBox);
    attachmentFill(this, scope.theme().mediaBackdrop);
    if (uploading_) {
        box->addWidget(new ui_kit::CircularSpinner(28, 2.5, scope.theme().white, this), 0,
                       Qt::AlignCenter);
    } else {
        box->addWidget(
            ui_kit::MaterialIcons::label(ui_kit::icons::kPlayArrow, 48, scope.theme().white, this),
            0, Qt::AlignCenter);
    }
}

void AttachmentView::buildFileTile() {
    const ChatScope& scope = ChatScope::of(parentWidget());
    const QString name = attachment_.fileName.value_or(QStringLiteral("File"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 12, 8);
    row->setSpacing(8);
    attachmentFill(this, chatColorAt(scope.theme().softSurface, 0.6));
    if (uploading_) {
        row->addWidget(new ui_kit::CircularSpinner(32, 2.5, scope.theme().progress, this));
    } else {
        // The icon follows the extension in the file's name, since the attachment's type says no
        // more than "file".
        row->addWidget(ui_kit::MaterialIcons::label(
            chatFileIconCode(fileTypeIcon(fileNameExtension(name))), 32, scope.theme().text, this));
    }
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* title = new QLabel(name, this);
    title->setObjectName(QStringLiteral("attachmentFileName"));
    // Without this, QLabel could take a name that contains tags for rich text.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    // Leaves height for two lines and 4 pixels more, so a long name can't stretch the bubble.
    title->setMaximumHeight(2 * title->fontMetrics().lineSpacing() + 4);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 500;")
                             .arg(scope.theme().text.name()));
    column->addWidget(title);
    const QString size = formatFileSize(attachment_.fileSize);
    if (!size.isEmpty()) {
        auto* sizeLabel = new QLabel(size, this);
        sizeLabel->setObjectName(QStringLiteral("attachmentFileSize"));
        sizeLabel->setTextFormat(Qt::PlainText);
        // HexArgb keeps the 0.6 alpha in the colour string, which a plain name() would drop.
        sizeLabel->setStyleSheet(
            QStringLiteral("color: %1; font-size: 11px;")
                .arg(chatColorAt(scope.theme().text, 0.6).name(QColor::HexArgb)));
        column->addWidget(sizeLabel);
    }
    row->addLayout(column);
    // Maximum stops the tile from growing past its natural width, so a short name doesn't fill the
    // bubble.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void AttachmentView::activate() {
    // Callers may come here without asking first, so an upload in progress or a refused address
    // stops here.
    if (!tappable()) return;
    const ChatScope& scope = ChatScope::of(this);
    switch (tile_) {
        case Tile::Image:
            openChatViewerPage(this, new ImageViewer(attachment_.fileUrl));
            break;
        case Tile::Video:
            openChatViewerPage(this, new VideoViewer(attachment_.fileUrl, scope.strings()));
            break;
        case Tile::File:
            engagement::launchExternalUrl(QUrl(attachment_.fileUrl));
            break;
    }
}

void AttachmentView::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the tile means the pointer was dragged off, which is no tap. Returning
    // without the base call keeps the event accepted, so it doesn't go on to the parent.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        activate();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace kestro::support_chat
