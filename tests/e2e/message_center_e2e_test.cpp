#include "app/account/pages/login_page.h"
#include "app/account/user_model.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/core/startup/shared_models.h"
#include "app/engagement/pages/in_app_message_page.h"
#include "app/engagement/pages/message_center_page.h"
#include "app/membership/widgets/progress_button.h"
#include "tests/e2e/host_app_fixture.h"
#include "tests/support/run_task.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kestro {
namespace {

using namespace std::chrono_literals;

// The host program with the application library against the test service, whose message
// endpoint holds three messages: from the home screen to the message centre and back from
// one message.
class MessageCenterEndToEnd : public testing::PacketTunnelHostApp {
protected:
    static core::AppRouter& router() { return *core::AppRouter::current(); }

    void openRoute(const QString& name) {
        ASSERT_TRUE(testing::runTask(core::openRoute(name, router().contextWidget())));
    }
    // Types into the login page's fields as a user does, presses the button and waits for the
    // home the sign-in ends on, where a person goes on from.
    void signIn() {
        ASSERT_NO_FATAL_FAILURE(signInToHome(QStringLiteral("tester@example.com"),
                                             testservice::AccountStore::kSamplePassword));
    }
};

TEST_F(MessageCenterEndToEnd, ReadingAMessageLowersTheUnreadCount) {
    startHost();
    agreeToConsent();
    ASSERT_TRUE(reachedFirstScreen());
    account::UserModel* user = core::sharedModels().user;
    ASSERT_NE(user, nullptr);
    ASSERT_NO_FATAL_FAILURE(signIn());
    // The new user's messages are fetched with its token.
    ASSERT_TRUE(testing::spinUntil(
        [&] { return user->isLoggedInAndValid() && user->unreadCount() == 3; }, 20s));

    ASSERT_NO_FATAL_FAILURE(openRoute(QStringLiteral("inAppMessage")));
    EXPECT_EQ(router().currentRouteName(), QStringLiteral("inAppMessage"));
    QPointer<engagement::MessageCenterPage> centre;
    ASSERT_TRUE(testing::spinUntil([&] {
        centre = window->findChild<engagement::MessageCenterPage*>();
        return centre && centre->isVisible();
    }));
    auto cards = shown<QPushButton>("messageCard");
    ASSERT_EQ(cards.size(), 3);
    QTest::mouseClick(cards.front(), Qt::LeftButton);

    QPointer<engagement::InAppMessagePage> message;
    ASSERT_TRUE(testing::spinUntil([&] {
        message = window->findChild<engagement::InAppMessagePage*>();
        return message && message->isVisible();
    }));
    EXPECT_EQ(user->unreadCount(), 3);
    // The message page's own Back, clicked as a person clicks it.
    QToolButton* back = nullptr;
    for (auto* button : message->findChildren<QToolButton*>(QStringLiteral("backButton")))
        if (button->isVisibleTo(message)) back = button;
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_TRUE(testing::spinUntil([&] { return user->unreadCount() == 2; }));
    EXPECT_EQ(router().currentRouteName(), QStringLiteral("inAppMessage"));
    ASSERT_TRUE(testing::spinUntil([&] {
        if (!centre) return false;
        cards = shown<QPushButton>("messageCard");
        return cards.size() == 3 && !cards.front()->property("unread").toBool();
    }));
}

}  // namespace
}  // namespace kestro
