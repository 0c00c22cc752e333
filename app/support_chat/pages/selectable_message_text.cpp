/*
 * Lets one drag select text across several message labels, copies the selection and shows a small
 * menu at a secondary click. An event filter on the whole application feeds it: followDrag turns
 * mouse events into a selection, and selectedText_ keeps the joined text for copying. Each new
 * press also queues onPointerDown, so that children can first leave a request through
 * catchMenuRequest. onPointerDown then opens the menu with that request or a bare one, or closes
 * the menu.
 */
#include "app/support_chat/pages/selectable_message_text.h"

#include "app/platform/clipboard.h"
#include "app/support_chat/pages/chat_scope.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace kestro::support_chat {

namespace {

// Labels are found by this object name alone, so a message text must carry it to take part in
// selection.
const QString kSelectableTextName = QStringLiteral("messageText");

// The character of a plain-text label under `local`, laid out as the label lays it out.
int selectableCharacterAt(const QLabel* label, const QPoint& local) {
    // A label offers no hit test of its own, so the text is laid out again in a document with the
    // same font, alignment, wrapping and width. The document's default margin would shift every
    // position, hence the 0.
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(label->font());
    QTextOption option(label->alignment());
    option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
    document.setDefaultTextOption(option);
    document.setPlainText(label->text());
    QRect box = label->contentsRect();
    const int margin = label->margin();
    box.adjust(margin, margin, -margin, -margin);
    document.setTextWidth(box.width());
    const int at = document.documentLayout()->hitTest(QPointF(local - box.topLeft()), Qt::FuzzyHit);
    // The result is a position between characters, so the text's length is valid and means after
    // the last one.
    return std::clamp(at, 0, int(label->text().size()));
}

}  // namespace

// The overlay covers the whole window so that a press beside the panel reaches it and dismisses
// the menu.
MessageMenuOverlay::MessageMenuOverlay(QWidget* window, const QPoint& globalPosition,
                                       QList<MessageMenuItem> items, std::function<void()> dismiss)
    : QWidget(window), items_(std::move(items)), dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("messageMenuOverlay"));
    setGeometry(window->rect());
    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("messageMenu"));
    panel_->setStyleSheet(
        QStringLiteral("#messageMenu { background: #303030; border-radius: 8px; }"
                       "QPushButton { color: white; background: transparent; border: none;"
                       " padding: 8px 12px; }"));
    auto* row = new QHBoxLayout(panel_);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(0);
    for (const auto& item : items_) {
        auto* button = new QPushButton(item.label, panel_);
        button->setObjectName(QStringLiteral("messageMenuItem"));
        const auto action = item.action;
        connect(button, &QPushButton::clicked, this, [action] { action(); });
        row->addWidget(button);
    }
    panel_->adjustSize();
    QPoint at = window->mapFromGlobal(globalPosition);
    // The panel sits 4 pixels above the click and is pushed back inside the window. In a window
    // 400 wide, a panel of 150 clicked at x 300 moves to 250. The inner max keeps the upper bound
    // from going below 0 when the panel is larger than the window, which std::clamp does not
    // allow.
    at.setX(std::clamp(at.x(), 0, std::max(0, width() - panel_->width())));
    at.setY(std::clamp(at.y() - panel_->height() - 4, 0, std::max(0, height() - panel_->height())));
    panel_->move(at);
}

QStringList MessageMenuOverlay::labels() const {
    QStringList labels;
    for (const auto& item : items_) labels << item.label;
    return labels;
}

// Runs the first item with this label as a click would, and returns false when there is none.
bool MessageMenuOverlay::trigger(const QString& label) {
    for (const auto& item : items_) {
        if (item.label != label) continue;
        // The copy keeps the callable alive if running it destroys the overlay and its items.
        const auto action = item.action;
        action();
        return true;
    }
    return false;
}

