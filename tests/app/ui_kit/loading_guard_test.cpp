/*
 * Checks how a LoadingGuard, showLoading and hideLoading together put a loading dialog on a page
 * stack and take it off again. showLoading pushes the dialog at once and returns a task that ends
 * when the dialog is gone; when it shows nothing, the task is ready immediately. The tests
 * therefore keep the task, act on the guard or the widgets, and let runTask turn the event loop
 * until it ends. The fixture pushes one page, so a stack depth of 1 means the bare page and 2
 * means one dialog over it.
 */
#include "app/ui_kit/loading_guard.h"

#include "app/core/routing/page_stack.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/circular_spinner.h"
#include "kit_fixture.h"
#include "tests/support/run_task.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace kestro::ui_kit {
namespace {

using kestro::testing::runTask;
using kestro::testing::spinUntil;

class LoadingGuardTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        window_ = std::make_unique<QWidget>();
        window_->resize(420, 720);
        stack_ = std::make_unique<core::PageStack>(window_.get());
        stack_->push(new QLabel(QStringLiteral("page")), core::Route::Kind::Page);
        window_->show();
    }
    // The stack was built on a raw pointer to the window, so it goes first. The base class resets
    // the shared environment last, when no widget of this test is left to use it.
    void TearDown() override {
        stack_.reset();
        window_.reset();
        KitTest::TearDown();
    }
    // Without the flush, a dialog already popped but still awaiting its deletion would be counted
    // too.
    int loadingDialogs() const {
        flushDeletes();
        return static_cast<int>(
            window_->findChildren<QWidget*>(QStringLiteral("loadingDialog")).size());
    }

    std::unique_ptr<QWidget> window_;
    std::unique_ptr<core::PageStack> stack_;
};

// Hiding closes the guard in both cases. A guard that was never shown is disposed at once, while a
// shown one stays undisposed until its dialog has gone.
TEST(LoadingGuardStates, HideBeforeShowDisposes) {
    struct Case {
        const char* name;
        bool shownFirst;
        bool wantClosed;
        bool wantDisposed;
    };
    const Case cases[] = {{"never shown", false, true, true}, {"shown", true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadingGuard guard;
        // Sets the state by hand, so this case needs neither a stack nor a dialog.
        if (c.shownFirst) guard.markShown();
        hideLoading(guard);
        EXPECT_EQ(guard.closed(), c.wantClosed);
        EXPECT_EQ(guard.disposed(), c.wantDisposed);
    }
}

TEST_F(LoadingGuardTest, UsualSequenceShowsOneDialogAndClosesIt) {
    LoadingGuard guard;
    auto first = showLoading(guard, *stack_, QStringLiteral("Loading"));
    EXPECT_TRUE(guard.shown());
    EXPECT_EQ(loadingDialogs(), 1);
    auto second = showLoading(guard, *stack_);
    EXPECT_TRUE(second.isReady()) << "a second call returns at once";
    EXPECT_EQ(stack_->depth(), 2);

    hideLoading(guard);
    // The outer optional is empty if the task did not end. The inner one is the dialog's answer,
    // which is empty when the guard closed it and no button was pressed.
    const auto result = runTask(std::move(first));
    ASSERT_TRUE(result) << "loading dialog stayed open";
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(stack_->depth(), 1);
    // The disposal may come a little after the task's end, so the loop is turned until it is seen.
    ASSERT_TRUE(spinUntil([&] { return guard.disposed(); }));
    // A used guard never shows again.
    auto again = showLoading(guard, *stack_);
    EXPECT_TRUE(again.isReady());
    EXPECT_EQ(stack_->depth(), 1);
}

TEST_F(LoadingGuardTest, HiddenBeforeItWasShownShowsNothing) {
    LoadingGuard guard;
    hideLoading(guard);
    auto shown = showLoading(guard, *stack_);
    EXPECT_TRUE(shown.isReady());
    EXPECT_EQ(stack_->depth(), 1);
}

TEST_F(LoadingGuardTest, WaitsUntilTheDialogAboveItIsGone) {
    LoadingGuard guard;
    auto loading = showLoading(guard, *stack_);
    auto notice = showAppDialog(*stack_, {.title = QStringLiteral("Notice")});
    hideLoading(guard);
    // Gives a wrong early close time to happen; depth 3 is the page, the loading dialog and the
    // notice.
    kestro::testing::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(stack_->depth(), 3) << "covered: it must not close yet";
    // The loading dialog was opened without an option and so has no such button: the one found
    // belongs to the notice.
    QTest::mouseClick(window_->findChild<QPushButton*>(QStringLiteral("popup_dismiss_button")),
                      Qt::LeftButton);
    ASSERT_TRUE(runTask(std::move(notice)));
    // No second hideLoading is needed: the earlier request takes effect once the notice is gone.
    ASSERT_TRUE(runTask(std::move(loading)));
    EXPECT_EQ(stack_->depth(), 1);
}

TEST_F(LoadingGuardTest, OptionButtonAnswersTrueAndEscapeDoesNothing) {
    LoadingGuard guard;
    auto loading = showLoading(guard, *stack_, QStringLiteral("Slow"), QStringLiteral("Cancel"));
    auto* overlay = window_->findChild<DialogOverlay*>(QStringLiteral("dialogOverlay"));
    ASSERT_NE(overlay, nullptr);
    QTest::keyClick(overlay, Qt::Key_Escape);
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(2, 2));  // beside the dialog
    EXPECT_EQ(stack_->depth(), 2);
    QTest::mouseClick(window_->findChild<QPushButton*>(QStringLiteral("popup_dismiss_button")),
                      Qt::LeftButton);
    const auto result = runTask(std::move(loading));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::optional<bool>(true));
    // The button alone ends the guard, without a call to hideLoading.
    EXPECT_TRUE(guard.disposed());
}

