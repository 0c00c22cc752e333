/*
 * Drives real AppPage widgets and a PageStack and checks what a user would see or trigger. The
 * page tests first set the environment hooks they depend on, then build and show a page, and find
 * its parts by object name. Showing comes before the visibility checks because Qt reports a child
 * of a hidden window as not visible. Where a result depends on layout or window activation, the
 * test spins the event loop until that state is reached.
 */
#include "app/ui_kit/app_page.h"

#include "app/core/routing/page_stack.h"
#include "kit_fixture.h"
#include "tests/support/run_task.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro::ui_kit {
namespace {

using testing::KitTest;

TEST_F(KitTest, HostMarkersFollowTheHostState) {
    struct Case {
        const char* name;
        bool validHost;
        const char* chosenHost;
        bool listed;
        bool hideBar;
        bool retry;
        bool testHost;
    };
    // The retry marker needs three things at once: no valid host, a chosen host that is not empty,
    // and a visible bar. The test marker depends on the chosen host being unlisted, whatever the
    // answer state. "both" meets the two conditions together, while "no bar" differs from "no
    // answer yet" only in hideBar and so loses its retry marker.
    const Case cases[] = {
        {"all well", true, "api.example", true, false, false, false},
        {"no answer yet", false, "api.example", true, false, true, false},
        {"no answer, no chosen host", false, "", true, false, false, false},
        {"test host", true, "test.example", false, false, false, true},
        {"both", false, "test.example", false, false, true, true},
        {"no bar", false, "api.example", false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kitEnvironment().validHost = [&] { return c.validHost; };
        kitEnvironment().chosenHost = [&] { return QLatin1String(c.chosenHost); };
        kitEnvironment().chosenHostListed = [&] { return c.listed; };
        AppPage page(new QLabel(QStringLiteral("body")), {.hideBar = c.hideBar});
        page.show();
        auto* retry = page.findChild<QToolButton*>(QStringLiteral("retryHostMarker"));
        auto* test = page.findChild<QToolButton*>(QStringLiteral("test_hub_sign"));
        // A marker that was never created and one that is hidden both count as not shown.
        EXPECT_EQ(retry && retry->isVisible(), c.retry);
        EXPECT_EQ(test && test->isVisible(), c.testHost);
    }
}

TEST_F(KitTest, MarkersReloadInTheirModes) {
    std::vector<bool> reloads;
    // An unanswered, unlisted and non-empty host brings up both markers on one page, so each can
    // be clicked.
    kitEnvironment().validHost = [] { return false; };
    kitEnvironment().chosenHost = [] { return QStringLiteral("h"); };
    kitEnvironment().chosenHostListed = [] { return false; };
    kitEnvironment().reloadAppState = [&](bool reset) { reloads.push_back(reset); };
    AppPage page(new QLabel(QStringLiteral("body")));
    page.show();
    QTest::mouseClick(page.findChild<QToolButton*>(QStringLiteral("retryHostMarker")),
                      Qt::LeftButton);
    QTest::mouseClick(page.findChild<QToolButton*>(QStringLiteral("test_hub_sign")),
                      Qt::LeftButton);
    // The retry marker reloads without a reset, the test host marker with one; the order is that
    // of the clicks.
    EXPECT_EQ(reloads, (std::vector<bool>{false, true}));
}

TEST_F(KitTest, ScrollLineShowsOnlyAwayFromTheTop) {
    auto* area = new QScrollArea;
    auto* tall = new QWidget;
    // Far taller than the 720 high page, so the scroll range easily holds the offset of 100 used
    // below.
    tall->setMinimumHeight(3000);
    area->setWidget(tall);
    AppPage page(area, {.titleText = QStringLiteral("Long")});
    page.resize(420, 720);
    page.show();
    // The range is 0 until the area is laid out, and a scroll bar clamps its value to the range:
    // setting 100 too early would leave it at 0.
    ASSERT_TRUE(
        kestro::testing::spinUntil([&] { return area->verticalScrollBar()->maximum() > 0; }));
    EXPECT_FALSE(page.scrolled());
    area->verticalScrollBar()->setValue(100);
    EXPECT_TRUE(page.scrolled());
    area->verticalScrollBar()->setValue(0);
    EXPECT_FALSE(page.scrolled()) << "an offset of 0 is not scrolled";

    // A body that is no scroll area has no offset to follow and counts as unscrolled.
    AppPage shortPage(new QLabel(QStringLiteral("short")));
    shortPage.resize(420, 720);
    shortPage.show();
    EXPECT_FALSE(shortPage.scrolled());
}

TEST_F(KitTest, TitleTextOrBrandIcon) {
    AppPage titled(new QLabel, {.titleText = QStringLiteral("Settings")});
    auto* title = titled.findChild<QLabel*>(QStringLiteral("pageTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Settings"));

    // Until the brand icon has been looked up, the app icon shows.
    AppPage branded(new QLabel);
    // The icon takes the title's place under the same object name, so the lookup is the same and
    // only the content differs: a pixmap scaled to 33 high instead of text.
    auto* icon = branded.findChild<QLabel*>(QStringLiteral("pageTitle"));
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());
    EXPECT_EQ(icon->pixmap().height(), 33);
}

TEST_F(KitTest, TapOutsideControlsClearsTheFocus) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    auto* edit = new QLineEdit(body);
    edit->setObjectName(QStringLiteral("nameEdit"));
    column->addWidget(edit);
    column->addStretch();
    AppPage page(body);
    page.resize(420, 720);
    page.show();
    page.activateWindow();
    edit->setFocus();
    // Focus arrives only once the window is active, which may take some turns of the event loop.
    // Without this wait the last check could pass on a field that never had the focus.
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return edit->hasFocus(); }));
    // The stretch keeps the edit at the top of the column, so this point lands on empty body.
    QTest::mouseClick(body, Qt::LeftButton, {}, QPoint(200, 600));
    EXPECT_FALSE(edit->hasFocus());
}

TEST(PageStack, ResultsAndCurrentRoute) {
    QWidget host;
    host.resize(200, 200);
    core::PageStack stack(&host);
    auto* first = stack.push(new QLabel, core::Route::Kind::Page);
    auto* second = stack.push(new QLabel, core::Route::Kind::Page);
    auto* dialog = stack.push(new QLabel, core::Route::Kind::Overlay);
    host.show();
    EXPECT_TRUE(stack.isCurrent(dialog));
    EXPECT_FALSE(first->widget()->isVisible()) << "covered by the second page";
    EXPECT_TRUE(second->widget()->isVisible()) << "an overlay leaves the page below visible";
    // Taken while the dialog is still on the stack; the pop then has to complete it without the
    // event loop running.
    auto result = dialog->result();
    EXPECT_TRUE(stack.pop(QVariant(7)));
    ASSERT_TRUE(result.isDone());
    EXPECT_TRUE(stack.isCurrent(second));
    // The depth goes from 3 to 2 with the pop and to 1 here, after which a further pop is refused
    // and changes nothing.
    stack.popToFirst();
    EXPECT_TRUE(stack.isCurrent(first));
    EXPECT_FALSE(stack.pop()) << "the first route stays";
    EXPECT_EQ(stack.depth(), 1);
}

}  // namespace
}  // namespace kestro::ui_kit
