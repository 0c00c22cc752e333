#pragma once

#include <QAccessible>
#include <QHash>
#include <QObject>

#include <functional>

class QAccessibleInterface;
class QTreeWidget;
class QTreeWidgetItem;

namespace kestro::ui_kit {

// Makes the rows of a tree controls a person presses: Space or Enter on the current row, and
// the accessibility press action of a row, run the same action as a tap. Assistive
// technologies see the rows shown (those of collapsed groups are left out) as items of the
// tree, each with a press action.
class PressableRows : public QObject {
    Q_OBJECT
public:
    // Attaches to `tree`, which owns the result; before the tree is first shown.
    static PressableRows* attach(QTreeWidget* tree, std::function<void(QTreeWidgetItem*)> onPress);
    [[nodiscard]] static PressableRows* of(const QObject* object);
    ~PressableRows() override;

    [[nodiscard]] QTreeWidget* tree() const { return tree_; }
    // The rows shown, top to bottom.
    [[nodiscard]] QList<QTreeWidgetItem*> shownRows() const;
    // The accessible interface of `row`, made on first use and kept until the rows change.
    [[nodiscard]] QAccessibleInterface* rowInterface(QTreeWidgetItem* row);
    void press(QTreeWidgetItem* row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PressableRows(QTreeWidget* tree, std::function<void(QTreeWidgetItem*)> onPress);
    // The rows are about to go: their interfaces go first.
    void dropInterfaces();

    QTreeWidget* tree_;
    std::function<void(QTreeWidgetItem*)> onPress_;
    QHash<QTreeWidgetItem*, QAccessible::Id> interfaces_;
};

}  // namespace kestro::ui_kit
