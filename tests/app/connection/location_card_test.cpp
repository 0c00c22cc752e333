/*
 * Checks how the location card and its helper functions choose, describe and draw a server
 * location. The first fixture fills a NodeController's region lists and selection by hand, then
 * calls the helpers directly or builds a LocationSelector over that state and reads its labels.
 * The second signs in through the test service and runs local probe nodes, so that an automatic
 * pick can go from building the card to a finished selection. Cards read the controller and user
 * through pointers: state set before construction shows at once, while a later change of selection
 * is followed by refresh().
 */
#include "app/account/user_model.h"
#include "app/connection/node_controller.h"
#include "app/connection/pages/location_selector.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/membership/access_model.h"
#include "tests/app/connection/vpn_fixture.h"
#include "tests/app/membership/membership_fixture.h"
#include "testservice/node_probe_server.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace kestro::connection::testing {
namespace {

// The id doubles as the display name, so a test can look for the same text in a label. A null ip
// leaves that field at its default.
ServerNode cardNode(const char* id, const char* ip) {
    ServerNode node;
    node.id = QString::fromLatin1(id);
    node.name = QString::fromLatin1(id);
    if (ip) node.ip = QString::fromLatin1(ip);
    return node;
}

account::UserAccount cardAccount(const char* type, bool admin = false) {
    account::UserAccount account;
    account.uid = QStringLiteral("3");
    account.name = QStringLiteral("user3");
    account.token = QStringLiteral("t3");
    account.data = core::Json{{"status", "ok"}};
    account.type = QString::fromLatin1(type);
    // A day ahead, so the account cannot expire while a test runs.
    account.endTime = QDateTime::currentDateTimeUtc().addDays(1);
    if (admin) account.roles = {QStringLiteral("admin")};
    return account;
}

class LocationCardTest : public VpnTest {
protected:
    void SetUp() override {
        VpnTest::SetUp();
        // The base set-up goes first because the node controller is built on the fixture's
        // connection controller.
        nodes = std::make_unique<NodeController>(controller.get());
    }
    NodeController& list() { return *nodes; }
    std::unique_ptr<NodeController> nodes;
};

TEST_F(LocationCardTest, PickTypeAndCandidatesWithTheAdminsDisabledRegionsMerged) {
    appendNode(list().enabledNodes, "free", "de", cardNode("de1", "1.1.1.1"));
    appendNode(list().enabledNodes, "free", "fr", cardNode("fr1", "2.2.2.2"));
    // No free_signup region exists yet, so the pick falls to free. Of its two regions, de was
    // added first and wins, and only de's single node becomes a candidate.
    auto pick = autoPickCandidates(list(), false);
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->type, QStringLiteral("free"));
    EXPECT_EQ(pick->region, QStringLiteral("de"));
    ASSERT_EQ(pick->nodes.size(), 1u);

    // Disabled sign-up regions count for an admin only, and an admin's lists are merged.
    appendNode(list().disabledNodes, "free_signup", "jp", cardNode("jp-off", "3.3.3.3"));
    // The disabled jp region is invisible to an ordinary user, whose pick stays on free. For an
    // admin it counts, and having any free_signup region puts that type ahead of free.
    EXPECT_EQ(autoPickCandidates(list(), false)->type, QStringLiteral("free"));
    pick = autoPickCandidates(list(), true);
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->type, QStringLiteral("free_signup"));
    EXPECT_EQ(pick->region, QStringLiteral("jp"));

    // The same region now sits in both lists. An admin's merge gives us two nodes, the enabled us1
    // at index 0 and the disabled us-off at index 1, and us comes before jp although jp was added
    // earlier.
    appendNode(list().enabledNodes, "free_signup", "us", cardNode("us1", "4.4.4.4"));
    appendNode(list().disabledNodes, "free_signup", "us", cardNode("us-off", "5.5.5.5"));
    pick = autoPickCandidates(list(), true);
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->region, QStringLiteral("us"));  // enabled regions first
    ASSERT_EQ(pick->nodes.size(), 2u);
    EXPECT_EQ(pick->nodes[1].id, QStringLiteral("us-off"));
    // The controller's own lists stay as they were.
    EXPECT_EQ(nodesOf(*regionsOf(list().enabledNodes, "free_signup"), "us")->size(), 1u);

    // With no regions at all there is no pick, even for an admin, so callers must check the
    // optional before using it.
    NodeController empty(controller.get());
    EXPECT_FALSE(autoPickCandidates(empty, true));
}

