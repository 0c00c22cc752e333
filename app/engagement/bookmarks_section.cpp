/*
 * Draws the row of bookmark tiles from the store and handles the taps, long presses, right-clicks,
 * wheel turns and drops made on it. The store holds the list and the edit mode: a gesture changes
 * the store, its `changed` signal queues a rebuild, and the rebuild makes the tiles anew. Mouse
 * input arrives in two ways, through the section's own handlers and through an event filter on the
 * viewport and the tiles, and both share one long-press timer and one flag. New bookmarks come
 * from a drop or from the add dialog, and both go through addBookmark().
 */
#include "app/engagement/bookmarks_section.h"

#include "app/core/base/analytics_service.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/navigator.h"
#include "app/engagement/bookmark_store.h"
#include "app/engagement/draggable_site_tile.h"
#include "app/engagement/site_button.h"
#include "app/engagement/web_address.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/confirm_dialog.h"
#include "app/ui_kit/dialog_overlay.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/kit_environment.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"
#include "app/ui_kit/snack_bar.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

namespace kestro::engagement {

namespace {

constexpr auto kSectionMessageTime = std::chrono::seconds(2);
constexpr auto kSectionLongPress = std::chrono::milliseconds(500);
constexpr int kSectionRadius = 12;
// The grey of the add button while no address is typed.
constexpr QRgb kBookmarkConfirmGrey = 0xFF9E9E9E;
constexpr int kDialogFrameSideInset = 40;
constexpr int kDialogFrameEndInset = 24;
constexpr int kDialogFrameMaxSide = 400;
constexpr auto kSectionHoverFade = std::chrono::milliseconds(150);
// Alpha of the accent fill at full hover. applyFrameLook() scales it by the hover level, so
// halfway through the fade it is 0.04.
constexpr double kSectionHoverFill = 0.08;
constexpr double kSectionHoverOutline = 1.5;
constexpr int kSectionBottomSpace = 10;
constexpr int kSectionTileGap = 10;
constexpr int kSectionHeadingSize = 14;
constexpr int kSectionBadgeSide = 15;  // radius 7.5
constexpr int kSectionBadgeGlyph = 14;
constexpr int kSectionBadgeAbove = 3;
// How far the remove badge reaches past its tile's right edge. rebuild() reserves this width in
// each tile's holder and takes it off the gap between tiles, so it must not exceed
// kSectionTileGap.
constexpr int kSectionBadgeBeyond = 5;
constexpr uint kSectionRemoveGlyph = ui_kit::icons::kRemove;
constexpr uint kSectionAddTileGlyph = ui_kit::icons::kAddCircleOutlineOutlined;
constexpr int kDialogFieldTextSize = 14;
constexpr int kDialogLabelSize = 14;
constexpr int kDialogRequiredSize = 10;
constexpr int kDialogGap = 10;
constexpr int kDialogRequiredGap = 5;

QString sectionText(const char* key) {
    return core::Translator::instance().translate(QString::fromLatin1(key));
}

// A member that is absent or not a string reads as an empty string, so records from the
// preferences and from a drag go through the same path without a check at each use.
QString recordText(const core::Json& record, std::string_view key) {
    const auto member = record.find(key);
    return member != record.end() && member->is_string() ? core::fromStd(member->get<std::string>())
                                                         : QString();
}

QLabel* dialogLabel(const QString& text, int size, QWidget* parent) {
    auto* label = ui_kit::plainLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(size);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: black;"));
    return label;
}

// The field has no parent yet; the layout it is added to later gives it one. Without a hint the
// object name serves as the accessible name, which a caller can replace.
QLineEdit* dialogField(const QString& name, const QString& hint) {
    auto* field = new QLineEdit;
    field->setObjectName(name);
    field->setPlaceholderText(hint);
    field->setAccessibleName(hint.isEmpty() ? name : hint);
    QFont font = field->font();
    font.setPixelSize(kDialogFieldTextSize);
    field->setFont(font);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: %1;"
                                        " border: 1px solid black; border-radius: 4px;"
                                        " padding: 4px; }")
                             .arg(ui_kit::currentTheme().accentColor().name()));
    return field;
}

