/*
 * Adds key presses and accessible rows to a tree widget. `PressableRows` filters the tree's keys
 * and runs the action, and it owns the table from row to accessible interface id. Qt's
 * accessibility layer reaches `RowsAccessible` through the installed factory; that class counts
 * and numbers the shown rows and asks `rowInterface` for each, which makes a `RowAccessible` on
 * first use. A press on a row interface goes back to `PressableRows::press`, where the keys end
 * too. Row interfaces hold raw item pointers, so they have to be dropped before the model deletes
 * its items.
 */
#include "app/ui_kit/pressable_rows.h"

#include <QAccessibleWidget>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QTreeWidget>

#include <mutex>

namespace kestro::ui_kit {

namespace {

// Keys with a modifier other than the keypad's stay with the tree's own handling.
bool isRowPressKey(const QKeyEvent& event) {
    if (event.modifiers() & ~Qt::KeypadModifier) return false;
    return event.key() == Qt::Key_Space || event.key() == Qt::Key_Return ||
           event.key() == Qt::Key_Enter || event.key() == Qt::Key_Select;
}

// One row of the tree. Not tied to an object: it lives in the accessibility cache until the
// rows change, and answers as invalid once its tree is gone.
class RowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowAccessible(PressableRows* rows, QTreeWidgetItem* row) : rows_(rows), row_(row) {}

    // Notices only that the `PressableRows` is gone; a deleted item would not show here, which is
    // why `dropInterfaces` runs before items go.
    bool isValid() const override { return rows_ && row_; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return isValid() ? rows_->tree()->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return isValid() ? QAccessible::queryAccessibleInterface(rows_->tree()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation) const override {
        return {};
    }

    // The first line of column 0 is the name and the remaining lines the description: lines A, B
    // and C give the name A and the description B and C. A text of one line has an empty
    // description.
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        switch (t) {
            case QAccessible::Name:
                return row_->text(0).section(QLatin1Char('\n'), 0, 0);
            case QAccessible::Description:
                return row_->text(0).section(QLatin1Char('\n'), 1);
            default:
                return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) return {};
        QTreeWidget* tree = rows_->tree();
        // The rectangle is in viewport coordinates, so its corner is mapped through the viewport
        // and not the tree, whose origin lies above the header. A row under a collapsed group has
        // no valid rectangle.
        const QRect area = tree->visualItemRect(row_);
        if (!area.isValid()) return {};
        return QRect(tree->viewport()->mapToGlobal(area.topLeft()), area.size());
    }
    QAccessible::Role role() const override { return QAccessible::TreeItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        QTreeWidget* tree = rows_->tree();
        state.focusable = true;
        state.selectable = true;
        state.selected = row_->isSelected();
        state.focused = tree->hasFocus() && tree->currentItem() == row_;
        // The three expansion states depend on having children, so a leaf is reported as neither
        // expanded nor collapsed.
        state.expandable = row_->childCount() > 0;
        state.expanded = state.expandable && row_->isExpanded();
        state.collapsed = state.expandable && !row_->isExpanded();
        const QRect area = tree->visualItemRect(row_);
        // A row scrolled out of view still has a valid rectangle, hence the test against the
        // viewport. In a viewport 300 high, a row at y 320 is invisible, while one at y 290 with a
        // height of 24 still counts as visible.
        state.invisible = !area.isValid() || !tree->viewport()->rect().intersects(area);
        state.offscreen = state.invisible;
        state.disabled = !(row_->flags() & Qt::ItemIsEnabled);
        return state;
    }

    // Qt reaches the action methods through this call, so without it the row would offer no press.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override {
        // A disabled row names no action, and `doAction` relies on `press` to refuse it.
        if (!isValid() || !(row_->flags() & Qt::ItemIsEnabled)) return {};
        return {pressAction()};
    }
    void doAction(const QString& actionName) override {
        if (actionName != pressAction() || !isValid()) return;
        // At once, not later: the rows may be rebuilt meanwhile, and the press would be lost.
        rows_->press(row_);
    }
    QStringList keyBindingsForAction(const QString& actionName) const override {
        if (actionName == pressAction()) return {QStringLiteral("Space")};
        return {};
    }

private:
    QPointer<PressableRows> rows_;
    // Not owned, and not cleared when the item is deleted.
    QTreeWidgetItem* row_;
};

// The tree as its header, then its shown rows: the numbering the view's own accessibility
// events use for a row (its place among the shown rows, after the header, hidden or not), so
// that an event of the view names the row it is about.
class RowsAccessible : public QAccessibleWidget {
public:
    explicit RowsAccessible(QTreeWidget* tree) : QAccessibleWidget(tree, QAccessible::Tree) {}