void MessageMenuOverlay::mousePressEvent(QMouseEvent* event) {
    // Accepting keeps the press from travelling on to the window below. A press on the panel
    // between the buttons does nothing.
    event->accept();
    if (!panel_->geometry().contains(event->position().toPoint()) && dismiss_) {
        const auto dismiss = dismiss_;
        dismiss();
    }
}

SelectableMessageText::SelectableMessageText(QWidget* child, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("selectableMessageText"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    child->setParent(this);
    layout->addWidget(child);
    // Filtering the application rather than the child brings in Escape from whichever widget has
    // the focus, and presses on any descendant, including rows added later.
    qApp->installEventFilter(this);
}

SelectableMessageText::~SelectableMessageText() {
    qApp->removeEventFilter(this);
    // The overlay is a child of the window, not of this widget, so it would otherwise stay behind.
    closeMessageMenu();
}

// Meant to be called while a press is being delivered. The request waits for the queued
// onPointerDown, and a later one replaces it.
void SelectableMessageText::catchMenuRequest(MessageMenuRequest request) {
    pending_ = std::move(request);
}

void SelectableMessageText::onPointerDown(Qt::MouseButtons buttons, quint64 eventStamp,
                                          const QPoint& globalPosition) {
    std::optional<MessageMenuRequest> request = std::move(pending_);
    // A moved-from optional still counts as holding a value, so without the reset the next press
    // would find an emptied request.
    pending_.reset();
    if (!(buttons & Qt::RightButton)) {
        closeMessageMenu();
        return;
    }
    // The stamp ties a request to its press. One left by another press is dropped, and the menu
    // opens without callbacks for copying the whole text or replying.
    if (!request || request->eventStamp != eventStamp) {
        request = MessageMenuRequest{eventStamp, globalPosition, {}, {}};
    }
    showMessageMenu(*request);
}

void SelectableMessageText::showMessageMenu(const MessageMenuRequest& request) {
    closeMessageMenu();
    const QString selected = liveSelection();
    // The callbacks are stored in the overlay, so they check that this widget still exists before
    // using it.
    QPointer<SelectableMessageText> self(this);
    auto items = messageMenuItems(
        ChatScope::of(this).strings(), selected,
        [self](QString text) {
            if (self) self->copyMessageText(std::move(text));
        },
        request.copyAll, request.reply,
        [self] {
            if (self) self->closeMessageMenu();
        });
    if (items.isEmpty()) return;
    menu_ = new MessageMenuOverlay(window(), request.position, std::move(items), [self] {
        if (self) self->closeMessageMenu();
    });
    menu_->show();
    menu_->raise();
}

// Does nothing when no menu is open. menu_ is cleared first, and deletion is deferred because the
// call may come from a click on one of the overlay's own buttons, which must survive until its
// handler returns.
void SelectableMessageText::closeMessageMenu() {
    if (!menu_) return;
    MessageMenuOverlay* menu = menu_;
    menu_ = nullptr;
    menu->hide();
    menu->deleteLater();
}

// Nothing is awaited and QCoro starts a task at once, so the copy is done when the call returns
// and callers may drop the task. An empty text closes the menu but leaves the clipboard alone.
QCoro::Task<> SelectableMessageText::copyMessageText(QString text) {
    closeMessageMenu();
    if (text.isEmpty()) co_return;
    QPointer<SelectableMessageText> self(this);
    platform::QtClipboard().writeText(text);
    if (self && self->isVisible()) self->showCopiedToast();
}

void SelectableMessageText::showCopiedToast() {
    dispatchChatNoticeRequest(
        this, ChatScope::of(this).text(QStringLiteral("parlo_message_copied")), false);
}

// The menu was placed at the click's position and would stay there while its message moves away.
void SelectableMessageText::onListScrolled() { closeMessageMenu(); }

QString SelectableMessageText::liveSelection() {
    // The texts that held the selection may have gone with their rows (a message replaced or
    // removed): then nothing is selected any more.
    for (auto* label : findChildren<QLabel*>(kSelectableTextName)) {
        if (label->hasSelectedText() && label->isVisibleTo(this))
            return selectedText_.value_or(QString());
    }
    selectedText_.reset();
    return {};
}

QList<QLabel*> SelectableMessageText::messageTexts() const {
    QList<QLabel*> texts;
    for (auto* label : findChildren<QLabel*>(kSelectableTextName)) {
        if (label->isVisibleTo(this)) texts.push_back(label);
    }
    // findChildren follows the object tree, not the screen, while selectBetween needs the rows
    // from top to bottom to join their texts in reading order.
    std::stable_sort(texts.begin(), texts.end(), [this](const QLabel* a, const QLabel* b) {
        return a->mapTo(this, QPoint(0, 0)).y() < b->mapTo(this, QPoint(0, 0)).y();
    });
    return texts;
}

// Clears the highlights only; selectedText_ is left for the caller to reset.
void SelectableMessageText::clearSelection() {
    for (auto* label : findChildren<QLabel*>(kSelectableTextName)) {
        if (label->hasSelectedText()) label->setSelection(0, 0);
    }
}

// Maps a point to the nearest place in the texts. With texts at y 0 to 19 and 30 to 49, y 10 hits
// a character of the first, y 25 gives the start of the second and y 60 the end of the last. Empty
// when no text is visible.
auto SelectableMessageText::selectionEndAt(const QPoint& globalPosition) const
    -> std::optional<SelectionEnd> {
    const QList<QLabel*> texts = messageTexts();
    if (texts.isEmpty()) return std::nullopt;
    const QPoint at = mapFromGlobal(globalPosition);
    for (QLabel* label : texts) {
        const QRect box(label->mapTo(this, QPoint(0, 0)), label->size());
        // Above this text (in the gap before it): its start.
        if (at.y() < box.top()) return SelectionEnd{label, 0};
        if (at.y() <= box.bottom()) {
            return SelectionEnd{label,
                                selectableCharacterAt(label, label->mapFromGlobal(globalPosition))};
        }
    }
    QLabel* last = texts.last();
    return SelectionEnd{last, int(last->text().size())};
}

void SelectableMessageText::selectBetween(const SelectionEnd& anchor, const SelectionEnd& focus) {
    const QList<QLabel*> texts = messageTexts();
    const qsizetype anchorRow = texts.indexOf(anchor.label.data());
    const qsizetype focusRow = texts.indexOf(focus.label.data());
    // An end whose label has gone or is hidden leaves the current selection as it was.
    if (anchorRow < 0 || focusRow < 0) return;
    SelectionEnd first = anchor;
    SelectionEnd last = focus;
    qsizetype firstRow = anchorRow;
    qsizetype lastRow = focusRow;
    // A drag may run upwards or backwards, so the ends are put in reading order first. With rows
    // "hello", "mid" and "world", an anchor at row 2, index 3 and a focus at row 0, index 2 are
    // swapped, and the result is "llo", "mid" and "wor" joined by line breaks.
    if (focusRow < anchorRow || (focusRow == anchorRow && focus.index < anchor.index)) {
        std::swap(first, last);
        std::swap(firstRow, lastRow);
    }
    QStringList parts;
    for (qsizetype row = 0; row < texts.size(); ++row) {
        QLabel* label = texts[row];
        const int length = int(label->text().size());
        const int start = row == firstRow ? first.index : 0;
        const int end = row == lastRow ? last.index : length;
        // Rows outside the range, or with nothing chosen in them, lose the highlight an earlier,
        // wider drag gave them.
        if (row < firstRow || row > lastRow || end <= start) {
            if (label->hasSelectedText()) label->setSelection(0, 0);
            continue;
        }
        label->setSelection(start, end - start);
        parts.push_back(label->text().mid(start, end - start));
    }
    selectedText_ = parts.join(QLatin1Char('\n'));
}

// Returns true when the event is used up and must not reach its widget. The anchor lives from a
// left press on a text until the release.
bool SelectableMessageText::followDrag(QWidget* watched, QMouseEvent* event) {
    auto* label = qobject_cast<QLabel*>(watched);
    const bool onText = label && label->objectName() == kSelectableTextName && isAncestorOf(label);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (event->button() != Qt::LeftButton) return false;
            // A left press drops the old selection even when it lands beside the texts.
            clearSelection();
            selectedText_.reset();
            dragAnchor_.reset();
            if (!onText) return false;
            dragAnchor_ =
                SelectionEnd{label, selectableCharacterAt(label, event->position().toPoint())};
            return true;
        case QEvent::MouseMove:
            if (!dragAnchor_ || !(event->buttons() & Qt::LeftButton)) return false;
            // The anchor's label can be destroyed in the middle of a drag, when its row is
            // replaced; the drag then ends.
            if (!dragAnchor_->label) {
                dragAnchor_.reset();
                return false;
            }
            if (const auto focus = selectionEndAt(event->globalPosition().toPoint()))
                selectBetween(*dragAnchor_, *focus);
            return onText;
        case QEvent::MouseButtonRelease:
            if (!dragAnchor_ || event->button() != Qt::LeftButton) return false;
            dragAnchor_.reset();
            // Using up the release keeps eventFilter from going on to readSelection, which would
            // replace the joined text with that of a single label.
            return true;
        default:
            return false;
    }
}

