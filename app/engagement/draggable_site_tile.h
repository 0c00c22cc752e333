#pragma once

#include "app/core/base/json.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

class QMimeData;
class QTimer;

namespace kestro::engagement {

class BookmarkStore;

// What a dragged site carries, as the JSON object {"title", "link", "logo"}.
inline const QString kSiteDragMimeType = QStringLiteral("application/x-kestro-site");
[[nodiscard]] QMimeData* siteDragData(const QString& title, const QString& link,
                                      const QString& logo);
// The carried site; none when the data holds none.
[[nodiscard]] std::optional<core::Json> siteFromDragData(const QMimeData* data);

// Wraps a top-site tile so that the site can be dragged onto the bookmark row; a drag, or a
// long press, turns the bookmark edit mode on. A tile without a link is not draggable.
class DraggableSiteTile : public QWidget {
    Q_OBJECT
public:
    DraggableSiteTile(BookmarkStore* store, QString title, QString link, QString logo,
                      QWidget* tile, QWidget* parent = nullptr);

    [[nodiscard]] bool isDraggable() const { return !link_.isEmpty(); }
    [[nodiscard]] QWidget* tile() const { return tile_; }
    // The card the pointer carries while the site is dragged.
    [[nodiscard]] QPixmap dragFeedback() const;
    // What the end of a drag does: an unaccepted drop leaves edit mode.
    void finishDrag(bool accepted);
    void startDragMode();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startDrag();

    QPointer<BookmarkStore> store_;
    QString title_;
    QString link_;
    QString logo_;
    QWidget* tile_;
    QPoint pressPoint_;
    bool pressed_ = false;
    bool longPressFired_ = false;
    bool dragged_ = false;
    QTimer* longPress_ = nullptr;
};

}  // namespace kestro::engagement
