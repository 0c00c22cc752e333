/*
 * Walks the main screens with clicks on real widgets: choose a region, connect, change the routing
 * mode while connected, return home and disconnect. The fixture adds a recorder to the messenger,
 * so the test can compare the exact calls the host received with what the screens show. Screen
 * changes and tunnel changes finish later than the click that causes them, so nearly every step is
 * followed by a `spinUntil` before the next one. The test runs once per back-end, and the helper
 * back-end also has the daemon's own operation list checked.
 */
#include "app/connection/node_controller.h"
#include "app/connection/pages/home_page.h"
#include "app/connection/pages/location_selector.h"
#include "app/connection/pages/nodes_page.h"
#include "app/connection/pages/region_list.h"
#include "app/connection/pages/routing_mode_page.h"
#include "app/connection/routing_modes.h"
#include "app/connection/vpn_controller.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/core/startup/shared_models.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/glow_button.h"
#include "app/ui_kit/pages/settings_page.h"
#include "app/ui_kit/pages/settings_row.h"
#include "tests/e2e/connection_e2e_fixture.h"

#include <QRadioButton>
#include <QTabBar>
#include <QTreeWidget>

namespace kestro {
namespace {

using namespace std::chrono_literals;
using testing::spinUntil;

// The whole road through the real screens: the location card, the nodes page and its region
// row, the connect button, the routing-mode page and back.
class VpnRoadEndToEnd : public testing::ConnectionEndToEnd {
protected:
    void SetUp() override {
        ConnectionEndToEnd::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the state is
        // checked here before the messenger is used.
        if (HasFatalFailure()) return;
        QObject::connect(
            &messenger, &engine::Messenger::delivered, &calls,
            [this](engine::Side to, const QString& channel, const engine::MethodCall& call) {
                // `get_status` is left out because status polls may fall between any two other
                // calls and would break the exact comparison of the recorded order.
                if (to == engine::Side::Host && channel == QLatin1String(engine::kVpnChannel) &&
                    call.method != QLatin1String("get_status")) {
                    sent.push_back(call);
                }
            });
    }

    template <typename Page>
    Page* shown() const {
        // Pages lower in the navigation stack can still exist as children of the window, so
        // finding one is not enough. `isVisibleTo` ignores whether the window itself is shown. The
        // result is null when no such page is visible.
        for (auto* page : window->findChildren<Page*>()) {
            if (page->isVisibleTo(window.get())) return page;
        }
        return nullptr;
    }
    [[nodiscard]] QString statusWord() const {
        auto* home = shown<connection::HomePage>();
        // Empty while the home page is hidden or busy, so a wait for "connected" or "disconnected"
        // cannot succeed in the middle of a switch.
        return home && !home->busy() ? home->statusWord() : QString();
    }
    void pressConnect() {
        connection::HomePage* home = nullptr;
        // The condition also stores the page it finds, so `home` is set once the wait has
        // succeeded.
        ASSERT_TRUE(spinUntil([&] { return (home = shown<connection::HomePage>()) != nullptr; }));
        auto* button = home->findChild<ui_kit::GlowButton*>(QStringLiteral("connect_button"));
        ASSERT_NE(button, nullptr);
        testing::spinFor(200ms);  // presses right after the last toggle are ignored
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    void tapRegion(connection::RegionList* list, const QString& region) {
        QTreeWidget* rows = list->rows();
        QTreeWidgetItem* row = nullptr;
        // The rows may still be loading, so the search is repeated until one matches. Only
        // top-level rows are searched, by the region code kept under `Qt::UserRole + 1` and not by
        // the displayed name.
        ASSERT_TRUE(spinUntil([&] {
            for (int i = 0; i < rows->topLevelItemCount() && !row; ++i) {
                auto* item = rows->topLevelItem(i);
                if (item->data(0, Qt::UserRole + 1).toString() == region) row = item;
            }
            return row != nullptr;
        })) << "no row of region "
            << region.toStdString();
        // `visualItemRect` is in viewport coordinates, so the row must be scrolled into view first
        // or the click would land outside the visible area. The click goes to the viewport because
        // that is the widget receiving an item view's mouse events.
        rows->scrollToItem(row);
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(row).center());
    }
    // Names of the calls recorded from index `from` on: with 4 calls before a click and 9 after
    // it, `sentSince(4)` gives the five at indices 4 to 8.
    [[nodiscard]] QStringList sentSince(std::size_t from) const {
        QStringList methods;
        for (std::size_t i = from; i < sent.size(); ++i) methods << sent[i].method;
        return methods;
    }