    // With three shown rows the count is 4: child 0 is the header and children 1 to 3 are the
    // rows. `child` and `indexOfChild` have to keep to the same numbering.
    int childCount() const override {
        const PressableRows* rows = PressableRows::of(widget());
        return rows ? kHeaderChildren + static_cast<int>(rows->shownRows().size()) : 0;
    }
    QAccessibleInterface* child(int index) const override {
        PressableRows* rows = PressableRows::of(widget());
        if (!rows) return nullptr;
        if (index == 0) return QAccessible::queryAccessibleInterface(tree()->header());
        const auto shown = rows->shownRows();
        const int row = index - kHeaderChildren;
        // The index may come from an earlier count, before rows were removed or collapsed; one
        // outside the present rows gives null.
        if (row < 0 || row >= shown.size()) return nullptr;
        return rows->rowInterface(shown.at(row));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        PressableRows* rows = PressableRows::of(widget());
        if (!rows || !child) return -1;
        if (child->object() && child->object() == tree()->header()) return 0;
        const auto shown = rows->shownRows();
        for (int index = 0; index < shown.size(); ++index) {
            // Pointers can be compared because a row keeps one interface until the rows change.
            // The search makes the interfaces of the rows it passes if they do not exist yet.
            if (rows->rowInterface(shown.at(index)) == child) return kHeaderChildren + index;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        auto* tree = static_cast<QTreeWidget*>(widget());
        PressableRows* rows = PressableRows::of(tree);
        // The point comes in screen coordinates, while `itemAt` expects the viewport's.
        QTreeWidgetItem* row = tree->itemAt(tree->viewport()->mapFromGlobal(QPoint(x, y)));
        return rows && row ? rows->rowInterface(row) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        auto* tree = static_cast<QTreeWidget*>(widget());
        PressableRows* rows = PressableRows::of(tree);
        QTreeWidgetItem* row = tree->currentItem();
        if (!rows || !row || !tree->hasFocus()) return nullptr;
        // A current item that is hidden or under a collapsed group has no place in the numbering,
        // so it is not reported as a child.
        return rows->shownRows().contains(row) ? rows->rowInterface(row) : nullptr;
    }

private:
    static constexpr int kHeaderChildren = 1;

    [[nodiscard]] QTreeWidget* tree() const { return static_cast<QTreeWidget*>(widget()); }
};

QAccessibleInterface* rowsInterface(const QString&, QObject* object) {
    auto* tree = qobject_cast<QTreeWidget*>(object);
    if (tree && PressableRows::of(tree)) return new RowsAccessible(tree);
    return nullptr;
}

// Collects in display order, a parent before its children, and does not descend into hidden or
// collapsed rows. An expanded A with children A1 and a collapsed A2, followed by B, gives A, A1,
// A2, B.
void addShown(QTreeWidgetItem* row, QList<QTreeWidgetItem*>& shown) {
    if (row->isHidden()) return;
    shown << row;
    if (!row->isExpanded()) return;
    for (int index = 0; index < row->childCount(); ++index) addShown(row->child(index), shown);
}

}  // namespace

PressableRows::PressableRows(QTreeWidget* tree, std::function<void(QTreeWidgetItem*)> onPress)
    : QObject(tree), tree_(tree), onPress_(std::move(onPress)) {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(rowsInterface); });
    tree_->installEventFilter(this);
    // An interface made for the tree before (by an accessibility event of its construction)
    // knows nothing of the rows' press; it goes, so that the next query makes ours.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(tree_);
    if (iface && !dynamic_cast<RowsAccessible*>(iface))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    // Both signals arrive while the items still exist. A removal drops the interfaces of all rows,
    // not just of those leaving; the others are made again when asked for. Insertions need no such
    // step, as existing items keep their addresses.
    QAbstractItemModel* model = tree_->model();
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &PressableRows::dropInterfaces);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &PressableRows::dropInterfaces);
}

// Qt's accessibility cache outlives this object and would keep the row interfaces, so they are
// removed here.
PressableRows::~PressableRows() { dropInterfaces(); }

PressableRows* PressableRows::attach(QTreeWidget* tree,
                                     std::function<void(QTreeWidgetItem*)> onPress) {
    return new PressableRows(tree, std::move(onPress));
}

PressableRows* PressableRows::of(const QObject* object) {
    return object ? object->findChild<PressableRows*>(QString(), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

QList<QTreeWidgetItem*> PressableRows::shownRows() const {
    QList<QTreeWidgetItem*> shown;
    for (int index = 0; index < tree_->topLevelItemCount(); ++index)
        addShown(tree_->topLevelItem(index), shown);
    return shown;
}

QAccessibleInterface* PressableRows::rowInterface(QTreeWidgetItem* row) {
    if (const auto it = interfaces_.constFind(row); it != interfaces_.constEnd())
        return QAccessible::accessibleInterface(*it);
    auto* iface = new RowAccessible(this, row);
    // Registering hands the interface to Qt's cache, which deletes it in
    // `deleteAccessibleInterface`; only the id is kept here.
    interfaces_.insert(row, QAccessible::registerAccessibleInterface(iface));
    return iface;
}

void PressableRows::press(QTreeWidgetItem* row) {
    // Keys and accessibility actions pass rows on without checking whether they are enabled, so
    // disabled ones are refused here.
    if (!row || !(row->flags() & Qt::ItemIsEnabled) || !onPress_) return;
    // A copy: the press may take the tree, and this with it.
    const auto action = onPress_;
    action(row);
}

void PressableRows::dropInterfaces() {
    // The ids are copied and the table emptied first, so that a lookup during the deletions cannot
    // find the id of an interface already deleted.
    const auto ids = interfaces_.values();
    interfaces_.clear();
    for (const QAccessible::Id id : ids) {
        QAccessible::deleteAccessibleInterface(id);
    }
}

bool PressableRows::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Without a current row the key is left to the tree. With one it is consumed even if the
        // row is disabled or the key repeats, though neither runs the action.
        if (isRowPressKey(*key) && tree_->currentItem()) {
            if (!key->isAutoRepeat()) press(tree_->currentItem());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kestro::ui_kit
