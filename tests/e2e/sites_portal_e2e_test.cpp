/*
 * Connects from the home screen over the packet tunnel and checks the sites portal that opens as a
 * result: its countdown, its category tabs, a bookmark added through the dialog, and the way back.
 * The fixture fills the test service with a node and a configuration, then starts the app and
 * signs in; the test selects that node, presses connect and waits for a visible portal. The shared
 * bookmark store is watched until the new entry has a logo, and a second store then loads the list
 * to show that it was saved.
 */
#include "app/connection/node_controller.h"
#include "app/connection/node_selection.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/startup/shared_models.h"
#include "app/engagement/bookmark_store.h"
#include "app/engagement/bookmarks_section.h"
#include "app/engagement/pages/sites_portal_page.h"
#include "app/engagement/top_site_category_tabs.h"
#include "app/service/api_client.h"
#include "app/ui_kit/confirm_dialog.h"
#include "app/ui_kit/glow_button.h"
#include "tests/e2e/host_app_fixture.h"
#include "testservice/web_content_routes.h"

#include <QLineEdit>
#include <QPushButton>

namespace kestro {
namespace {

using namespace std::chrono_literals;

// A connect from the home screen against the test service, whose configuration announces a
// default bookmark, the more-sites page and the search bar, and whose top sites are its own.
class SitesPortalEndToEnd : public testing::PacketTunnelHostApp {
protected:
    // The service gets its content before startHost(), so the app finds the node and the portal
    // configuration from its first request on.
    void SetUp() override {
        // A single node of type vip in region jp; connectFromHome() selects by the same two
        // values, so they must change together.
        service.nodeContent().nodes =
            R"([{"type":"vip","id":"21","name":"Tokyo","host":"jp1.nodes.test","ip":"127.0.0.1","port":"443","region":"jp"}])";
        service.configContent().config.insert(
            QStringLiteral("en"), core::dumpJson(testservice::sitesPortalConfigValues()).toUtf8());
        PacketTunnelHostApp::SetUp();
        startHost();
        ASSERT_NO_FATAL_FAILURE(agreeToConsent());
        ASSERT_TRUE(reachedFirstScreen()) << logMessages().join('\n').toStdString();
        ASSERT_NO_FATAL_FAILURE(signInToHome(QStringLiteral("tester@example.com"),
                                             testservice::AccountStore::kSamplePassword));
    }

    // A closed page may stay among the window's children until it is deleted, so only a visible
    // one counts. The last check of the test relies on this to see the portal go.
    [[nodiscard]] engagement::SitesPortalPage* portal() const {
        for (auto* page : window->findChildren<engagement::SitesPortalPage*>()) {
            if (page->isVisibleTo(window.get())) return page;
        }
        return nullptr;
    }

    void connectFromHome() {
        auto* nodes = core::sharedModels().nodes;
        // The node list arrives after the sign-in, so the selection has to wait until at least one
        // node is enabled.
        ASSERT_TRUE(testing::spinUntil([&] { return !nodes->enabledNodes.empty(); }, 10s));
        const auto* regions = connection::regionsOf(nodes->enabledNodes, QStringLiteral("vip"));
        ASSERT_TRUE(regions && !regions->empty());
        // The list is nested: a region pairs its key with its nodes, so this is the first node of
        // the first region, here Tokyo. It is a copy and stays valid if the model is refreshed
        // during the selection.
        const connection::ServerNode node = regions->front().second.front();
        ASSERT_TRUE(testing::runTask(
            connection::selectNode(*nodes, QStringLiteral("vip"), QStringLiteral("jp"), node)));
        ui_kit::GlowButton* button = nullptr;
        ASSERT_TRUE(testing::spinUntil([&] {
            // Looked up again on each pass, so a button replaced while the home screen updates is
            // not kept.
            button = window->findChild<ui_kit::GlowButton*>(QStringLiteral("connect_button"));
            return button && button->isVisibleTo(window.get());
        }));
        // Gives the event loop 200 ms to work through pending layout and state changes before the
        // click lands.
        testing::spinFor(200ms);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    // Adds a bookmark through the portal's add dialog as a user types it.
    void addBookmarkThroughTheDialog(engagement::SitesPortalPage& page, const QString& title,
                                     const QString& link) {
        auto* section = page.findChild<engagement::BookmarksSection*>();
        ASSERT_NE(section, nullptr);
        section->tapAddTile();
        QLineEdit* url = nullptr;
        // The dialog opens after the tap. Once its URL field is visible the name field can be
        // looked up without another wait.
        ASSERT_TRUE(testing::spinUntil([&] {
            url = window->findChild<QLineEdit*>(QStringLiteral("bookmarkUrlField"));
            return url && url->isVisibleTo(window.get());
        }));
        auto* name = window->findChild<QLineEdit*>(QStringLiteral("bookmarkNameField"));
        ASSERT_NE(name, nullptr);
        QTest::keyClicks(name, title);
        QTest::keyClicks(url, link);
        // The add button of the dialog that holds the field.
        QWidget* dialog = url;
        // Climbs from the URL field to the dialog around it, so the button is searched in this
        // dialog alone and not in another one in the window. Without such a parent the loop ends
        // at null and the assertion fails.
        while (dialog && !qobject_cast<ui_kit::ConfirmDialog*>(dialog))
            dialog = dialog->parentWidget();
        ASSERT_NE(dialog, nullptr);
        // Despite its object name, this button confirms the adding here.
        auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("confirm_delete_button"));
        ASSERT_NE(confirm, nullptr);
        // The section must have taken in the typed link before the dialog is confirmed.
        ASSERT_FALSE(section->urlEmpty());
        confirm->click();
    }