TEST_F(LocationCardTest, FirstPickNeedsANewValidUserAnEntitlementAndNoChoiceRunning) {
    account::UserModel user;
    membership::AccessModel access;
    user.setUser(cardAccount("free"));
    EXPECT_FALSE(autoPickMayStart(list(), &user, &access));  // not a new user
    user.setIsNewUser(true);
    EXPECT_FALSE(autoPickMayStart(list(), &user, &access));  // no enabled entitlement
    // A missing access model counts as no entitlement instead of being an error.
    EXPECT_FALSE(autoPickMayStart(list(), &user, nullptr));
    list().selection = NodeSelection{QStringLiteral("free"), QStringLiteral("de"), std::nullopt};
    EXPECT_FALSE(autoPickMayStart(list(), &user, &access));
}

TEST_F(LocationCardTest, AFirstNodeWithoutAnIpv4StyleIpStopsThePickQuietly) {
    account::UserModel user;
    user.setUser(cardAccount("free"));
    user.setIsNewUser(true);
    appendNode(list().enabledNodes, "free", "de", cardNode("de1", "fe80::1"));
    LocationSelector card(nodes.get(), &user, nullptr);
    EXPECT_FALSE(card.autoPickState().has_value());
    EXPECT_FALSE(list().autoSelectingSilently);
}