TEST_F(LoadingGuardTest, RemovedDialogDisposesItsGuard) {
    LoadingGuard guard;
    auto loading = showLoading(guard, *stack_);
    // Takes the dialog away from outside, as navigation would, with the guard still open.
    stack_->popToFirst();
    ASSERT_TRUE(runTask(std::move(loading)));
    EXPECT_TRUE(guard.disposed());
    hideLoading(guard);
    EXPECT_FALSE(guard.closed()) << "a disposed guard ignores the end of the work";
}

TEST_F(LoadingGuardTest, DialogShowsASpinnerAndAButtonOnlyWithALabel) {
    struct Case {
        const char* name;
        std::optional<QString> option;
        bool button;
    };
    const Case cases[] = {{"no option", std::nullopt, false},
                          {"option", QStringLiteral("Cancel"), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog of the previous case is popped but may still exist, and findChild could
        // return it in place of the new one.
        flushDeletes();
        LoadingGuard guard;
        auto loading = showLoading(guard, *stack_, QStringLiteral("Wait"), c.option);
        auto* dialog = window_->findChild<QWidget*>(QStringLiteral("loadingDialog"));
        ASSERT_NE(dialog, nullptr);
        auto* spinner = dialog->findChild<CircularSpinner*>(QStringLiteral("loadingIndicator"));
        ASSERT_NE(spinner, nullptr);
        EXPECT_DOUBLE_EQ(spinner->strokeWidth(), 4);
        EXPECT_TRUE(spinner->isTurning());
        auto* button = dialog->findChild<QPushButton*>(QStringLiteral("popup_dismiss_button"));
        EXPECT_EQ(button != nullptr, c.button);
        if (button) EXPECT_EQ(button->text(), *c.option);
        hideLoading(guard);
        ASSERT_TRUE(runTask(std::move(loading)));
        EXPECT_EQ(stack_->depth(), 1);
    }
}

// The guard is destroyed while its dialog is up, so the dialog has to close without a hideLoading
// call and without touching the guard again.
TEST_F(LoadingGuardTest, AGuardThatGoesAwayClosesItsDialog) {
    auto guard = std::make_unique<LoadingGuard>();
    auto loading = showLoading(*guard, *stack_);
    ASSERT_EQ(stack_->depth(), 2);
    guard.reset();  // its owner ended without ending the work
    const auto result = runTask(std::move(loading));
    ASSERT_TRUE(result) << "the dialog would have stayed over the page for good";
    EXPECT_EQ(stack_->depth(), 1);
}

}  // namespace
}  // namespace kestro::ui_kit
