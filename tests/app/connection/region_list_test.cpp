/*
 * Covers the region list from its ordering, labelling and flag rules to the tree widget that shows
 * them. Plain tests call the helper functions with hand-made keys and nodes. The fixture tests
 * fill a node controller, build a list for the type "free" and read the tree's rows, then change
 * nodes or the user and notify to see which rows survive. Tests that send mouse or key events have
 * to show the list first, as the events depend on its geometry and focus.
 */
#include "app/connection/pages/region_list.h"

#include "app/account/user_model.h"
#include "app/connection/node_controller.h"
#include "app/connection/node_list.h"
#include "app/connection/region_list_model.h"
#include "app/core/config/remote_config.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/kit_environment.h"
#include "tests/app/connection/vpn_fixture.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace kestro::connection::testing {
namespace {

// Keys with a weight come first, the lowest leading, and equal weights are ordered by key: jp (1),
// then us_a and us_b (both 2). Keys without a weight follow in alphabetical order, br and de. A
// group's country is the part before the underscore, so the five keys make four groups.
TEST(RegionListOrder, WeightsFirstThenKeysAndGroupsInFirstOrder) {
    const QMap<QString, qint64> weights{{"us_b", 2}, {"jp", 1}, {"us_a", 2}};
    const QStringList sorted = orderRegionKeys({"us_b", "jp", "us_a", "de", "br"}, weights);
    EXPECT_EQ(sorted, (QStringList{"jp", "us_a", "us_b", "br", "de"}));
    const auto groups = groupRegionKeys(sorted);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].country, QStringLiteral("jp"));
    EXPECT_EQ(groups[1].country, QStringLiteral("us"));
    EXPECT_EQ(groups[1].regions, (QStringList{"us_a", "us_b"}));
    EXPECT_EQ(groups[3].country, QStringLiteral("de"));
}

TEST(RegionListFlags, ACountryWithoutABundledFlagShowsTheBrandFlag) {
    // This test does not use the VPN fixture, so it makes an execution context of its own and
    // keeps it current until the end.
    core::ExecutionContext context(QStringLiteral("region-flags"));
    core::ExecutionContext::Scope scope(context);
    NodeController nodes;
    // Each entry is cut to its lower-case country before the lookup: us_a becomes us and TW
    // becomes tw, both with a bundled flag, while zz_1 and qq have none and are recorded.
    recordFailedFlags(nodes, {QStringLiteral("us_a"), QStringLiteral("TW"), QStringLiteral("zz_1"),
                              QStringLiteral("qq")});
    EXPECT_EQ(nodes.failedFlags, (QSet<QString>{"zz", "qq"}));

    // The rows read the failed countries as the composition root wires them.
    auto& kit = ui_kit::kitEnvironment();
    kit.failedFlagCodes = [&nodes] { return nodes.failedFlags.values(); };
    kit.regionMasking = [] { return false; };
    const QString usFlag = ui_kit::flagAsset(QStringLiteral("us_a"));
    EXPECT_TRUE(QFile::exists(ui_kit::assetResourcePath(usFlag))) << usFlag.toStdString();
    EXPECT_TRUE(QFile::exists(ui_kit::assetResourcePath(ui_kit::flagAsset(QStringLiteral("tw")))));
    // A recorded country must not lead to its own flag path, because no file exists there.
    EXPECT_NE(ui_kit::flagAsset(QStringLiteral("zz_1")),
              ui_kit::countryFlagAsset(QStringLiteral("zz")));
    // The brand's own flag, once it has been looked up (the app icon stands in until then).
    const QString brandFlag = QStringLiteral("assets/images/alias/kestro/flag.png");
    // The lookup finishes some time after the first request, so the call is repeated until it
    // gives the brand's flag.
    ASSERT_TRUE(kestro::testing::spinUntil(
        [&] { return ui_kit::flagAsset(QStringLiteral("zz_1")) == brandFlag; }));
    EXPECT_EQ(ui_kit::flagAsset(QStringLiteral("qq")), brandFlag);
    EXPECT_TRUE(QFile::exists(ui_kit::assetResourcePath(brandFlag)));
}

// The first number is the group, the second the position inside it. The bare "us" is position 1
// and shows just "1", so us_a is "1 - 2" and us_b "1 - 3"; jp opens group 2.
TEST(RegionListOrder, MaskedLabelsNumberGroupsAndPositions) {
    const auto labels = maskedRegionLabels({"us", "us_a", "us_b", "jp"});
    EXPECT_EQ(labels.value("us"), QStringLiteral("1"));
    EXPECT_EQ(labels.value("us_a"), QStringLiteral("1 - 2"));
    EXPECT_EQ(labels.value("us_b"), QStringLiteral("1 - 3"));
    EXPECT_EQ(labels.value("jp"), QStringLiteral("2"));
}

