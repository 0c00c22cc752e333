/*
 * Signs a member in against the shared test world, checks the nodes page against that world's
 * data, then picks a region and connects. The expected row names are computed from the same world
 * the service is loaded with, so they follow its data and are not listed by hand. SetUp loads the
 * world and resets the simulated tunnel before the base fixture and the host start. At the end
 * each back-end is checked where its tunnel leaves a trace: the simulated tunnel in this process,
 * or the helper daemon's operation list.
 */
#include "app/connection/node_controller.h"
#include "app/connection/pages/home_page.h"
#include "app/connection/pages/location_selector.h"
#include "app/connection/pages/nodes_page.h"
#include "app/connection/pages/region_list.h"
#include "app/connection/vpn_controller.h"
#include "app/core/routing/app_router.h"
#include "app/core/startup/shared_models.h"
#include "app/engagement/pages/sites_portal_page.h"
#include "app/ui_kit/glow_button.h"
#include "tests/e2e/host_app_fixture.h"
#include "testservice/test_world.h"
#include "tunnel/core/simulated_tunnel.h"

#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>

#include <set>

namespace kestro {
namespace {

using namespace std::chrono_literals;
using core::Json;
using testing::spinUntil;

// The run command's road over the shared world: the member signs in through the login page,
// opens the nodes page from the location card, taps a region and connects, on each back-end.
class WorldConnectEndToEnd : public testing::HostAppEndToEnd {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(service.useWorld(&error)) << error.toStdString();
        world = testservice::TestWorld::area(QStringLiteral("nodes"));
        // The simulated tunnel is shared by the whole process, so a tunnel left up by an earlier
        // test would otherwise count as this test's success.
        tunnel::SimulatedTunnel::shared().reset();
        HostAppEndToEnd::SetUp();
        // Starting the host makes no sense after a failed base SetUp, whose ASSERT returns only
        // from the base function.
        if (HasFatalFailure()) return;
        startHost();
        ASSERT_NO_FATAL_FAILURE(agreeToConsent());
        ASSERT_TRUE(reachedFirstScreen()) << logMessages().join('\n').toStdString();
    }

    template <typename Page>
    Page* shown() const {
        for (auto* page : window->findChildren<Page*>()) {
            if (page->isVisibleTo(window.get())) return page;
        }
        return nullptr;
    }
    [[nodiscard]] QString statusWord() const {
        auto* home = shown<connection::HomePage>();
        // Gives no word while the page is busy or hidden, so the wait for "connected" ends only on
        // a settled state.
        return home && !home->busy() ? home->statusWord() : QString();
    }

    // The English names a tab of `type` lists: every region of the type, and the country of
    // those that share one.
    [[nodiscard]] std::set<QString> worldRowNames(const QString& type) const {
        std::map<QString, std::set<QString>> regionsByCountry;
        for (const Json& node : world["nodes"]) {
            if (core::jsonString(node, "type") != type) continue;
            const QString region = core::jsonString(node, "region");
            // The country is the part of the region code before the first underscore: "us_west"
            // counts under "us", and "gb", having none, under itself. The inner set keeps one
            // entry for several nodes in the same region.
            regionsByCountry[region.section('_', 0, 0)].insert(region);
        }
        std::set<QString> names;
        for (const auto& [country, regions] : regionsByCountry) {
            for (const QString& region : regions) {
                names.insert(core::jsonString(world["regions"][core::toStd(region)], "en"));
            }
            // A country with a single region adds no name of its own. With regions "us_east" and
            // "us_west" the result holds three names, the two regions and the country; with "gb"
            // alone it holds one.
            if (regions.size() > 1) {
                names.insert(core::jsonString(world["countries"][core::toStd(country)], "en"));
            }
        }
        return names;
    }
    // Collects the first column of two levels, the top rows and their children, whether or not a
    // row is expanded. As a set it compares names only, not their order or repetitions.
    [[nodiscard]] static std::set<QString> rowNames(const connection::RegionList* list) {
        std::set<QString> names;
        QTreeWidget* rows = list->rows();
        for (int i = 0; i < rows->topLevelItemCount(); ++i) {
            auto* item = rows->topLevelItem(i);
            names.insert(item->text(0));
            for (int j = 0; j < item->childCount(); ++j) names.insert(item->child(j)->text(0));
        }
        return names;
    }
    [[nodiscard]] static QString joined(const std::set<QString>& names) {
        return QStringList(names.begin(), names.end()).join(QStringLiteral(", "));
    }

    void tapTab(connection::NodesPage* page, int index) {
        QTabBar* tabs = page->tabBar();
        // Clicks the tab as a user would instead of setting the index; the check below expects the
        // switch to have happened when the click returns.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
        ASSERT_EQ(tabs->currentIndex(), index);
    }
    void tapRegion(connection::RegionList* list, const QString& region) {
        QTreeWidget* rows = list->rows();
        QTreeWidgetItem* row = nullptr;
        // Searches once without waiting, so the caller must have seen the list filled. A region
        // that is a child row of its country is not found here.
        for (int i = 0; i < rows->topLevelItemCount() && !row; ++i) {
            auto* item = rows->topLevelItem(i);
            if (item->data(0, Qt::UserRole + 1).toString() == region) row = item;
        }
        ASSERT_NE(row, nullptr) << "no row of region " << region.toStdString();
        // Scrolling comes first because the rectangle used for the click is relative to the
        // visible viewport.
        rows->scrollToItem(row);
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(row).center());
    }
    void pressShownButton(const char* name) {
        QPushButton* button = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            // The loop does not stop at the first match: with several visible buttons of this
            // name, the last one found is pressed.
            for (auto* candidate : window->findChildren<QPushButton*>(QLatin1String(name))) {
                if (candidate->isVisibleTo(window.get())) button = candidate;
            }
            return button != nullptr;
        })) << name;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    void pressConnect() {
        connection::HomePage* home = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (home = shown<connection::HomePage>()) != nullptr; }));
        auto* button = home->findChild<ui_kit::GlowButton*>(QStringLiteral("connect_button"));
        ASSERT_NE(button, nullptr);
        testing::spinFor(200ms);  // presses right after the last toggle are ignored
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    Json world;
};

