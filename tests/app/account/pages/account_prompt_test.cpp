/*
 * Drives the account prompt, the forced sign-out and the expiry notice with a live router and
 * overlay dialogs. A test usually opens a page, starts the task under test, presses a button in
 * the dialog it raised, then runs the task to its end before checking the route. The prompt's
 * delay comes from the shared accountTimings(), which tests change and the fixture restores. The
 * forced sign-out is not awaited as a task; its end is seen when forcedLogoutRunning on the model
 * drops.
 */
#include "app/account/pages/account_prompt.h"

#include "app/account/expiry_notice.h"
#include "app/account/pages/account_required_dialog.h"
#include "app/account/sign_in.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/routing/page_presence.h"
#include "app/service/api_result.h"
#include "app/ui_kit/dialog_overlay.h"
#include "app/ui_kit/snack_bar.h"
#include "tests/app/account/pages/pages_fixture.h"

#include <QLabel>
#include <QPointer>

namespace kestro::account {
namespace {

using core::Json;
using testing::runTask;
using testing::spinUntil;
using namespace std::chrono_literals;

class AccountPromptTest : public AccountPagesTest {
protected:
    void TearDown() override {
        // accountTimings() returns a shared object that outlives the test, so a 2 s or 300 ms
        // delay set here would otherwise carry over into later tests.
        accountTimings() = AccountTimings{};
        AccountPagesTest::TearDown();
    }
    // A page that cannot be shown without an account, on top of home.
    QWidget* openGuardedPage() {
        router_->pushNamed(QStringLiteral("qrLoginScanner"));
        return topPage();
    }
    // Counts overlays by what they contain, so a dialog of another kind does not add to the
    // number.
    [[nodiscard]] int promptCount() const {
        int count = 0;
        for (auto* dialog : dialogs()) {
            if (dialog->findChild<AccountRequiredDialog*>()) ++count;
        }
        return count;
    }
};

TEST_F(AccountPromptTest, TwoCallsShowOnePrompt) {
    QWidget* page = openGuardedPage();
    // The call runs far enough to show the dialog before it returns; the task then stays pending
    // until the dialog is closed. That is why the count can be checked without spinning the event
    // loop.
    auto first = showAccountRequired(page);
    auto second = showAccountRequired(page);
    EXPECT_TRUE(second.isReady());  // returned at once
    EXPECT_EQ(promptCount(), 1);
    EXPECT_TRUE(accountPromptShowing());
    // The screen behind is blurred into the dialog's backdrop.
    auto* dialog = dialogs()[0]->findChild<AccountRequiredDialog*>();
    EXPECT_FALSE(dialog->backdrop().isNull());
    press(dialogs()[0], "dialogCloseButton");
    ASSERT_TRUE(runTask(std::move(first)));
    EXPECT_FALSE(accountPromptShowing());
    EXPECT_EQ(topPage(), page);  // without the replace option the page stays
    // Only a prompt that is still open blocks another; once the first task has ended the same page
    // may ask again.
    auto third = showAccountRequired(page);
    EXPECT_EQ(promptCount(), 1);
    press(dialogs()[0], "popup_dismiss_button");  // register
    ASSERT_TRUE(runTask(std::move(third)));
    EXPECT_EQ(routeName(), QStringLiteral("code"));
    router_->pop();
    EXPECT_EQ(topPage(), page);  // pushed on top of it
}

TEST_F(AccountPromptTest, SigningInReplacesThePageThatAsked) {
    QWidget* page = openGuardedPage();
    auto prompt = showAccountRequired(page, true);
    press(dialogs()[0], "accountRequiredLoginButton");
    ASSERT_TRUE(runTask(std::move(prompt)));
    EXPECT_EQ(routeName(), QStringLiteral("login"));
    // Popping shows what lies under the login page. Landing on home rather than on the scanner
    // page proves that login took its place instead of going on top.
    router_->pop();
    EXPECT_EQ(routeName(), QStringLiteral("home"));
}

TEST_F(AccountPromptTest, ADismissedPromptClosesThePageNoSoonerThanItsDelay) {
    // Dismissed early: the page stays until the delay has run out.
    accountTimings().promptCloseDelay = 2s;
    QWidget* early = openGuardedPage();
    auto prompt = showAccountRequired(early, true);
    press(dialogs()[0], "dialogCloseButton");
    testing::spinFor(50ms);
    EXPECT_EQ(topPage(), early);
    // The task spans the wait as well as the dialog: it ends only after the remainder of the 2 s,
    // with the page already closed.
    ASSERT_TRUE(runTask(std::move(prompt)));
    EXPECT_EQ(routeName(), QStringLiteral("home"));

    // Dismissed after the delay: it closes at once.
    accountTimings().promptCloseDelay = 1ms;
    QWidget* late = openGuardedPage();
    auto again = showAccountRequired(late, true);
    testing::spinFor(30ms);
    press(dialogs()[0], "dialogCloseButton");
    ASSERT_TRUE(runTask(std::move(again)));
    EXPECT_EQ(routeName(), QStringLiteral("home"));
}

TEST_F(AccountPromptTest, TheDelayedCloseClosesOnlyThePageThatAsked) {
    // Leaves time to put another dialog up between the dismissal and the close.
    accountTimings().promptCloseDelay = 300ms;
    // QPointer turns null when the widget is destroyed, so the wait below can watch a page that
    // may be deleted during it.
    QPointer<QWidget> page = openGuardedPage();
    auto prompt = showAccountRequired(page, true);
    press(dialogs()[0], "dialogCloseButton");
    // Before the delay is up something else opens a dialog over everything.
    QPointer<QLabel> other = new QLabel(QStringLiteral("a notice"));
    auto notice = ui_kit::DialogOverlay::present(router_->rootNavigator(), other.data());
    ASSERT_TRUE(runTask(std::move(prompt)));
    // The null test has to come first: the page counts as gone when it is either destroyed or no
    // longer shown.
    ASSERT_TRUE(spinUntil([&] { return !page || !core::pageShown(page); }));
    EXPECT_EQ(routeName(), QStringLiteral("home"));
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->isVisible());
    ui_kit::DialogOverlay::closeFrom(other, std::nullopt);
    EXPECT_TRUE(runTask(std::move(notice)));
}

TEST_F(AccountPromptTest, ARefusedTokenSignsOutWithOneDialogAndGoesHome) {
    bool signedIn = false;
    AccountCallbacks callbacks;
    callbacks.onSuccess = [&signedIn](const UserAccount&) { signedIn = true; };
    ASSERT_TRUE(runTask(loginWithPassword(*model_, QStringLiteral("tester"),
                                          testservice::AccountStore::kSamplePassword, std::nullopt,
                                          std::move(callbacks))));
    ASSERT_TRUE(signedIn);
    router_->pushNamed(QStringLiteral("code"));
    int errors = 0;
    // Only the text is filled in, so the refusal has to be recognised by its message.
    const service::ApiException refused(std::nullopt, QStringLiteral("invalid token"),
                                        std::nullopt);
    UserErrorOptions options;
    options.onError = [&errors](const service::ApiException&) { ++errors; };
    // Two refusals in a row, as when several requests fail together. Both are taken over by the
    // forced sign-out, so onError is not called and one dialog appears.
    handleUserApiError(*model_, refused, options);
    handleUserApiError(*model_, refused, options);
    ASSERT_TRUE(spinUntil([&] { return !dialogs().isEmpty(); }));
    // Gives a second dialog time to turn up; without the pause the count of one would prove
    // little.
    testing::spinFor(50ms);
    ASSERT_EQ(dialogs().size(), 1);
    EXPECT_EQ(titleOf(dialogs()[0]), text("device_logged_out_title"));
    EXPECT_EQ(errors, 0);
    press(dialogs()[0], "popup_dismiss_button");
    ASSERT_TRUE(spinUntil([&] { return !model_->forcedLogoutRunning; }));
    EXPECT_FALSE(model_->user());
    EXPECT_FALSE(storedEntry(QStringLiteral("user")));
    EXPECT_EQ(routeName(), QStringLiteral("home"));
    // A deletion request would reach the service some time after the sign-out, so wait before
    // asserting that there was none.
    testing::spinFor(100ms);
    EXPECT_TRUE(service_.accounts().deletions().isEmpty());  // the server ended it already

    // Signed out now: the next refusal is an ordinary error.
    handleUserApiError(*model_, refused, options);
    // The counter stood at 0 through the whole sign-out, so the 1 comes from this last call.
    EXPECT_EQ(errors, 1);
}

TEST_F(AccountPromptTest, AForcedSignOutWhoseContextWentShowsNothingAndCanRunAgain) {
    auto valid = validUser();
    model_->setUser(valid);
    auto* context = new QWidget(&window_);
    ASSERT_TRUE(forceLogout(*model_, context));
    EXPECT_TRUE(model_->forcedLogoutRunning);
    EXPECT_TRUE(forceLogout(*model_, context));  // a second call does nothing more
    // The event loop has not run since forceLogout, so the sign-out finds its context already gone
    // when it resumes.
    delete context;
    // The flag must drop on this path too; if it stayed set, the next forceLogout would be taken
    // for a repeat and show nothing.
    ASSERT_TRUE(spinUntil([&] { return !model_->forcedLogoutRunning; }));
    EXPECT_TRUE(dialogs().isEmpty());
    // No dialog was shown, so the user stays signed in.
    EXPECT_TRUE(model_->user());
    ASSERT_TRUE(forceLogout(*model_, router_->contextWidget()));
    ASSERT_TRUE(spinUntil([&] { return dialogs().size() == 1; }));
    press(dialogs()[0], "popup_dismiss_button");
    ASSERT_TRUE(spinUntil([&] { return !model_->forcedLogoutRunning; }));
    EXPECT_FALSE(model_->user());
}

TEST_F(AccountPromptTest, TheExpiryNoticeCountsWholeDaysOfPaidPlans) {
    struct Case {
        const char* name;
        std::chrono::seconds left;
        const char* type;
        std::optional<int> days;
    };
    // Part days are dropped: 7 days 23 hours gives 7, and 5 hours gives 0, which is still a notice
    // and differs from nullopt. Eight whole days are too many for one. The extra hour in that row
    // keeps it at eight while the test runs.
    const Case cases[] = {
        {"7 days 23 hours", 7 * 24h + 23h, "vip", 7},  {"under a day", 5h, "regular", 0},
        {"8 days", 8 * 24h + 1h, "vip", std::nullopt}, {"free plan", 2 * 24h, "free", std::nullopt},
        {"no type", 2 * 24h, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto user = validUser(QStringLiteral("42"), c.left);
        user.type = QString::fromLatin1(c.type);
        model_->setUser(user);
        EXPECT_EQ(expiryNoticeDays(*model_), c.days);
    }
    model_->setUser(std::nullopt);
    EXPECT_EQ(expiryNoticeDays(*model_), std::nullopt);

    // Exactly 72 hours would already count as 2 whole days by the time it is read; the added hour
    // holds it at 3.
    model_->setUser(validUser(QStringLiteral("42"), 3 * 24h + 1h));
    ASSERT_TRUE(runTask(showExpiryNotice(*model_, topPage())));
    auto* bar = window_.findChild<ui_kit::SnackBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->text().contains(QLatin1Char('3')));
}

}  // namespace
}  // namespace kestro::account