// On a large screen the add dialog stands in a frame of its own, inset and at most 400 by
// 400; elsewhere the dialog stands alone.
QWidget* bookmarkDialogFrame(QWidget* dialog) {
    // With the insets taken off, the dialog gets at most 400 - 2 * 40 = 320 by 400 - 2 * 24 = 352.
    // The returned widget is the one to present, either the dialog itself or the frame that now
    // holds it.
    if (!ui_kit::kitEnvironment().isLargeScreen()) return dialog;
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("bookmarkDialogFrame"));
    frame->setMaximumSize(kDialogFrameMaxSide, kDialogFrameMaxSide);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(kDialogFrameSideInset, kDialogFrameEndInset, kDialogFrameSideInset,
                               kDialogFrameEndInset);
    layout->addWidget(dialog);
    return frame;
}

}  // namespace

BookmarksSection::BookmarksSection(BookmarkStore* store, QWidget* parent)
    : QFrame(parent), store_(store) {
    setObjectName(QStringLiteral("bookmarksSection"));
    setAcceptDrops(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kSectionTileGap, kSectionTileGap, kSectionTileGap,
                              kSectionTileGap + kSectionBottomSpace);
    auto* heading = ui_kit::plainLabel(this);
    heading->setObjectName(QStringLiteral("bookmarkHeading"));
    QFont font = heading->font();
    font.setPixelSize(kSectionHeadingSize);
    font.setBold(true);
    heading->setFont(font);
    outer->addWidget(heading);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("bookmarkRow"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Wheel events over the row go to the viewport first, so the filter has to sit there to turn
    // vertical wheel movement into sideways scrolling.
    scroll_->viewport()->installEventFilter(this);
    outer->addWidget(scroll_);
    // One single-shot timer serves presses on the tiles and presses beside them. A release within
    // the 500 ms stops it, and the press then counts as a tap.
    longPress_ = new QTimer(this);
    longPress_->setSingleShot(true);
    longPress_->setInterval(kSectionLongPress);
    connect(longPress_, &QTimer::timeout, this, [this] {
        // Set before the store is told, so that the release ending this press is recognised
        // wherever it arrives and neither taps a tile nor turns the edit mode straight off again.
        longPressFired_ = true;
        if (store_) store_->setBookmarkEditMode(true);
    });
    // Without a store the section still shows its heading and the add tile. store_ is a QPointer
    // and turns null if the store is destroyed first, hence the checks before its later uses.
    if (store_) {
        // Rebuilt on the next turn: a tile's own tap may be what changed the store.
        connect(store_, &BookmarkStore::changed, this,
                [this] { QTimer::singleShot(0, this, &BookmarksSection::rebuild); });
    }
    connect(&core::Translator::instance(), &core::Translator::changed, this,
            &BookmarksSection::rebuild);
    applyFrameLook();
    // Needs scroll_ and the heading in place, since it reads the scroll bar without a check and
    // finds the heading by its object name.
    rebuild();
}

// Makes the whole row again instead of altering single tiles. tiles_ and tileRow_ point to the
// newest row afterwards; the row before it lives on until its deferred deletion.
void BookmarksSection::rebuild() {
    if (auto* heading = findChild<QLabel*>(QStringLiteral("bookmarkHeading"))) {
        heading->setText(sectionText("bookmark_title"));
    }
    // The bar's range follows the widget in the scroll area, so the position is read before the
    // old row is taken out and put back once the new one is in.
    const int offset = scroll_->horizontalScrollBar()->value();
    // The old row goes on the next turn: one of its tiles may be what asked for this.
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    tiles_ = new QWidget;
    tiles_->setObjectName(QStringLiteral("bookmarkTiles"));
    tileRow_ = new QHBoxLayout(tiles_);
    tileRow_->setContentsMargins(0, kSectionBadgeAbove, 0, 0);
    tileRow_->setSpacing(0);
    const bool edit = store_ && store_->isEditMode();
    const auto& translator = core::Translator::instance();
    if (store_) {
        const auto& bookmarks = store_->bookmarks();
        for (std::size_t i = 0; i < bookmarks.size(); ++i) {
            const auto& bookmark = bookmarks[i];
            const QString link = recordText(bookmark, "link");
            auto* holder = new QWidget(tiles_);
            auto* holderLayout = new QHBoxLayout(holder);
            // The right margin makes room for the badge whether or not it is shown, so tiles keep
            // their places when the edit mode changes.
            holderLayout->setContentsMargins(0, 0, kSectionBadgeBeyond, 0);
            // The stored title is passed through the translator, which is one reason why a
            // language change rebuilds the row too. The last flag tells the button whether this
            // link's logo is still being fetched.
            auto* tile = new SiteButton(
                std::nullopt, translator.translate(recordText(bookmark, "title")),
                recordText(bookmark, "logo"), store_->pendingLogoLinks().contains(link), holder);
            tile->setObjectName(QStringLiteral("bookmarkTile"));
            // The bookmark's place when this row was built. It belongs to this row only; after a
            // change to the list the next rebuild gives out new indexes.
            const int index = static_cast<int>(i);
            connect(tile, &QPushButton::clicked, this, [this, index] { tapBookmark(index); });
            holderLayout->addWidget(tile);
            watchEditGestures(tile);
            if (edit) {
                auto* badge = new QToolButton(holder);
                badge->setObjectName(QStringLiteral("bookmarkRemoveBadge"));
                badge->setFixedSize(kSectionBadgeSide, kSectionBadgeSide);
                badge->setFont(ui_kit::MaterialIcons::font(kSectionBadgeGlyph));
                badge->setText(
                    ui_kit::MaterialIcons::glyph(kSectionRemoveGlyph).value_or(QString()));
                badge->setStyleSheet(
                    QStringLiteral("QToolButton { color: white; background: #F44336;"
                                   " border: none; border-radius: %1px; }")
                        .arg(kSectionBadgeSide / 2));
                badge->setAccessibleName(translator.translate(QStringLiteral("bookmark_remove")));
                badge->setToolTip(badge->accessibleName());
                connect(badge, &QToolButton::clicked, this, [this, index] {
                    if (store_) store_->removeBookmarkAt(index);
                });
                // The badge stands outside the layout and is placed by hand. For a tile 60 wide, x
                // is 60 + 5 - 15 = 50, so the badge spans 50 to 65 and ends at the holder's right
                // edge. Raising it above the tile lets it get the click first.
                holder->adjustSize();
                badge->move(tile->sizeHint().width() + kSectionBadgeBeyond - kSectionBadgeSide, 0);
                badge->raise();
            }
            tileRow_->addWidget(holder);
            // The holder's margin already supplies 5 of the gap, so 10 - 5 = 5 is added and
            // neighbouring tiles stand 10 apart.
            tileRow_->addSpacing(kSectionTileGap - kSectionBadgeBeyond);
        }
    }
    auto* add = new SiteButton(kSectionAddTileGlyph,
                               translator.translate(QStringLiteral("bookmark_popup_add")),
                               QString(), false, tiles_);
    add->setObjectName(QStringLiteral("bookmarkAddTile"));
    connect(add, &QPushButton::clicked, this, &BookmarksSection::tapAddTile);
    watchEditGestures(add);
    tileRow_->addWidget(add);
    tileRow_->addSpacing(kSectionTileGap);
    // Takes up the spare width, so that a few tiles stay together at the start of the row instead
    // of spreading over it.
    tileRow_->addStretch();
    scroll_->setWidget(tiles_);
    // The row shows the section behind it: the scroll area would fill the tiles' box.
    tiles_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    // The bar keeps the value within its range: if a removal made the row shorter, an offset
    // beyond the new end becomes the end.
    scroll_->horizontalScrollBar()->setValue(offset);
}

// A push button accepts its own mouse presses, so the section's mouse handlers do not see them.
// The filter gives tiles the same long press and right-click as the space around them.
void BookmarksSection::watchEditGestures(QWidget* widget) { widget->installEventFilter(this); }

void BookmarksSection::tapBookmark(int index) {
    // The bounds check covers a tap from a row built before the list became shorter, and a
    // negative index from a direct caller.
    if (!store_ || index < 0 || index >= static_cast<int>(store_->bookmarks().size())) return;
    if (store_->isEditMode()) {
        store_->removeBookmarkAt(index);
        return;
    }
    const auto& bookmark = store_->bookmarks()[static_cast<std::size_t>(index)];
    // Both strings are copies, so they stay valid for the analytics event whatever happens to the
    // list while the address is opened.
    const QString link = recordText(bookmark, "link");
    const QString title = recordText(bookmark, "title");
    openWebAddress(link);
    // Analytics are optional: with no such service registered the tap still opens the bookmark.
    // Removals in edit mode return earlier and log no tap.
    if (auto* analytics = core::services().find<core::AnalyticsService>()) {
        analytics->logAnalyticsEvent(
            QStringLiteral("bookmark_tap"),
            core::Json{{"title", core::toStd(title)}, {"link", core::toStd(link)}});
    }
}

void BookmarksSection::tapAddTile() {
    // In edit mode a tap on a bookmark removes it, and the add tile has nothing to remove, so its
    // tap does nothing.
    if (store_ && store_->isEditMode()) return;
    QCoro::connect(showAddBookmarkDialog(), this, [] {});
}

// Missing fields arrive as empty strings and are left to addBookmark() to judge; its result alone
// picks the message. The final `true` is its leaveEditMode argument, as the drag that brought the
// site may have turned the edit mode on.
QString BookmarksSection::handleDrop(const core::Json& site) {
    const QString link = recordText(site, "link");
    const QString title = recordText(site, "title");
    const QString logo = recordText(site, "logo");
    const bool added = store_ && store_->addBookmark(link, title, logo, true);
    const QString key =
        added ? QStringLiteral("bookmark_added_msg") : QStringLiteral("bookmark_exists_msg");
    showMessage(key);
    return key;
}

void BookmarksSection::showMessage(const QString& key) {
    if (QWidget* top = window()) {
        ui_kit::SnackBar::show(top, core::Translator::instance().translate(key),
                               kSectionMessageTime);
    }
}

// The coroutine is suspended while the dialog is open, and the section can be destroyed in that
// time. Everything after the wait therefore goes through `self`, never through `this`.
QCoro::Task<> BookmarksSection::showAddBookmarkDialog(core::Navigator* navigator) {
    QPointer<BookmarksSection> self(this);
    if (!navigator) {
        auto* router = core::AppRouter::current();
        // Leaves before any widget has been created, so nothing without an owner is left behind.
        if (!router) co_return;
        navigator = &router->rootNavigator();
    }
    // Shared between the field's handler and this coroutine: the text must still be readable after
    // the dialog and its fields are gone.
    auto name = std::make_shared<QString>();

    auto* nameLabel = dialogLabel(sectionText("bookmark_popup_name"), kDialogLabelSize, nullptr);
    auto* nameField =
        dialogField(QStringLiteral("bookmarkNameField"), sectionText("placeholder_bookmark_name"));
    connect(nameField, &QLineEdit::textChanged, nameField,
            [name](const QString& text) { *name = text.trimmed(); });
    auto* urlRow = new QWidget;
    auto* urlRowLayout = new QHBoxLayout(urlRow);
    urlRowLayout->setContentsMargins(0, 0, 0, 0);
    urlRowLayout->setSpacing(kDialogRequiredGap);
    urlRowLayout->addWidget(
        dialogLabel(sectionText("bookmark_popup_url"), kDialogLabelSize, urlRow));
    auto* required = dialogLabel(sectionText("required"), kDialogRequiredSize, urlRow);
    required->setObjectName(QStringLiteral("bookmarkUrlRequired"));
    urlRowLayout->addWidget(required);
    urlRowLayout->addStretch();
    auto* urlField = dialogField(QStringLiteral("bookmarkUrlField"), QString());
    // The field was made without a hint, so its accessible name is still the object name; the
    // label's text replaces it.
    urlField->setAccessibleName(sectionText("bookmark_popup_url"));
    connect(urlField, &QLineEdit::textChanged, urlField,
            [self, required, urlField](const QString& text) {
                if (!self) return;
                // The trimmed text decides, so an address of spaces alone counts as empty: the
                // required mark stays and the button stays grey.
                self->enteredUrl_ = text.trimmed();
                self->urlEmpty_ = self->enteredUrl_.isEmpty();
                required->setVisible(self->urlEmpty_);
                QWidget* dialog = urlField->window();
                // Climbs through all the parents and keeps the outermost ConfirmDialog. The search
                // for the button then stays inside this dialog; the window, which can hold other
                // dialogs, is only the fallback.
                for (QWidget* up = urlField->parentWidget(); up; up = up->parentWidget()) {
                    if (qobject_cast<ui_kit::ConfirmDialog*>(up)) dialog = up;
                }
                if (auto* confirm =
                        dialog->findChild<QPushButton*>(QStringLiteral("confirm_delete_button"))) {
                    const QColor color =
                        self->urlEmpty_ ? QColor::fromRgba(kBookmarkConfirmGrey) : ui_kit::currentTheme().accentColor();
                    confirm->setStyleSheet(
                        QStringLiteral("QPushButton { color: %1; background: transparent;"
                                       " border: none; }")
                            .arg(color.name()));
                }
            });

    ui_kit::ConfirmDialogOptions options;
    options.title = sectionText("bookmark_popup_title");
    options.confirmLabel = sectionText("bookmark_popup_add");
    options.confirmColor = QColor::fromRgba(kBookmarkConfirmGrey);
    options.showCancel = true;
    // Captures the guarded pointer, as the dialog can outlive the section; with the section gone
    // the check answers false. It reads urlEmpty_ at the time of the call, not as it was when the
    // dialog opened.
    options.confirmCheck = [self] { return self && !self->urlEmpty_; };
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kDialogGap);
    column->addWidget(nameLabel);
    column->addWidget(nameField);
    column->addWidget(urlRow);
    column->addWidget(urlField);
    options.content = {content};

    auto shown = ui_kit::DialogOverlay::present(
        *navigator, bookmarkDialogFrame(new ui_kit::ConfirmDialog(std::move(options))));
    const std::optional<QVariant> closed = co_await shown;
    // Only a true result counts as an answer. Closing without a result and closing with false both
    // become nullopt and add nothing.
    const std::optional<bool> answer =
        closed && closed->toBool() ? std::optional<bool>(true) : std::nullopt;
    if (!self) co_return;
    // Reset on cancel as well: the next dialog opens with an empty field, and textChanged does not
    // fire until something is typed, so an old `false` would let an empty address pass the check.
    self->urlEmpty_ = true;
    if (answer != true || !self->store_) co_return;
    const bool added = self->store_->addBookmark(self->enteredUrl_, *name);
    // The page may have been left while the dialog was open; the bookmark is still added, but the
    // message is kept back.
    if (self->isVisible()) {
        self->showMessage(added ? QStringLiteral("bookmark_added_msg")
                                : QStringLiteral("bookmark_exists_msg"));
    }
}