TEST_P(WorldConnectEndToEnd, TheMemberPicksTheFastestNodeOfARegionAndConnects) {
    ASSERT_NO_FATAL_FAILURE(signInToHome(QStringLiteral("member"), QStringLiteral("test-pass-1")));
    auto* nodes = core::sharedModels().nodes;
    // The nodes load after sign-in; without them the location card and the tabs would have nothing
    // to show.
    ASSERT_TRUE(spinUntil([&] { return !nodes->enabledNodes.empty(); }, 20s))
        << logMessages().join('\n').toStdString();

    connection::LocationSelector* card = nullptr;
    ASSERT_TRUE(
        spinUntil([&] { return (card = shown<connection::LocationSelector>()) != nullptr; }));
    QTest::mouseClick(card->card(), Qt::LeftButton, {}, card->card()->rect().center());
    connection::NodesPage* page = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (page = shown<connection::NodesPage>()) != nullptr; }));

    // Every tab lists the world's regions of its type by their names; the SVIP tab explains
    // itself once.
    const std::vector<connection::NodesTab> tabs = page->shownTabs();
    ASSERT_EQ(tabs.size(), 3u);
    int vipTab = -1;
    // Index 1 comes last so that the middle tab is the current one when the region is tapped after
    // the loop.
    for (int index : {0, 2, 1}) {
        const QString type = tabs[std::size_t(index)].type;
        ASSERT_NO_FATAL_FAILURE(tapTab(page, index));
        // The explanation popup is closed before the rows are compared, so it is gone when the
        // next tab is clicked.
        if (type == QLatin1String("vip"))
            ASSERT_NO_FATAL_FAILURE(pressShownButton("popup_dismiss_button"));
        // `vipTab` holds the index of the tab whose type is "regular"; the tab of type "vip" is
        // the one with the popup above.
        if (type == QLatin1String("regular")) vipTab = index;
        const std::set<QString> want = worldRowNames(type);
        // Guards the comparison below: if the world gave no names for this type, an empty list
        // would match it.
        ASSERT_GE(want.size(), 3u) << type.toStdString();
        EXPECT_TRUE(spinUntil([&] { return rowNames(page->regionListAt(index)) == want; }))
            << type.toStdString() << ": "
            << joined(rowNames(page->regionListAt(index))).toStdString() << " instead of "
            << joined(want).toStdString();
    }
    ASSERT_EQ(vipTab, 1);

    // The United Kingdom has a fast, a slow and a failing node: a tap picks the fast one, the
    // page closes and the card names the region.
    ASSERT_NO_FATAL_FAILURE(tapRegion(page->regionListAt(vipTab), QStringLiteral("gb")));
    // The selection can exist before a node in it is chosen, so both are waited for; the longer
    // limit leaves time for the nodes to be tried.
    ASSERT_TRUE(spinUntil([&] { return nodes->selection && nodes->selection->selected; }, 40s))
        << logMessages().join('\n').toStdString();
    EXPECT_EQ(nodes->selection->type, QStringLiteral("regular"));
    EXPECT_EQ(nodes->selection->selected->host, QStringLiteral("london-2.nodes.test"));
    ASSERT_TRUE(spinUntil([&] {
        return shown<connection::NodesPage>() == nullptr &&
               shown<connection::HomePage>() != nullptr;
    })) << core::AppRouter::current()->currentRouteName().toStdString();
    ASSERT_TRUE(spinUntil([&] {
        auto* shownCard = shown<connection::LocationSelector>();
        return shownCard && shownCard->middleText().contains(QStringLiteral("United Kingdom"));
    }));

    // The connect button connects; a sites portal the menus open on connecting is closed.
    ASSERT_NO_FATAL_FAILURE(pressConnect());
    // Remembers the portal already sent back, so later passes do not ask the same page again while
    // it is closing. As a QPointer it turns null once the page is destroyed, so a new page at the
    // same address still counts as new.
    QPointer<engagement::SitesPortalPage> closedPortal;
    // The portal may open before or after the status changes, or not at all, so closing it is part
    // of the polling and not a step of its own.
    ASSERT_TRUE(spinUntil(
        [&] {
            auto* portal = shown<engagement::SitesPortalPage>();
            if (portal && portal != closedPortal) {
                closedPortal = portal;
                portal->requestBack();
            }
            return statusWord() == QLatin1String("connected");
        },
        40s))
        << statusWord().toStdString() << "\n"
        << logMessages().join('\n').toStdString();
    EXPECT_TRUE(connection::vpnController()->connected);
    // The simulated tunnel is looked at only for the packet-tunnel back-end; with the helper tool
    // the evidence is the "iosOn" entry in the daemon's list.
    if (GetParam() == testing::Backend::PacketTunnel) {
        EXPECT_TRUE(tunnel::SimulatedTunnel::shared().isUp());
        EXPECT_EQ(tunnel::SimulatedTunnel::shared().setting("ip"),
                  std::optional<std::string>("127.0.0.1"));
    } else {
        EXPECT_TRUE(daemon.operations().contains(QStringLiteral("iosOn")))
            << daemon.operations().join(' ').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, WorldConnectEndToEnd,
                         ::testing::Values(testing::Backend::PacketTunnel,
                                           testing::Backend::HelperTool),
                         testing::backendName);

}  // namespace
}  // namespace kestro
