#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/engagement/faq_content.h"
#include "app/support_chat/pages/faq_page.h"
#include "app/support_chat/pages/help_page.h"
#include "tests/e2e/host_app_fixture.h"
#include "tests/support/run_task.h"
#include "testservice/web_content_routes.h"

#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kestro {
namespace {

using namespace std::chrono_literals;

// The host program with the application library against the test service, whose
// configuration holds the help menu and whose web contents hold the FAQ: from the home
// screen to the help page, then to the FAQ.
class HelpPagesEndToEnd : public testing::PacketTunnelHostApp {
protected:
    void SetUp() override {
        service.configContent().config[QStringLiteral("en")] =
            core::dumpJson(testservice::supportPageConfigValues()).toUtf8();
        PacketTunnelHostApp::SetUp();
        startHost();
        ASSERT_NO_FATAL_FAILURE(agreeToConsent());
        ASSERT_TRUE(reachedFirstScreen()) << logMessages().join('\n').toStdString();
    }

    static core::AppRouter& router() { return *core::AppRouter::current(); }

    template <typename Page>
    Page* visiblePage() const {
        for (auto* page : window->findChildren<Page*>()) {
            if (page->isVisibleTo(window.get())) return page;
        }
        return nullptr;
    }

    // The FAQ page on top once its load has finished.
    support_chat::FaqPage* loadedFaqPage() {
        support_chat::FaqPage* faq = nullptr;
        EXPECT_TRUE(testing::spinUntil(
            [&] {
                faq = visiblePage<support_chat::FaqPage>();
                return faq && !faq->loading();
            },
            20s))
            << logMessages().join('\n').toStdString();
        QCoreApplication::processEvents();
        // The widgets of earlier builds go first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return faq;
    }
};

TEST_F(HelpPagesEndToEnd, FromHomeThroughHelpToTheFaqGroupedAndExpandedByItsTitle) {
    EXPECT_EQ(router().currentRouteName(), QStringLiteral("home"));
    ASSERT_TRUE(
        testing::runTask(core::openRoute(QStringLiteral("helpMenu"), router().contextWidget())));
    support_chat::HelpPage* help = nullptr;
    ASSERT_TRUE(testing::spinUntil([&] {
        help = visiblePage<support_chat::HelpPage>();
        return help != nullptr;
    }));
    // The server's help menu: the FAQ and the in-app chat first.
    ASSERT_NE(help->findChild<QWidget*>(QStringLiteral("menu_liveChatInApp")), nullptr);
    QWidget* faqRow = help->findChild<QWidget*>(QStringLiteral("menu_faq"));
    ASSERT_NE(faqRow, nullptr);
    QTest::mouseClick(faqRow, Qt::LeftButton);

    support_chat::FaqPage* faq = loadedFaqPage();
    ASSERT_NE(faq, nullptr);
    EXPECT_EQ(router().currentRouteName(), QStringLiteral("faq"));
    EXPECT_EQ(faq->findChildren<QWidget*>(QStringLiteral("faqCategory")).size(), 2);
    // The other brand's entry is left out; nothing starts expanded without a title.
    EXPECT_EQ(faq->findChildren<QToolButton*>(QStringLiteral("faqEntryTitle")).size(), 3);
    for (auto* title : faq->findChildren<QToolButton*>(QStringLiteral("faqEntryTitle")))
        EXPECT_FALSE(title->isChecked()) << title->text().toStdString();

    // Opened again with a title argument, that entry starts expanded.
    core::OpenRouteOptions options;
    options.parameters = QVariantMap{{"title", "which node is FASTEST?"}};
    ASSERT_TRUE(testing::runTask(
        core::openRoute(QStringLiteral("faq"), router().contextWidget(), options)));
    ASSERT_TRUE(testing::spinUntil([&] {
        auto* shown = visiblePage<support_chat::FaqPage>();
        return shown && shown != faq && !shown->loading();
    }));
    faq = visiblePage<support_chat::FaqPage>();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList expanded;
    for (auto* title : faq->findChildren<QToolButton*>(QStringLiteral("faqEntryTitle"))) {
        if (title->isChecked()) expanded << title->text();
    }
    EXPECT_EQ(expanded, QStringList{QStringLiteral("Which node is fastest?")});
    EXPECT_NE(faq->findChild<QWidget*>(QStringLiteral("faqAnswer")), nullptr);
}

}  // namespace
}  // namespace kestro