void BookmarksSection::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // Only the first show ends an edit mode left on in the shared store. Later shows, such as a
    // return to the page, leave the mode as it is.
    if (firstShown_) return;
    firstShown_ = true;
    QPointer<BookmarksSection> self(this);
    // Put off to the next turn, so the store is not changed in the middle of the show event. A
    // section hidden again by then leaves the mode alone.
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible() && self->store_) self->store_->setBookmarkEditMode(false);
    });
}

void BookmarksSection::applyFrameLook() {
    const QColor accent = ui_kit::currentTheme().accentColor();
    QColor fill = accent;
    fill.setAlphaF(kSectionHoverFill * hoverLevel_);
    QColor outline = accent;
    outline.setAlphaF(accent.alphaF() * hoverLevel_);
    // The border is there at level 0 too, only fully transparent, so the contents do not shift as
    // it fades in. The selector names this frame, which keeps the look off the frames inside it.
    setStyleSheet(QStringLiteral("QFrame#bookmarksSection { border-radius: %1px; background: %2;"
                                 " border: %3px solid %4; }")
                      .arg(kSectionRadius)
                      .arg(fill.name(QColor::HexArgb))
                      .arg(kSectionHoverOutline)
                      .arg(outline.name(QColor::HexArgb)));
}

void BookmarksSection::setDragHovering(bool hovering) {
    // Without this a repeated call with the same value would restart the fade.
    if (hovering == dragHovering_) return;
    dragHovering_ = hovering;
    // The fill and the outline fade in or out.
    if (!hoverFade_) {
        hoverFade_ = new QVariantAnimation(this);
        hoverFade_->setDuration(int(kSectionHoverFade.count()));
        connect(hoverFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            hoverLevel_ = value.toDouble();
            applyFrameLook();
        });
    }
    hoverFade_->stop();
    // Starts from the level reached so far: a drag that leaves at 0.6 fades from 0.6 to 0 without
    // a jump.
    hoverFade_->setStartValue(hoverLevel_);
    hoverFade_->setEndValue(hovering ? 1.0 : 0.0);
    hoverFade_->start();
}

