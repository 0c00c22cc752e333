#include "app/ui_kit/scroll_area_accessibility.h"

#include <QAccessible>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace kestro::ui_kit {
namespace {

// A screen reader counts a scroll area's parts, then asks for each by its place; a scroll bar
// that goes in between leaves every place it counted answerable, and none past the end.
TEST(ScrollAreaAccessibilityTest, APartAskedForAfterAScrollBarWentIsAnsweredSafely) {
    installScrollAreaAccessibility();
    QScrollArea area;
    area.resize(200, 200);
    auto* content = new QLabel(QStringLiteral("A tall page"));
    content->setMinimumSize(150, 1000);
    area.setWidget(content);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&area);
    ASSERT_NE(iface, nullptr);
    const int counted = iface->childCount();
    ASSERT_GE(counted, 2);  // the viewport and the vertical bar's holder

    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ASSERT_FALSE(area.verticalScrollBar()->isVisible());
    for (int index = 0; index < counted; ++index) {
        QAccessibleInterface* part = iface->child(index);
        if (part) EXPECT_EQ(iface->indexOfChild(part), index);
    }
    EXPECT_EQ(iface->child(iface->childCount()), nullptr);
    EXPECT_EQ(iface->child(-1), nullptr);
    EXPECT_EQ(iface->child(counted + 5), nullptr);
    // The viewport, which holds the page, is still the first part.
    ASSERT_NE(iface->child(0), nullptr);
    EXPECT_EQ(iface->child(0)->object(), area.viewport());
}

}  // namespace
}  // namespace kestro::ui_kit
