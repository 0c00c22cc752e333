/*
 * Checks how a page that lists recovered user names lets one be picked and hands it back to its
 * caller. The fixture puts two accounts on the same device into the test service, registers the
 * route, and opens the page through the router with a callback in the route arguments. The tests
 * then read the page's state and, where names exist, press its button and look at what the
 * callback received and which route is left on top.
 */
#include "app/account/pages/recover_username_page.h"

#include "app/core/routing/route_extra_codec.h"
#include "tests/app/account/pages/pages_fixture.h"

#include <QPushButton>
#include <QRadioButton>

namespace kestro::account {
namespace {

using testing::spinUntil;

class RecoverUsernamePageTest : public AccountPagesTest {
protected:
    void SetUp() override {
        AccountPagesTest::SetUp();
        core::registerRouteScreen(QStringLiteral("recoverUsername"),
                                  [this](const QVariantMap& arguments) {
                                      return new RecoverUsernamePage(model_.get(), arguments);
                                  });
        service_.accounts().clear();
        int uid = 1500;
        for (const char* name : {"ad\u2022\u2022\u2022a", "grace"}) {
            testservice::TestAccount account;
            account.uid = QString::number(uid++);
            // Each bullet takes several bytes in UTF-8, so a Latin-1 conversion would not give the
            // name the tests compare with.
            account.username = QString::fromUtf8(name);
            testservice::TestDevice device;
            device.token = QStringLiteral("token-") + account.username;
            // Both accounts carry the same device value while their tokens differ, for example
            // "token-grace".
            device.device = QStringLiteral("this-device");
            account.devices.append(device);
            service_.accounts().addAccount(account);
        }
    }
    // Opens the page with a hand-back that records what it is given.
    RecoverUsernamePage* openPage(bool withHandBack = true) {
        QVariantMap arguments;
        if (withHandBack) {
            core::RouteTextCallback handBack{[this](const QString& name) { handedBack_ = name; }};
            arguments.insert(QStringLiteral("setRecoveredCred"), QVariant::fromValue(handBack));
        }
        router_->pushNamed(QStringLiteral("recoverUsername"), arguments);
        auto* page = top<RecoverUsernamePage>();
        EXPECT_NE(page, nullptr);
        if (page) {
            // The names arrive after the page is built, so the helper waits for loading to end. It
            // uses EXPECT because the ASSERT macros need a function that returns void.
            EXPECT_TRUE(spinUntil([page] { return !page->loading(); }));
        }
        return page;
    }
    static QRadioButton* row(RecoverUsernamePage* page, int index) {
        return page->findChild<QRadioButton*>(QStringLiteral("recoveredName%1").arg(index));
    }

    // Stays empty until the callback runs, which tells "never called" from "called with an empty
    // name".
    std::optional<QString> handedBack_;
};

TEST_F(RecoverUsernamePageTest, AMaskedFirstNameIsSelectedButNeverHandedBack) {
    auto* page = openPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->names(),
              (QStringList{QStringLiteral("ad\u2022\u2022\u2022a"), QStringLiteral("grace")}));
    EXPECT_EQ(page->selectedName(), QStringLiteral("ad\u2022\u2022\u2022a"));
    ASSERT_NE(row(page, 0), nullptr);
    EXPECT_TRUE(row(page, 0)->isChecked());
    EXPECT_EQ(page->loginButton()->text(), text("go_to_login_btn"));
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    // An empty optional would not equal QString(), so this demands that the callback ran and was
    // given an empty name instead of the masked one.
    EXPECT_EQ(handedBack_, QString());
    EXPECT_EQ(routeName(), QStringLiteral("home"));
}

TEST_F(RecoverUsernamePageTest, TheLabelFollowsThePickAndTheNameGoesBack) {
    auto* page = openPage();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(row(page, 1), nullptr);
    row(page, 1)->click();
    ASSERT_TRUE(spinUntil([page] { return page->selectedName() == QLatin1String("grace"); }));
    EXPECT_EQ(page->loginButton()->text(), text("login_pre_filled_cred"));
    EXPECT_TRUE(row(page, 1)->isChecked());
    EXPECT_FALSE(row(page, 0)->isChecked());
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    EXPECT_EQ(handedBack_, QStringLiteral("grace"));
    EXPECT_EQ(routeName(), QStringLiteral("home"));
}

TEST_F(RecoverUsernamePageTest, AFailureShowsTheEmptyMessageLikeAnEmptyAnswer) {
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "failure" : "empty answer");
        // SetUp put two accounts in, and both rounds need a service without them.
        service_.accounts().clear();
        if (fails) {
            service_.accounts().setFault(testservice::account_endpoint::kContactGet,
                                         {QString(), 500});
        } else {
            service_.accounts().clearFaults();
        }
        auto* page = openPage(false);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->names().isEmpty());
        EXPECT_FALSE(page->selectedName());
        auto* empty = page->findChild<QLabel*>(QStringLiteral("recoverEmptyMessage"));
        ASSERT_NE(empty, nullptr);
        EXPECT_FALSE(empty->isHidden());
        EXPECT_TRUE(page->loginButton()->isHidden());
        EXPECT_TRUE(dialogs().isEmpty());
        // Takes this round's page off the stack, so that the next round starts from the same
        // route.
        router_->pop();
    }
}

}  // namespace
}  // namespace kestro::account