void BookmarksSection::dragEnterEvent(QDragEnterEvent* event) {
    // An enter event that is not accepted brings no drop, so drags without a readable site neither
    // light up the section nor land here.
    if (!siteFromDragData(event->mimeData())) return;
    event->acceptProposedAction();
    setDragHovering(true);
}

void BookmarksSection::dragLeaveEvent(QDragLeaveEvent* event) {
    setDragHovering(false);
    QFrame::dragLeaveEvent(event);
}

void BookmarksSection::dropEvent(QDropEvent* event) {
    // No leave event follows a drop, so the hover look has to be ended here, and before the check,
    // so that it also goes when the data cannot be read.
    setDragHovering(false);
    const auto site = siteFromDragData(event->mimeData());
    if (!site) return;
    event->acceptProposedAction();
    handleDrop(*site);
}

void BookmarksSection::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        longPressFired_ = false;
        longPress_->start();
    }
    QFrame::mousePressEvent(event);
}

void BookmarksSection::mouseReleaseEvent(QMouseEvent* event) {
    longPress_->stop();
    // Reads and clears the flag in one step. The release that ends a long press must not turn off
    // the mode it has just turned on; the next plain tap beside the tiles does.
    const bool afterLongPress = std::exchange(longPressFired_, false);
    if (event->button() == Qt::LeftButton && !afterLongPress && store_ && store_->isEditMode()) {
        store_->setBookmarkEditMode(false);
    }
    QFrame::mouseReleaseEvent(event);
}