// Takes over a selection that a label made itself. A label inside without one empties the stored
// text, while other widgets leave it alone.
void SelectableMessageText::readSelection(QObject* from) {
    auto* label = qobject_cast<QLabel*>(from);
    if (!label || !label->hasSelectedText()) {
        if (label && isAncestorOf(label)) selectedText_ = QString();
        return;
    }
    selectedText_ = label->selectedText();
}

bool SelectableMessageText::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool inside = widget && (widget == this || isAncestorOf(widget));
    switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (menu_ && key->key() == Qt::Key_Escape) {
                closeMessageMenu();
                return true;
            }
            if (inside && key->matches(QKeySequence::Copy)) {
                copyMessageText(liveSelection());
                return true;
            }
            break;
        }
        // Accepting this event makes Qt deliver the key as a normal KeyPress instead of triggering
        // a shortcut, so the case above gets to handle it.
        case QEvent::ShortcutOverride: {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((menu_ && key->key() == Qt::Key_Escape) ||
                (inside && key->matches(QKeySequence::Copy))) {
                event->accept();
                return false;
            }
            break;
        }
        case QEvent::MouseButtonPress: {
            if (!inside) break;
            auto* press = static_cast<QMouseEvent*>(event);
            // The values are copied because the event no longer exists when the queued call runs.
            const Qt::MouseButtons buttons = press->buttons();
            const quint64 stamp = press->timestamp();
            const QPoint at = press->globalPosition().toPoint();
            // One press travels up through several widgets, a copy for each: handle it once.
            if (lastPress_ == std::make_pair(stamp, at)) break;
            lastPress_ = std::make_pair(stamp, at);
            QPointer<SelectableMessageText> self(this);
            // After the children had the press and made their requests.
            QMetaObject::invokeMethod(
                this,
                [self, buttons, stamp, at] {
                    if (self) self->onPointerDown(buttons, stamp, at);
                },
                Qt::QueuedConnection);
            // A primary press on a message text starts one selection over every row.
            if (followDrag(widget, press)) return true;
            break;
        }
        case QEvent::MouseMove:
            // Without an anchor, moves pass straight through, which matters as every mouse move in
            // the application comes by here.
            if (dragAnchor_ && followDrag(widget, static_cast<QMouseEvent*>(event))) return true;
            break;
        case QEvent::MouseButtonRelease:
            if (dragAnchor_ && followDrag(widget, static_cast<QMouseEvent*>(event))) return true;
            // Reached when no drag was running, for example after a label selected a word by
            // itself.
            if (inside) readSelection(watched);
            break;
        case QEvent::KeyRelease: {
            // A keyboard selection inside one text; other keys leave the selection as it is.
            auto* label = qobject_cast<QLabel*>(watched);
            if (inside && label && label->hasSelectedText()) readSelection(watched);
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestro::support_chat