// The lines have a fixed order, and a fact that is missing takes its part of the text with it. The
// mismatch part comes from the ISP penalty, here 2000, and the hops line needs at least two core
// versions.
TEST(NodeDiagnosticLines, EachLineOnlyWhenItsFactIsThere) {
    ServerNode node;
    EXPECT_TRUE(nodeDiagnosticLines(node).isEmpty());  // never tested: no total line

    node.disable = true;
    node.isp = QStringList{"big", "small"};
    node.tls_mode = QStringLiteral("31");
    node.version = QStringLiteral("2.1");
    node.core_versions = QMap<QString, QString>{{"a", "1"}, {"b", "2"}};
    node.testTotalMs = 143;
    node.serverDelayMs = 12;
    node.ispPenaltyMs = 2000;
    node.testError = QStringLiteral("server down");
    EXPECT_EQ(nodeDiagnosticLines(node),
              (QStringList{"Disabled", "isp: big, small", "tls: 31  ver: 2.1", "hops: a 1, b 2",
                           "total: 143ms  delay: 12ms  mismatch: +2000ms", "server down"}));

    ServerNode partial;
    partial.version = QStringLiteral("2");
    partial.core_versions = QMap<QString, QString>{{"a", "1"}};  // one hop: no line
    partial.testTotalMs = 80;
    // Without a TLS mode the second line starts at "ver:". A delay that was not measured is still
    // printed, as 0ms, because the total is there.
    EXPECT_EQ(nodeDiagnosticLines(partial), (QStringList{"ver: 2", "total: 80ms  delay: 0ms"}));
}

TEST(NodeRowTitle, NameElseIdElseIpWithTheProvider) {
    ServerNode node;
    node.ip = QStringLiteral("1.2.3.4");
    // Also shows that without a provider no empty brackets are added.
    EXPECT_EQ(nodeRowTitle(node), QStringLiteral("1.2.3.4"));
    node.id = QStringLiteral("n7");
    node.provider = QStringLiteral("acme");
    EXPECT_EQ(nodeRowTitle(node), QStringLiteral("n7 (acme)"));
    node.name = QStringLiteral("Tokyo 1");
    EXPECT_EQ(nodeRowTitle(node), QStringLiteral("Tokyo 1 (acme)"));
}

// Adds a node controller to the VPN fixture. Each test builds its own list, after the nodes are in
// place or with a user model of its own.
class RegionListTest : public VpnTest {
protected:
    void SetUp() override {
        VpnTest::SetUp();
        nodes = std::make_unique<NodeController>(controller.get());
    }
    // Keeps the node's disable flag and the list it goes into in step, as both come from the same
    // argument. The type is fixed to "free", which is the type the lists under test show.
    void add(const char* region, bool enabled, const char* id) {
        ServerNode node;
        node.id = QString::fromLatin1(id);
        node.name = QString::fromLatin1(id);
        node.type = QStringLiteral("free");
        node.region = QString::fromLatin1(region);
        node.disable = !enabled;
        appendNode(enabled ? nodes->enabledNodes : nodes->disabledNodes, QStringLiteral("free"),
                   QString::fromLatin1(region), node);
    }
    QStringList topTitles(const RegionList& list) const {
        QStringList titles;
        for (int i = 0; i < list.rows()->topLevelItemCount(); ++i)
            titles << list.rows()->topLevelItem(i)->text(0);
        return titles;
    }
    std::unique_ptr<NodeController> nodes;
};

TEST_F(RegionListTest, OneRegionIsAPlainRowAndAGroupKeepsOnlyRegionsWithEnabledNodes) {
    add("jp", true, "j1");
    add("us_a", true, "a1");
    add("us_b", false, "b1");
    add("us_c", true, "c1");
    add("de", false, "d1");  // only disabled: not listed for a non-admin
    // Passing no user model makes the list behave as for a non-admin, so region rows carry no node
    // rows below them.
    RegionList list(QStringLiteral("free"), nodes.get(), nullptr);
    const QStringList titles = topTitles(list);
    // Of the two countries left, jp has a single region and stays a plain row, while us keeps us_a
    // and us_c as children; us_b has just a disabled node and drops out.
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(list.rows()->topLevelItem(0)->childCount(), 0);
    QTreeWidgetItem* us = list.rows()->topLevelItem(1);
    ASSERT_EQ(us->childCount(), 2);
    EXPECT_EQ(us->child(0)->text(0), QStringLiteral("us_a"));
    EXPECT_EQ(us->child(1)->text(0), QStringLiteral("us_c"));
}