void BookmarksSection::contextMenuEvent(QContextMenuEvent* event) {
    if (store_) store_->setBookmarkEditMode(true);
    event->accept();
}

// Returns whether the row can scroll at all, not whether it moved. At 100 of 180 a step of 120
// stops at 180, and further steps still return true, so the wheel does not suddenly scroll the
// page at the row's end. A row that fits returns false.
bool BookmarksSection::scrollRowBy(int delta) {
    auto* bar = scroll_->horizontalScrollBar();
    if (delta == 0 || bar->maximum() <= 0) return false;
    bar->setValue(std::clamp(bar->value() + delta, 0, bar->maximum()));
    return true;
}

bool BookmarksSection::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Wheel: {
            if (watched != scroll_->viewport()) break;
            auto* wheel = static_cast<QWheelEvent*>(event);
            // Exact pixel steps are preferred where the device gives them. One notch down on a
            // common wheel is -120, which moves the row on by 120. Purely sideways movement has a
            // y of 0 and is left to the scroll area.
            const int delta =
                wheel->pixelDelta().y() != 0 ? wheel->pixelDelta().y() : wheel->angleDelta().y();
            // Scrolling down moves the row on to the later tiles.
            if (scrollRowBy(-delta)) return true;
            break;
        }
        case QEvent::ContextMenu:
            if (store_) store_->setBookmarkEditMode(true);
            // Handled here, so the event does not travel on to contextMenuEvent() and set the mode
            // a second time.
            return true;
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                // Clears a flag left over from a press whose release was never seen, which would
                // otherwise swallow this tap.
                longPressFired_ = false;
                longPress_->start();
            }
            break;
        case QEvent::MouseButtonRelease:
            longPress_->stop();
            if (std::exchange(longPressFired_, false)) {
                // The press that turned edit mode on is not also a tap.
                if (auto* button = qobject_cast<QAbstractButton*>(watched)) button->setDown(false);
                return true;
            }
            break;
        default:
            break;
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace kestro::engagement