TEST_F(LocationCardTest, StaleSignupSelectionAndTheTypeTheTapOpens) {
    account::UserModel user;
    user.setUser(cardAccount("regular"));
    list().selection =
        NodeSelection{QStringLiteral("free_signup"), QStringLiteral("de"), std::nullopt};
    // A free_signup selection is stale once its holder is neither a new user nor an admin. The two
    // checks below lift one of these conditions each.
    EXPECT_TRUE(freeSignupSelectionStale(list(), &user));
    user.setIsNewUser(true);
    EXPECT_FALSE(freeSignupSelectionStale(list(), &user));
    user.setIsNewUser(false);
    user.setUser(cardAccount("regular", true));
    EXPECT_FALSE(freeSignupSelectionStale(list(), &user));  // an admin keeps it

    struct Case {
        std::optional<QString> selectionType;
        std::optional<account::UserAccount> account;
        QVariantMap arguments;
    };
    // The selection's type wins over the account's: regular selected on a free account opens
    // regular. Without a selection the account's type is used, and with neither the map stays
    // empty rather than holding an empty type.
    const std::vector<Case> cases{
        {QStringLiteral("regular"), cardAccount("free"), {{"type", "regular"}}},
        {QStringLiteral("vip"), std::nullopt, {{"type", "vip"}}},
        {std::nullopt, cardAccount("vip"), {{"type", "vip"}}},
        {std::nullopt, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        account::UserModel someone;
        someone.setUser(c.account);
        // The controller is shared by all rounds. Without the reset, the vip selection of the
        // second row would carry over and the last row would get a type instead of an empty map.
        list().selection.reset();
        if (c.selectionType) {
            list().selection = NodeSelection{*c.selectionType, QStringLiteral("de"), std::nullopt};
        }
        EXPECT_EQ(locationRouteArguments(list(), &someone), c.arguments);
    }
    // Label keys do not mirror type names: vip maps to node_svip, while node_vip belongs to
    // regular.
    EXPECT_EQ(nodeTypeLabelKey("vip"), QStringLiteral("node_svip"));
    EXPECT_EQ(nodeTypeLabelKey("regular"), QStringLiteral("node_vip"));
    EXPECT_EQ(nodeTypeLabelKey("free_signup"), QStringLiteral("node_free"));
}

TEST_F(LocationCardTest, CardShowsNotSelectedAndTheAdminLineInRed) {
    account::UserModel user;
    LocationSelector empty(nodes.get(), &user, nullptr);
    EXPECT_EQ(empty.middleText(), core::Translator::instance().translate("not_selected"));

    user.setUser(cardAccount("vip", true));
    ServerNode node = cardNode("tokyo-1", "1.2.3.4");
    node.provider = QStringLiteral("acme");
    node.isp = QStringList{"a", "b"};
    node.disable = true;
    list().selection = NodeSelection{QStringLiteral("vip"), QStringLiteral("jp"), node};
    LocationSelector card(nodes.get(), &user, nullptr);
    QStringList facts;
    for (auto* label : card.findChildren<QLabel*>(QStringLiteral("locationAdminText"))) {
        facts << label->text();
        EXPECT_TRUE(label->styleSheet().contains("#f44336")) << label->styleSheet().toStdString();
    }
    // Comparing the whole list fixes the order and number of the labels as well as their texts.
    // The two isp entries share one label, joined by a comma and a space.
    EXPECT_EQ(facts, (QStringList{"tokyo-1", "acme", "a, b"}));
    EXPECT_TRUE(card.middleText().endsWith(core::Translator::instance().translate("node_svip")));
}

// A region whose flag image cannot be loaded shows the brand's flag in the circle, and the
// controller remembers the country; a flag that loads is shown as it is.
TEST_F(LocationCardTest, AFlagThatDoesNotLoadGivesWayToTheBrandsFlag) {
    account::UserModel user;
    // A missing label and a label without an image both give a null pixmap, so the caller can keep
    // polling until a flag appears.
    const auto shownFlag = [](const LocationSelector& card) {
        auto* circle = card.findChild<QLabel*>(QStringLiteral("locationFlag"));
        return circle ? circle->pixmap() : QPixmap();
    };
    list().selection = NodeSelection{QStringLiteral("free"), QStringLiteral("zz_north"),
                                     cardNode("zz1", "1.2.3.4")};
    LocationSelector card(nodes.get(), &user, nullptr);
    EXPECT_TRUE(spinUntil([&] { return !shownFlag(card).isNull(); }));
    // Failures are remembered by country, the part of the region before the underscore: zz_north
    // is stored as zz.
    EXPECT_EQ(list().failedFlags, QSet<QString>{QStringLiteral("zz")});

    list().selection =
        NodeSelection{QStringLiteral("free"), QStringLiteral("de"), cardNode("de1", "1.1.1.1")};
    card.refresh();
    // Delivers pending deleteLater() calls now, so that findChild cannot return a label already
    // scheduled for deletion. Naming the event type makes this work without a running event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shownFlag(card).isNull());
    // Lets queued work run first, so that a late load failure for de would still show up in the
    // set.
    QCoreApplication::processEvents();
    EXPECT_EQ(list().failedFlags, QSet<QString>{QStringLiteral("zz")});
}

// The card speaks the language in force: a switch, which the root window passes to every
// screen, redraws it.
TEST_F(LocationCardTest, TheCardFollowsTheLanguage) {
    auto& translator = core::Translator::instance();
    // The texts must be loaded before any are compared, or the two languages might not differ.
    ASSERT_TRUE(runTask(translator.builtInTextsLoaded()));
    translator.setLanguage(QStringLiteral("en"));
    account::UserModel user;
    LocationSelector card(nodes.get(), &user, nullptr);
    const QString english = card.middleText();
    const auto switchTo = [&](const char* language) {
        translator.setLanguage(QString::fromLatin1(language));
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&card, &change);
    };
    switchTo("zh_hans");
    const QString chinese = translator.translate("not_selected");
    // If both languages gave the same text, the waits below would pass without any redraw.
    ASSERT_NE(chinese, english);
    EXPECT_TRUE(spinUntil([&] { return card.middleText() == chinese; }))
        << card.middleText().toStdString();
    switchTo("en");
    EXPECT_TRUE(spinUntil([&] { return card.middleText() == english; }));
}