// A change of the node list keeps the rows as the person left them: the group they opened
// stays open and the list stays where they scrolled.
TEST_F(RegionListTest, ANodeListChangeKeepsOpenedGroupsAndTheScrollPlace) {
    // Sixteen countries with one region each, all sorted before "us". They make the list taller
    // than its 160 pixels and put the only group at the very end.
    static const char* const regions[] = {"at", "be", "ch", "cz", "dk", "es", "fi", "fr",
                                          "gr", "hu", "ie", "it", "lt", "nl", "no", "pl"};
    for (const char* region : regions) add(region, true, region);
    add("us_a", true, "a1");
    add("us_c", true, "c1");
    RegionList list(QStringLiteral("free"), nodes.get(), nullptr);
    list.resize(320, 160);
    list.show();
    // The window has to be exposed before rows have real positions to click on and a scroll range
    // to check.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QTreeWidget* rows = list.rows();
    QTreeWidgetItem* us = rows->topLevelItem(rows->topLevelItemCount() - 1);
    ASSERT_EQ(us->childCount(), 2);
    ASSERT_FALSE(us->isExpanded());
    // The group lies below the visible part, so it must be scrolled into view before its rectangle
    // can be clicked.
    rows->scrollToItem(us);
    // The click makes the group the current row, which is the one the Right key below acts on.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(us).center());
    QTest::keyClick(rows, Qt::Key_Right);  // opens the group
    ASSERT_TRUE(us->isExpanded());
    QScrollBar* bar = rows->verticalScrollBar();
    // With nothing to scroll the place would be 0 before and after, and the comparison at the end
    // would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    // Halfway differs from the top, where a rebuilt list would start, and from the bottom, where
    // scrolling to the group has led.
    const int place = bar->maximum() / 2;
    bar->setValue(place);

    nodes->notifyListeners();
    // Looked up again instead of using the earlier pointer, since rebuilding the rows deletes the
    // old items.
    QTreeWidgetItem* again = rows->topLevelItem(rows->topLevelItemCount() - 1);
    EXPECT_TRUE(again->isExpanded());
    EXPECT_EQ(bar->value(), place);
}

// An admin's node rows: the title, and under it the diagnostic lines apart in the secondary
// style; for a disabled node only the title and "Disabled" are red.
TEST_F(RegionListTest, AnAdminsNodeRowsShowTheDiagnosticLinesApart) {
    // Both nodes go into the same region but into different lists, so their order in the tree
    // depends on the list as well as on the node.
    for (const bool enabled : {true, false}) {
        ServerNode node;
        node.id = enabled ? QStringLiteral("on1") : QStringLiteral("off1");
        node.name = node.id;
        node.type = QStringLiteral("free");
        node.region = QStringLiteral("jp");
        node.disable = !enabled;
        node.isp = QStringList{QStringLiteral("big")};
        node.testTotalMs = 143;
        node.serverDelayMs = 12;
        appendNode(enabled ? nodes->enabledNodes : nodes->disabledNodes, QStringLiteral("free"),
                   QStringLiteral("jp"), node);
    }
    account::UserModel user;
    account::UserAccount admin;
    admin.uid = QStringLiteral("1");
    admin.token = QStringLiteral("t1");
    admin.roles = {QStringLiteral("admin")};
    user.setUser(admin);
    RegionList list(QStringLiteral("free"), nodes.get(), &user);

    const QColor redColor = QColor::fromRgba(0xFFF44336);
    const QString red = redColor.name();
    const QString secondary =
        ui_kit::cssColor(ui_kit::secondaryTextStyle(ui_kit::currentTheme()).color);
    QStringList seen;
    for (QTreeWidgetItemIterator it(list.rows()); *it; ++it) {
        QWidget* view = list.rows()->itemWidget(*it, 0);
        // Node rows are the ones that carry a widget; region rows have none and are passed over.
        if (!view) continue;
        const QString title = (*it)->text(0);
        seen << title;
        SCOPED_TRACE(title.toStdString());
        const bool disabled = title == QLatin1String("off1");
        auto* name = view->findChild<QLabel*>(QStringLiteral("nodeRowTitle"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), title);
        // Red in the title's style must agree with the node being disabled, in both directions:
        // present for off1, absent for on1.
        EXPECT_EQ(name->styleSheet().contains(red), disabled);
        QStringList texts;
        for (auto* line : view->findChildren<QLabel*>(QStringLiteral("nodeRowLine"))) {
            texts << line->text();
            EXPECT_EQ(line->font().pixelSize(), 12);
            // Within a disabled node's row this line alone is red. Its other lines keep the
            // secondary colour, and all have the same 12-pixel size.
            const bool marked = line->text() == QLatin1String("Disabled");
            EXPECT_TRUE(
                line->styleSheet().contains(marked ? ui_kit::cssColor(redColor) : secondary))
                << line->styleSheet().toStdString();
        }
        QStringList want;
        if (disabled) want << QStringLiteral("Disabled");
        want << QStringLiteral("isp: big") << QStringLiteral("total: 143ms  delay: 12ms");
        // No penalty was set, so the total line ends after the delay. The comparison covers the
        // order too, with "Disabled" first.
        EXPECT_EQ(texts, want);
    }
    // Fails if the loop skipped rows for lack of a widget, and fixes the enabled node before the
    // disabled one.
    EXPECT_EQ(seen, (QStringList{"on1", "off1"}));
}