    // Compares the link text exactly; an entry without a link reads as "" and so can't match a
    // real one. The pointer leads to the store's own entry, so look it up again after a wait
    // instead of keeping it.
    [[nodiscard]] static const engagement::BookmarkRecord* bookmarkOf(
        const engagement::BookmarkStore& store, const QString& link) {
        for (const auto& bookmark : store.bookmarks()) {
            if (core::jsonText(bookmark.value("link", core::Json(""))) == link) return &bookmark;
        }
        return nullptr;
    }
};

TEST_F(SitesPortalEndToEnd, TheConnectOpensThePortalAndABookmarkAddedThereStaysWithItsLogo) {
    ASSERT_NO_FATAL_FAILURE(connectFromHome());
    engagement::SitesPortalPage* page = nullptr;
    // The 40 seconds cover the whole connect as well as the opening of the portal.
    ASSERT_TRUE(testing::spinUntil([&] { return (page = portal()) != nullptr; }, 40s))
        << logMessages().join('\n').toStdString();
    EXPECT_TRUE(page->openedOnConnect());
    EXPECT_TRUE(connection::vpnController()->connected);
    auto& state = page->state();
    EXPECT_TRUE(state.countdownRunning());
    ASSERT_TRUE(testing::spinUntil([&] { return !state.topSitesLoading(); }, 10s));
    // The tabs are looked for only after the top sites have loaded, and may still need a moment to
    // be built.
    ASSERT_TRUE(
        testing::spinUntil([&] { return page->findChild<engagement::TopSiteCategoryTabs*>(); }));
    QStringList tabs;
    for (auto* tab : page->findChild<engagement::TopSiteCategoryTabs*>()->tabs())
        tabs << tab->objectName();
    EXPECT_EQ(tabs, (QStringList{"categoryTab_featured", "categoryTab_news", "categoryTab_video",
                                 "categoryTab_adult"}));
    // An upper bound and not an exact value, because the countdown has been running during the
    // waits above.
    EXPECT_LE(state.secondsLeft(), 30);

    const QString link = QStringLiteral("https://mine.example");
    ASSERT_NO_FATAL_FAILURE(addBookmarkThroughTheDialog(*page, QStringLiteral("Mine"), link));
    auto* bookmarks = core::sharedModels().bookmarks;
    // The entry may appear before its logo does, so the wait asks for both.
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            const auto* added = bookmarkOf(*bookmarks, link);
            return added && !core::jsonText(added->value("logo", core::Json(""))).isEmpty();
        },
        10s))
        << core::dumpJson(core::Json(bookmarks->bookmarks())).toStdString()
        << "\nasked: " << service.webLogos().asked.join(' ').toStdString();
    EXPECT_TRUE(service.webLogos().asked.contains(link))
        << service.webLogos().asked.join(' ').toStdString();

    // What the next start reads: the stored list, with the fetched logo.
    engagement::BookmarkStore next(core::services().find<core::PreferenceStore>(),
                                   core::services().find<service::ApiClient>());
    next.loadBookmarks();
    const auto* stored = bookmarkOf(next, link);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->value("title", core::Json("")), "Mine");
    // The wait above made sure that the live entry has a logo, so two empty values can't pass as
    // equal here.
    EXPECT_EQ(stored->value("logo", core::Json("")),
              bookmarkOf(*bookmarks, link)->value("logo", core::Json("")));

    page->requestBack();
    EXPECT_TRUE(testing::spinUntil([&] { return portal() == nullptr; }));
}

}  // namespace
}  // namespace kestro
