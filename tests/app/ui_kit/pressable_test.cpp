/*
 * Checks that menu rows and settings rows answer an accessibility action, a mouse click, Space and
 * Return, and that tree rows answer the accessibility action and the same two keys. press() sends
 * one kind of input to a widget, and the kRows table builds both kinds of row with their action
 * wired to a counter in the test, so one loop covers them. A window has to be exposed, and active
 * for keys, before input is sent. Effects of the accessibility action are awaited with
 * spinUntil(), since they may come later from the event loop.
 */
#include "app/ui_kit/menu_row.h"
#include "app/ui_kit/pages/settings_row.h"
#include "app/ui_kit/pressable_rows.h"
#include "tests/support/run_task.h"

#include <QAccessible>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace kestro::ui_kit {
namespace {

using kestro::testing::spinUntil;

enum class Press { Accessibility, Mouse, Space, Enter };

// Presses `widget` as a person does; false when the widget offers no such press.
bool press(QWidget* widget, Press how) {
    switch (how) {
        case Press::Accessibility: {
            // The interface may be missing, may carry no actions, or may not list the press
            // action; each of these gives false before doAction() is reached, which the test of
            // rows without an action relies on.
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
            QAccessibleActionInterface* actions = iface ? iface->actionInterface() : nullptr;
            if (!actions ||
                !actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
                return false;
            actions->doAction(QAccessibleActionInterface::pressAction());
            return true;
        }
        case Press::Mouse:
            QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
            return true;
        case Press::Space:
        case Press::Enter:
            // hasFocus() stays false until the widget's window is the active one, so activation is
            // requested and waited for first. If the window or the widget does not get there, the
            // result is false and no key is sent.
            widget->window()->activateWindow();
            if (!QTest::qWaitForWindowActive(widget->window())) return false;
            widget->setFocus(Qt::TabFocusReason);
            if (!widget->hasFocus()) return false;
            QTest::keyClick(widget, how == Press::Space ? Qt::Key_Space : Qt::Key_Return);
            return true;
    }
    return false;
}

// The rows the menus and the settings build: each press runs the row's action once, and
// assistive technologies see a button.
struct PressableCase {
    const char* name;
    // Builds the row as a child of `parent`, which then owns it, and makes its action add one to
    // `*presses`. The counter has to outlive the last press.
    std::function<QWidget*(QWidget* parent, int* presses)> make;
};

const PressableCase kRows[] = {
    {"menu row",
     [](QWidget* parent, int* presses) -> QWidget* {
         MenuTileLook look;
         look.label = QStringLiteral("Settings");
         look.onTap = [presses] { ++*presses; };
         return new MenuTile(look, parent);
     }},
    {"settings row",
     [](QWidget* parent, int* presses) -> QWidget* {
         auto* row = new SettingsRow(QStringLiteral("Language"), QStringLiteral("English"),
                                     QColor(Qt::black), true, parent);
         // No receiver object is given, so the connection lasts until the row, its sender, is
         // destroyed.
         QObject::connect(row, &SettingsRow::activated, [presses] { ++*presses; });
         return row;
     }},
};

TEST(PressableTest, MenuAndSettingsRowsArePressedByEveryKindOfPress) {
    for (const PressableCase& row : kRows) {
        SCOPED_TRACE(row.name);
        QWidget window;
        int presses = 0;
        QWidget* widget = row.make(&window, &presses);
        // No layout sizes the row, and the mouse press aims at the centre of its rect: (149, 23)
        // for 300 by 48.
        widget->resize(300, 48);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Button);
        int expected = 0;
        for (Press how : {Press::Accessibility, Press::Mouse, Press::Space, Press::Enter}) {
            ASSERT_TRUE(press(widget, how)) << int(how);
            ++expected;
            // The counter has to equal 1, 2, 3 and 4 in turn. A press that runs the action twice
            // takes it past `expected`, and the wait then fails instead of passing on "at least
            // once".
            EXPECT_TRUE(spinUntil([&] { return presses == expected; })) << int(how);
        }
    }
}

TEST(PressableTest, ARowWithoutAnActionOffersNoPress) {
    QWidget window;
    MenuTileLook look;
    look.label = QStringLiteral("Off");
    look.enabled = false;
    look.onTap = [] { FAIL() << "a disabled row was pressed"; };
    auto* tile = new MenuTile(look, &window);
    // The flag that is true for the settings row in kRows is false here, and the row then offers
    // neither the press action nor focus.
    auto* settings = new SettingsRow(QStringLiteral("Country"), QStringLiteral("Japan"),
                                     QColor(Qt::black), false, &window);
    window.show();
    for (QWidget* widget : {static_cast<QWidget*>(tile), static_cast<QWidget*>(settings)}) {
        // The accessibility press is the one to ask with: the mouse branch of press() returns true
        // for whatever widget it is given.
        EXPECT_FALSE(press(widget, Press::Accessibility));
        EXPECT_EQ(widget->focusPolicy(), Qt::NoFocus);
    }
}

// A tree whose rows are pressed: the rows shown are its accessible children after its header
// (the numbering of the view's own accessibility events), each with a press action; Space and
// Enter press the current row.
TEST(PressableTest, TreeRowsArePressedByTheAccessibilityActionAndTheKeyboard) {
    QTreeWidget tree;
    auto* single = new QTreeWidgetItem(QStringList{QStringLiteral("Japan")});
    auto* group = new QTreeWidgetItem(QStringList{QStringLiteral("United States")});
    // The line break splits the label for assistive technologies: "New York" becomes the name and
    // "fast" the description.
    auto* york = new QTreeWidgetItem(QStringList{QStringLiteral("New York\nfast")});
    group->addChild(york);
    tree.addTopLevelItem(single);
    tree.addTopLevelItem(group);
    QList<QTreeWidgetItem*> pressed;
    PressableRows::attach(&tree, [&](QTreeWidgetItem* row) {
        // A row with children toggles and is not recorded, so `pressed` collects leaves alone.
        if (row->childCount() > 0) {
            row->setExpanded(!row->isExpanded());
            return;
        }
        pressed << row;
    });
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));

    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(&tree);
    ASSERT_NE(rows, nullptr);
    // Walks the children afresh on each call, because opening a group changes their number. Gives
    // nullptr when no shown row has the name.
    const auto rowNamed = [&](const QString& name) -> QAccessibleInterface* {
        for (int index = 0; index < rows->childCount(); ++index) {
            QAccessibleInterface* row = rows->child(index);
            if (row && row->text(QAccessible::Name) == name) return row;
        }
        return nullptr;
    };
    // A failed ASSERT returns from this lambda only, so its callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    const auto pressRow = [](QAccessibleInterface* row) {
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->actionInterface(), nullptr);
        ASSERT_TRUE(row->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
        row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    ASSERT_EQ(rows->childCount(), 3);
    EXPECT_EQ(rows->child(0)->object(), tree.header());
    // Compares pointers, so a row has to answer with the same interface each time it is asked for.
    EXPECT_EQ(rows->child(1), rowNamed(QStringLiteral("Japan")));
    EXPECT_EQ(rows->indexOfChild(rows->child(0)), 0);
    EXPECT_EQ(rowNamed(QStringLiteral("New York")), nullptr);  // its group is closed
    EXPECT_TRUE(rowNamed(QStringLiteral("United States"))->state().collapsed);

    ASSERT_NO_FATAL_FAILURE(pressRow(rowNamed(QStringLiteral("United States"))));
    ASSERT_TRUE(spinUntil([&] { return group->isExpanded(); }));
    // The open group adds one row: header 0, Japan 1, United States 2, New York 3.
    ASSERT_EQ(rows->childCount(), 4);
    QAccessibleInterface* newYork = rowNamed(QStringLiteral("New York"));
    ASSERT_NE(newYork, nullptr);
    EXPECT_EQ(newYork->text(QAccessible::Description), QStringLiteral("fast"));
    EXPECT_EQ(rows->indexOfChild(newYork), 3);
    ASSERT_NO_FATAL_FAILURE(pressRow(newYork));
    ASSERT_TRUE(spinUntil([&] { return pressed.size() == 1; }));
    EXPECT_EQ(pressed.front(), york);

    tree.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tree));
    tree.setFocus();
    // Home makes the first row current. It is a leaf, so both keys are recorded; on the group they
    // would toggle it.
    QTest::keyClick(&tree, Qt::Key_Home);
    ASSERT_EQ(tree.currentItem(), single);
    QTest::keyClick(&tree, Qt::Key_Space);
    QTest::keyClick(&tree, Qt::Key_Return);
    // There is no wait here: the keys have to run the handler before keyClick() returns. Space and
    // Return each add `single` once.
    EXPECT_EQ(pressed, (QList<QTreeWidgetItem*>{york, single, single}));

    // Rows that are gone leave no interface behind.
    const QAccessible::Id gone = QAccessible::uniqueId(newYork);
    // Deletes the items, so `single`, `group`, `york` and `newYork` must not be used from here on;
    // the id taken beforehand is what can still be asked about.
    tree.clear();
    EXPECT_EQ(QAccessible::accessibleInterface(gone), nullptr);
    EXPECT_EQ(rows->childCount(), 1);
}

}  // namespace
}  // namespace kestro::ui_kit
