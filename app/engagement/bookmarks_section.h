#pragma once

#include "app/core/base/json.h"

#include <QCoroTask>
#include <QFrame>
#include <QPointer>

class QHBoxLayout;
class QScrollArea;
class QTimer;
class QVariantAnimation;

namespace kestro::core {
class Navigator;
}

namespace kestro::engagement {

class BookmarkStore;

// The start state of the section: the add dialog's URL field counts as empty, the entered
// address is empty, and the row has its own scroll position.
inline constexpr bool kBookmarksSectionStartUrlEmpty = true;
inline const QString kBookmarksSectionStartEnteredUrl = QString();
inline constexpr int kBookmarksSectionStartScrollControllers = 1;

// The portal's bookmark row: a drop target for dragged sites, one tile per bookmark and the
// add tile. A long press or a right-click turns the edit mode on, in which tiles carry remove
// badges and a tap removes; a tap beside the tiles turns it off again.
class BookmarksSection : public QFrame {
    Q_OBJECT
public:
    explicit BookmarksSection(BookmarkStore* store, QWidget* parent = nullptr);

    // Adds the dropped site and shows the outcome; the key of the message shown.
    QString handleDrop(const core::Json& site);
    // The add dialog, on the given navigator or else the root one; completes when it has
    // closed.
    QCoro::Task<> showAddBookmarkDialog(core::Navigator* navigator = nullptr);
    // The tap on bookmark tile `index`: opens it, or in edit mode removes it.
    void tapBookmark(int index);
    void tapAddTile();

    [[nodiscard]] bool urlEmpty() const { return urlEmpty_; }
    [[nodiscard]] const QString& enteredUrl() const { return enteredUrl_; }
    [[nodiscard]] bool isDragHovering() const { return dragHovering_; }
    // How far the hover look has faded in (0 to 1).
    [[nodiscard]] double hoverLevel() const { return hoverLevel_; }
    [[nodiscard]] QScrollArea* row() const { return scroll_; }

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void setDragHovering(bool hovering);
    void applyFrameLook();
    void showMessage(const QString& key);
    void watchEditGestures(QWidget* widget);
    [[nodiscard]] bool scrollRowBy(int delta);

    QPointer<BookmarkStore> store_;
    QScrollArea* scroll_ = nullptr;
    QWidget* tiles_ = nullptr;
    QHBoxLayout* tileRow_ = nullptr;
    QTimer* longPress_ = nullptr;
    bool urlEmpty_ = kBookmarksSectionStartUrlEmpty;
    QString enteredUrl_ = kBookmarksSectionStartEnteredUrl;
    bool dragHovering_ = false;
    double hoverLevel_ = 0.0;  // 0: no hover look, 1: the full fill and outline
    QVariantAnimation* hoverFade_ = nullptr;
    bool firstShown_ = false;
    bool longPressFired_ = false;
};

}  // namespace kestro::engagement