// The card's texts fit its middle whole, on a second line when they must.
TEST_F(LocationCardTest, TheCardsTextsAreShownWhole) {
    account::UserModel user;
    LocationSelector card(nodes.get(), &user, nullptr);
    card.resize(card.sizeHint());
    card.show();
    // Label rectangles are only meaningful once the window is shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    const auto labels = card.findChildren<QLabel*>(QStringLiteral("locationText"));
    ASSERT_FALSE(labels.isEmpty());
    for (const QLabel* label : labels) {
        if (!label->isVisible()) continue;
        const QRect room = label->contentsRect();
        // Measures the text with the label's own alignment and wrapping inside the space it has. A
        // 120 pixel text in a 100 pixel label sticks out sideways if it cannot wrap; if it can,
        // the second line must fit the height.
        const QRect needed = label->fontMetrics().boundingRect(
            room, int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0),
            label->text());
        EXPECT_TRUE(room.contains(needed))
            << label->text().toStdString() << " needs " << needed.width() << "x" << needed.height()
            << ", has " << room.width() << "x" << room.height();
    }
}

// A new user signed in to the test service with its sample entitlements, and probe nodes on
// 127.0.0.1 that answer the latency test.
class LocationAutoPickTest : public membership::MembershipTest {
protected:
    void SetUp() override {
        MembershipTest::SetUp();
        service::addTrustedRootCertificates(
            QSslCertificate::fromPath(testservice::TestService::caCertificatePath()));
        core::RemoteConfig::current().values["node_test_timeout"] = "1";
        ASSERT_TRUE(probe.start());
        ASSERT_TRUE(kestro::testing::runTask(
            membership::loadMyPlans(token_, access, std::chrono::seconds(5))));
        // An entitlement, a new user and a valid login are what a pick needs, so a gap is reported
        // here and not as a pick that never starts.
        ASSERT_FALSE(access.enabledAccesses().empty());
        model_->setIsNewUser(true);
        ASSERT_TRUE(model_->isLoggedInAndValid());
    }

    // Needs the probe server already started, since the node takes its port. Both addresses are
    // loopback, and the host name serves as the id that tells nodes apart.
    ServerNode probeNode(const char* host) const {
        ServerNode node = cardNode(host, "127.0.0.1");
        node.host = QString::fromLatin1(host);
        node.status_ip = QStringLiteral("127.0.0.1");
        node.port = QString::number(probe.serverPort());
        node.type = QStringLiteral("free");
        return node;
    }

    // The card receives pointers to the members below. As a local of the test body it is destroyed
    // before they are.
    testservice::NodeProbeServer probe;
    membership::AccessModel access;
    NodeController nodes;
};

TEST_F(LocationAutoPickTest, ANewUsersCardPicksTheFirstFreeRegionSilently) {
    appendNode(nodes.enabledNodes, "free", "de", probeNode("de1.nodes.test"));
    appendNode(nodes.enabledNodes, "free", "fr", probeNode("fr1.nodes.test"));
    const auto& translator = core::Translator::instance();

    LocationSelector card(&nodes, model_.get(), &access);
    // Building the card is enough to start the pick. The state is true while it runs, false once
    // it has ended, and empty if none was started.
    EXPECT_EQ(card.autoPickState(), std::optional<bool>(true));
    EXPECT_EQ(card.middleText(), translator.translate("region_select"));

    ASSERT_TRUE(kestro::testing::spinUntil(
        [&] { return card.autoPickState() == std::optional<bool>(false); },
        std::chrono::seconds(10)));
    ASSERT_TRUE(nodes.selection.has_value());
    EXPECT_EQ(nodes.selection->type, QStringLiteral("free"));
    EXPECT_EQ(nodes.selection->region, QStringLiteral("de"));
    EXPECT_TRUE(card.middleText().endsWith(translator.translate("node_free")))
        << card.middleText().toStdString();
    // Shows that the selection came with real traffic to a probe node, not just from list order.
    EXPECT_FALSE(probe.requests().isEmpty());
    // The card picks once: dropping the selection does not start another pick.
    nodes.selection.reset();
    card.refresh();
    EXPECT_EQ(card.autoPickState(), std::optional<bool>(false));
}

}  // namespace
}  // namespace kestro::connection::testing
