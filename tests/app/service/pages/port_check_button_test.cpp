/*
 * Covers the end of a port check: whether a dialog may open for the view that asked, and how an
 * open dialog is placed and closed. Both tests put an AppRouter on a plain host widget inside an
 * execution context scope, then look for the overlay among the host's children.
 */
#include "app/service/pages/port_check_button.h"

#include "app/core/base/execution_context.h"
#include "app/core/routing/app_router.h"
#include "app/ui_kit/dialog_overlay.h"
#include "tests/support/run_task.h"

#include <QLabel>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace kestro::service {
namespace {

using namespace std::chrono_literals;

TEST(PortCheckButton, AViewThatIsNoLongerShownGetsNoDialog) {
    core::ExecutionContext context{QStringLiteral("port-check")};
    core::ExecutionContext::Scope scope{context};
    QWidget host;
    // With a router in place a dialog would have somewhere to open, so the empty overlay list
    // below is down to the view.
    new core::AppRouter(&host, &host);
    QTcpServer listener;
    // Port 0 lets the system pick a free port, so the test does not depend on a fixed one.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    auto* view = new PortCheckButton;  // on no page: as if the version page had closed
    EXPECT_EQ(view->text(), "Check Ports");
    ASSERT_TRUE(testing::runTask(probeLocalPorts(view, {{listener.serverPort()}, 300ms})));
    EXPECT_TRUE(host.findChildren<ui_kit::DialogOverlay*>().isEmpty());
    // The view was given no parent, so no other widget deletes it.
    delete view;
}

// The result stands as a card in the middle of the window; a tap on it leaves it open and a
// tap beside it closes it.
TEST(PortCheckButton, TheResultIsACardThatATapBesideCloses) {
    core::ExecutionContext context{QStringLiteral("port-check-card")};
    core::ExecutionContext::Scope scope{context};
    QWidget host;
    host.resize(420, 720);
    auto* router = new core::AppRouter(&host, &host);
    host.show();
    // The task is kept, not awaited, because it ends only when the dialog closes; waiting here
    // would block before the taps.
    auto shown = showPortCheckDialog(QStringLiteral("1234: closed\n9876: closed"), &host);
    auto* overlay = host.findChild<ui_kit::DialogOverlay*>();
    ASSERT_NE(overlay, nullptr);
    auto* card = host.findChild<QWidget*>(QStringLiteral("port_check_dialog"));
    ASSERT_NE(card, nullptr);
    // Visibility alone is not enough: the position checks below need a card that layout has
    // already moved down from the top edge.
    ASSERT_TRUE(testing::spinUntil([&] { return card->isVisible() && card->y() > 0; }));
    EXPECT_LT(card->width(), overlay->width());
    EXPECT_LT(card->height(), overlay->height() / 2);
    EXPECT_EQ(card->geometry().center().y(), overlay->rect().center().y());

    auto* result = host.findChild<QLabel*>(QStringLiteral("port_check_result"));
    ASSERT_NE(result, nullptr);
    QTest::mouseClick(result, Qt::LeftButton);
    EXPECT_NE(router->rootNavigator().currentRoute(), nullptr) << "a tap on the card closed it";
    // Halfway between the overlay's top and the card: a card at y 300 gives a tap at y 150. The
    // check that no child lies there makes sure the overlay itself receives it.
    const QPoint beside(overlay->width() / 2, card->y() / 2);
    ASSERT_EQ(overlay->childAt(beside), nullptr);
    QTest::mouseClick(overlay, Qt::LeftButton, {}, beside);
    EXPECT_TRUE(testing::runTask(std::move(shown)));
    EXPECT_EQ(router->rootNavigator().currentRoute(), nullptr);
}

}  // namespace
}  // namespace kestro::service