    // Context object of the `delivered` connection; Qt drops the connection when it is destroyed.
    QObject calls;
    std::vector<engine::MethodCall> sent;
};

TEST_P(VpnRoadEndToEnd, FromTheLocationCardThroughTheRoutingModeAndBack) {
    auto* nodes = core::sharedModels().nodes;
    ASSERT_TRUE(spinUntil([&] { return shown<connection::LocationSelector>() != nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return !nodes->enabledNodes.empty(); }, 20s))
        << logMessages().join('\n').toStdString();

    // The location card opens the nodes page.
    shown<connection::LocationSelector>()->card()->click();
    connection::NodesPage* page = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (page = shown<connection::NodesPage>()) != nullptr; }));
    // Stays -1 when no tab has the type, which the check after the loop turns into a failure
    // before the index is used.
    int vip = -1;
    for (std::size_t i = 0; i < page->shownTabs().size(); ++i) {
        if (page->shownTabs()[i].type == QLatin1String("vip")) vip = int(i);
    }
    ASSERT_GE(vip, 0);
    page->tabBar()->setCurrentIndex(vip);
    // An ASSERT inside a helper ends only the helper; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(tapRegion(page->regionListAt(vip), QStringLiteral("us")));

    // The fast node is chosen, the page closes and the card names the region.
    ASSERT_TRUE(spinUntil([&] { return nodes->selection && nodes->selection->selected; }, 40s))
        << logMessages().join('\n').toStdString();
    ASSERT_TRUE(spinUntil([&] {
        return shown<connection::NodesPage>() == nullptr &&
               shown<connection::HomePage>() != nullptr;
    })) << core::AppRouter::current()->currentRouteName().toStdString();
    EXPECT_EQ(nodes->selection->selected->host, QStringLiteral("fast.nodes.test"));
    const QString region =
        connection::regionDisplayName(*nodes, QStringLiteral("vip"), QStringLiteral("us"));
    ASSERT_TRUE(spinUntil([&] {
        auto* card = shown<connection::LocationSelector>();
        return card && card->middleText().contains(region);
    })) << shown<connection::LocationSelector>()->middleText().toStdString();

    ASSERT_NO_FATAL_FAILURE(pressConnect());
    ASSERT_NO_FATAL_FAILURE(closeSitesPortalOpenedOnConnect());
    ASSERT_TRUE(spinUntil([&] { return statusWord() == QLatin1String("connected"); }, 40s))
        << logMessages().join('\n').toStdString();
    ASSERT_TRUE(tunnelUp());

    // The settings page's routing row leads to the routing-mode page, which switches the
    // connected tunnel to the included split mode.
    auto* router = core::AppRouter::current();
    ASSERT_TRUE(
        testing::runTask(core::openRoute(QStringLiteral("setting"), router->contextWidget())));
    ui_kit::SettingsRow* routingRow = nullptr;
    // The row is looked up afresh on each pass and reset to null when the page is not shown, so no
    // pointer from an earlier pass is used.
    ASSERT_TRUE(spinUntil([&] {
        auto* settings = shown<ui_kit::SettingsPage>();
        routingRow =
            settings
                ? settings->findChild<ui_kit::SettingsRow*>(QStringLiteral("settingRoutingMode"))
                : nullptr;
        return routingRow != nullptr && routingRow->isVisible();
    }));
    QTest::mouseClick(routingRow, Qt::LeftButton, {}, routingRow->rect().center());
    connection::RoutingModePage* routing = nullptr;
    ASSERT_TRUE(
        spinUntil([&] { return (routing = shown<connection::RoutingModePage>()) != nullptr; }));
    QString included;
    // The mode is found by its filter and not by a fixed name; the name found then completes the
    // radio button's object name.
    for (const auto& [name, info] : connection::availableTunnelModes()) {
        if (info.filter == QLatin1String("domain_included")) included = name;
    }
    ASSERT_FALSE(included.isEmpty());
    auto* row = routing->findChild<QRadioButton*>(QStringLiteral("routingMode_") + included);
    ASSERT_NE(row, nullptr);
    // Both marks are taken before the click, so the calls and operations of the first connect stay
    // out of the comparison.
    const std::size_t before = sent.size();
    const qsizetype operationsBefore = daemon.operations().size();
    row->click();
    // The running tunnel is switched off, given its new rules and only then switched on again. The
    // list is compared whole, so an extra, repeated or reordered call fails the test.
    const QStringList want{"off", "set_force_routing", "set_rules", "set_cidr_rules", "on"};
    ASSERT_TRUE(spinUntil([&] { return sentSince(before).contains(QStringLiteral("on")); }, 40s))
        << sentSince(before).join(' ').toStdString();
    EXPECT_EQ(sentSince(before), want);
    const auto force = std::find_if(sent.begin() + qsizetype(before), sent.end(),
                                    [](const engine::MethodCall& call) {
                                        return call.method == QLatin1String("set_force_routing");
                                    });
    ASSERT_NE(force, sent.end());
    EXPECT_EQ(force->argument(QStringLiteral("state")).toString(), QStringLiteral("off"));
    if (backend() == testing::Backend::HelperTool) {
        // The daemon records the tunnel coming up once its answer to "on" went out.
        QStringList operations;
        EXPECT_TRUE(spinUntil([&] {
            operations = daemon.operations().mid(operationsBefore);
            const auto off = operations.indexOf(QStringLiteral("iosOff"));
            // The first "iosOff" and the last "iosOn" are compared, so an "iosOn" recorded before
            // the switch-off cannot pass for the new one: in iosOn, iosOff, iosOn the positions
            // are 1 and 2.
            return off >= 0 && operations.lastIndexOf(QStringLiteral("iosOn")) > off;
        }));
        const auto off = operations.indexOf(QStringLiteral("iosOff"));
        const auto on = operations.lastIndexOf(QStringLiteral("iosOn"));
        EXPECT_GE(off, 0) << operations.join(' ').toStdString();
        EXPECT_GT(on, off) << operations.join(' ').toStdString();
    }
    EXPECT_EQ(routing->markedMode(), included);
    // The explanation that follows the first changes is closed through its button.
    ASSERT_NO_FATAL_FAILURE(pressShown("popup_dismiss_button"));

    // Back at home the tunnel is still up, and the button switches it off.
    ASSERT_TRUE(testing::runTask(core::openRoute(QStringLiteral("home"), router->contextWidget())));
    // Page and controller must agree before the button is pressed, since it is a toggle and the
    // next press is meant to disconnect.
    ASSERT_TRUE(spinUntil(
        [&] {
            return statusWord() == QLatin1String("connected") &&
                   connection::vpnController()->connected;
        },
        40s))
        << statusWord().toStdString();
    ASSERT_NO_FATAL_FAILURE(pressConnect());
    ASSERT_TRUE(spinUntil([&] { return statusWord() == QLatin1String("disconnected"); }, 40s))
        << statusWord().toStdString();
    EXPECT_FALSE(tunnelUp());
}

INSTANTIATE_TEST_SUITE_P(Backends, VpnRoadEndToEnd,
                         ::testing::Values(testing::Backend::PacketTunnel,
                                           testing::Backend::HelperTool),
                         testing::backendName);

}  // namespace
}  // namespace kestro