// A change of the signed-in user that leaves their role leaves the rows as the person has them:
// the row they moved to stays current. Becoming an admin shows the node rows, and they go again
// with the role.
TEST_F(RegionListTest, OnlyAChangeOfTheAdminRoleBuildsTheRowsAgain) {
    add("jp", true, "j1");
    add("de", true, "d1");
    add("sg", true, "s1");
    account::UserModel user;
    account::UserAccount member;
    member.uid = QStringLiteral("1");
    member.token = QStringLiteral("t1");
    user.setUser(member);
    RegionList list(QStringLiteral("free"), nodes.get(), &user);
    list.resize(360, 480);
    list.show();
    list.rows()->setFocus();
    // Key events move the current row only in a tree that has the focus, which may arrive some
    // time after it was asked for.
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return list.rows()->hasFocus(); }));
    QTest::keyClick(list.rows(), Qt::Key_Down);
    QTest::keyClick(list.rows(), Qt::Key_Down);
    // Kept as a pointer on purpose: rows built again would be new items, even if they carried the
    // same titles.
    QTreeWidgetItem* current = list.rows()->currentItem();
    ASSERT_NE(current, nullptr);
    const QString currentTitle = current->text(0);
    const QStringList regions = topTitles(list);

    // Changes the account but not its roles, so the notification below reaches the list with
    // nothing it has to rebuild for.
    member.email = QStringLiteral("member@example.test");
    user.setUser(member);
    user.notifyListeners();
    EXPECT_EQ(list.rows()->currentItem(), current);
    EXPECT_EQ(list.rows()->currentItem()->text(0), currentTitle);
    EXPECT_EQ(topTitles(list), regions);

    // Counts the rows that carry a widget, which region rows do not, so the result is the number
    // of nodes shown.
    const auto nodeRows = [&] {
        int count = 0;
        for (QTreeWidgetItemIterator it(list.rows()); *it; ++it) {
            if (list.rows()->itemWidget(*it, 0)) ++count;
        }
        return count;
    };
    EXPECT_EQ(nodeRows(), 0);
    account::UserAccount admin = member;
    admin.roles = {QStringLiteral("admin")};
    user.setUser(admin);
    user.notifyListeners();
    // One node in each of the three regions. The same count falls back to 0 below once the role is
    // taken away.
    EXPECT_EQ(nodeRows(), 3);
    user.setUser(member);
    user.notifyListeners();
    EXPECT_EQ(nodeRows(), 0);
    EXPECT_EQ(topTitles(list), regions);
}

TEST_F(RegionListTest, MaskingReplacesEveryNameAndStoresTheLabels) {
    // Must be set before the list is built, as the constructor is what produces the labels.
    core::RemoteConfig::current().nodeRegionMasked = true;
    add("us", true, "u1");
    add("us_a", true, "a1");
    RegionList list(QStringLiteral("free"), nodes.get(), nullptr);
    // The table is keyed by node type and then by region. "us" holds position 1 of the group, so
    // us_a gets 2.
    EXPECT_EQ(maskedNameTable().value("free").value("us_a"), QStringLiteral("1 - 2"));
    QTreeWidgetItem* group = list.rows()->topLevelItem(0);
    // Checks the group's own row as well as both regions, since a name left on the group would
    // give the country away.
    for (QTreeWidgetItem* item : {group, group->child(0), group->child(1)}) {
        EXPECT_FALSE(item->text(0).contains(QLatin1String("us"))) << item->text(0).toStdString();
    }
    // Puts masking back to off, so that the setting does not outlast this test.
    core::RemoteConfig::current().nodeRegionMasked = false;
}

}  // namespace
}  // namespace kestro::connection::testing
