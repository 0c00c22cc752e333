/*
 * Checks the nodes page from its pure tab and country rules up to the assembled widget. The
 * fixture builds a page over a node controller, a user model and a plain widget that serves as the
 * screen, and each test changes those inputs or the remote configuration before opening a page.
 * Popups are searched for below that widget and closed through their own buttons. The number of
 * closings is kept in the preferences, so it carries over from one page to the next within a test.
 */
#include "app/connection/pages/nodes_page.h"

#include "app/account/user_model.h"
#include "app/connection/node_controller.h"
#include "app/connection/nodes_tabs.h"
#include "app/connection/pages/nodes_page_state.h"
#include "app/connection/pages/notice_marquee.h"
#include "app/connection/pages/region_list.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/confirm_dialog.h"
#include "tests/app/connection/vpn_fixture.h"
#include "tests/app/core/config/fake_config_ports.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>

namespace kestro::connection::testing {
namespace {

// Gives a signed-in VIP account that ends one day from now, so it is still running during the
// test; the admin role is the one thing that varies.
account::UserAccount nodesPageAccount(bool admin) {
    account::UserAccount account;
    account.uid = QStringLiteral("7");
    account.name = QStringLiteral("user7");
    account.token = QStringLiteral("t7");
    account.data = core::Json{{"status", "ok"}};
    account.type = QStringLiteral("vip");
    account.endTime = QDateTime::currentDateTimeUtc().addDays(1);
    if (admin) account.roles = {QStringLiteral("admin")};
    return account;
}

// The id doubles as the name, so a node can be recognised by either.
ServerNode nodesPageNode(const char* id) {
    ServerNode node;
    node.id = QString::fromLatin1(id);
    node.name = QString::fromLatin1(id);
    node.ip = QStringLiteral("10.0.0.1");
    return node;
}

// The comparison is case-sensitive: "vip" opens tab 2, while "VIP" counts as unknown and falls
// back to tab 0, as does a missing type.
TEST(NodesPageTabs, InitialTabFollowsTheRouteType) {
    const std::vector<std::pair<std::optional<QString>, int>> cases{
        {QStringLiteral("regular"), 1},     {QStringLiteral("vip"), 2}, {QStringLiteral("free"), 0},
        {QStringLiteral("free_signup"), 0}, {QStringLiteral("VIP"), 0}, {std::nullopt, 0}};
    for (const auto& [type, tab] : cases) {
        SCOPED_TRACE(type.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(initialTab(type), tab);
    }
}

// The value is a list of codes separated by "|". For "cn|us" and the country "Us" both sides
// become "US" and match, so the action is hidden. The admin flag overrides every reason to hide,
// even a missing country.
TEST(NodesPageTabs, CountryActionHiddenByAllOrTheCountryButNeverForAnAdmin) {
    struct Case {
        std::optional<QString> value;
        const char* country;
        bool admin;
        bool hidden;
    };
    const std::vector<Case> cases{
        {QStringLiteral("true"), "US", false, false},   // only ALL and codes count
        {QStringLiteral("cn|all"), "US", false, true},  // "all" in any case hides for all
        {QStringLiteral("cn|all"), "US", true, false},  // but an admin keeps the action
        {QStringLiteral("cn|us"), "Us", false, true},   // codes compare upper-cased
        {QStringLiteral("cn|jp"), "US", false, false},
        {std::nullopt, "", false, true},  // no country, no value: hidden
        {std::nullopt, "US", false, false},
        {QStringLiteral("cn||jp"), "", false, true},  // an empty piece matches no country
        {QStringLiteral("cn|jp"), "", false, false},
        {std::nullopt, "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or(QStringLiteral("(absent)")).toStdString() + " / " +
                     c.country + (c.admin ? " admin" : ""));
        EXPECT_EQ(countryActionHidden(c.value, QString::fromLatin1(c.country), c.admin), c.hidden);
    }
}

// The text is cut at the placeholders, which gives one piece more than there are placeholders: two
// of them leave three pieces, and none leaves the text whole.
TEST(NodesPageTabs, CountryTextSplitsAtEveryPlaceholder) {
    EXPECT_EQ(countryMessagePieces(QStringLiteral("no name here")), QStringList{"no name here"});
    EXPECT_EQ(countryMessagePieces(QStringLiteral("In {{country}} and {{country}}.")),
              (QStringList{"In ", " and ", "."}));
    // A plain closing adds one, so 1 becomes 2. With the box ticked the count jumps straight to
    // the limit, here from 0 to 3, which uses up all remaining popups at once.
    EXPECT_EQ(closedPopupCount(1, false, 3), 2);
    EXPECT_EQ(closedPopupCount(0, true, 3), 3);
}

// Owns everything a page points to. The page receives raw pointers to the node controller, the
// user model and the screen, so it is declared last and destroyed before them.
class NodesPageTest : public VpnTest {
protected:
    void SetUp() override {
        // The base setup has to run first, because the node controller below is built on the
        // controller it provides.
        VpnTest::SetUp();
        core::setConfigPorts(ports);
        // The built-in texts must be loaded before a page is opened, as the tests compare tab
        // labels word for word.
        ASSERT_TRUE(runTask(core::Translator::instance().builtInTextsLoaded()));
        nodes = std::make_unique<NodeController>(controller.get());
        core::RemoteConfig::current().popupDisplayLimit = 3;
    }
    void TearDown() override {
        // The page goes first and then the router, while the screen widget both were built on
        // still exists.
        page.reset();
        router.reset();
    }

    NodesPage& openPage(QVariantMap arguments = {}) {
        // The old page is destroyed before the new one is built, so two pages never share the
        // screen. A reference from an earlier call dangles after this.
        page.reset();
        page = std::make_unique<NodesPage>(arguments, nodes.get(), &user, &screen);
        return *page;
    }
    [[nodiscard]] std::vector<ui_kit::AppDialog*> popups() const {
        std::vector<ui_kit::AppDialog*> shown;
        for (auto* dialog : screen.findChildren<ui_kit::AppDialog*>()) {
            // The screen itself is not shown in these tests, so plain visibility would be false
            // for its children; this asks whether the dialog would show if the screen did.
            if (dialog->isVisibleTo(&screen)) shown.push_back(dialog);
        }
        return shown;
    }
    // Closes the one popup on screen through its button, after ticking its box when asked,
    // and waits until the page has counted the closing.
    void closePopup(bool tick) {
        const auto shown = popups();
        // A failed assertion here leaves this helper alone, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_EQ(shown.size(), 1u);
        // Read before the click, since the wait below looks for a change from this value. A
        // closing that left the count as it was would run into the timeout.
        const int before = page->state()->nodeDiffPopupCount();
        if (tick) shown.front()->findChild<QCheckBox*>(QStringLiteral("dialogCheckbox"))->click();
        shown.front()->findChild<QPushButton*>(QStringLiteral("popup_dismiss_button"))->click();
        ASSERT_TRUE(spinUntil(
            [&] { return popups().empty() && page->state()->nodeDiffPopupCount() != before; }));
    }
    [[nodiscard]] std::vector<QString> tabTypes() const {
        std::vector<QString> types;
        for (const auto& tab : page->shownTabs()) types.push_back(tab.type);
        return types;
    }

    // Shared with the configuration code, so a test can still add answers after the setup has
    // handed the object over.
    std::shared_ptr<core::testing::FakeConfigPorts> ports =
        std::make_shared<core::testing::FakeConfigPorts>();
    std::unique_ptr<NodeController> nodes;
    account::UserModel user;
    QWidget screen;
    // Must stay declared after the screen, because its initializer takes the screen's address and
    // members are built in order of declaration.
    std::unique_ptr<core::AppRouter> router = std::make_unique<core::AppRouter>(&screen, &screen);
    std::unique_ptr<NodesPage> page;
};

// Three tabs are the base. A new user gets the sign-up tab in place of the free one if there are
// enabled sign-up nodes; for an admin, disabled ones count too. An admin also gets whichever of
// the two free kinds is missing as a fourth tab at the end.
TEST_F(NodesPageTest, TabTypesAndLabelsForNewUsersAndAdmins) {
    struct Case {
        const char* name;
        bool newUser;
        bool admin;
        bool enabledSignup;
        bool disabledSignup;
        std::vector<QString> types;
        std::vector<QString> labels;
    };
    const std::vector<Case> cases{
        {"regular user",
         false,
         false,
         true,
         false,
         {"free", "regular", "vip"},
         {"Free", "VIP", "SVIP"}},
        {"new user with sign-up nodes",
         true,
         false,
         true,
         false,
         {"free_signup", "regular", "vip"},
         {"Free (new users)", "VIP", "SVIP"}},
        {"new user, sign-up nodes disabled only",
         true,
         false,
         false,
         true,
         {"free", "regular", "vip"},
         {"Free", "VIP", "SVIP"}},
        {"new admin, sign-up nodes disabled only",
         true,
         true,
         false,
         true,
         {"free_signup", "regular", "vip", "free"},
         {"Free (new users)", "VIP", "SVIP", "Free (admin)"}},
        {"admin",
         false,
         true,
         true,
         false,
         {"free", "regular", "vip", "free_signup"},
         {"Free", "VIP", "SVIP", "Free sign-up (admin)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One node controller serves all cases, so the nodes of the case before must go first.
        nodes->enabledNodes.clear();
        nodes->disabledNodes.clear();
        if (c.enabledSignup)
            appendNode(nodes->enabledNodes, "free_signup", "us", nodesPageNode("s1"));
        if (c.disabledSignup)
            appendNode(nodes->disabledNodes, "free_signup", "us", nodesPageNode("s2"));
        user.setUser(nodesPageAccount(c.admin));
        user.setIsNewUser(c.newUser);
        // Opened with "vip" each time, so the selected index has to be 2 whichever free tab stands
        // first and whether or not there is a fourth.
        NodesPage& shown = openPage({{"type", "vip"}});
        EXPECT_EQ(tabTypes(), c.types);
        ASSERT_EQ(shown.tabBar()->count(), int(c.labels.size()));
        for (int i = 0; i < shown.tabBar()->count(); ++i) {
            EXPECT_EQ(shown.tabBar()->tabText(i), c.labels[std::size_t(i)]) << i;
            EXPECT_EQ(shown.regionListAt(i)->type(), c.types[std::size_t(i)]) << i;
        }
        EXPECT_EQ(shown.tabBar()->currentIndex(), 2);
    }

    // The tabs follow the user: an admin's fourth tab goes when the role does.
    user.setUser(nodesPageAccount(false));
    user.notifyListeners();
    // The last case was an admin with four tabs, so three here means the page has rebuilt its bar;
    // the selection on the third tab survives that.
    EXPECT_EQ(page->tabBar()->count(), 3);
    EXPECT_EQ(page->tabBar()->currentIndex(), 2);
}

// Two pages with two taps each make four taps on the VIP tab. Taps 0 and 1 fall on the first page,
// tap 2 on the second page still opens the popup, and tap 3 finds the limit of 3 reached.
TEST_F(NodesPageTest, VipPopupOnTheFirstThreeTapsOverPageOpeningsThenNever) {
    user.setUser(nodesPageAccount(false));
    for (int opening = 0; opening < 2; ++opening) {
        NodesPage& shown = openPage();
        for (int tap = 0; tap < 2; ++tap) {
            shown.onTabTapped(1);  // the regular tab never asks
            EXPECT_TRUE(popups().empty());
            shown.onTabTapped(2);
            // Number of popups closed so far if each tap opened one; on the second page's first
            // tap it is 1 * 2 + 0 = 2, still below the limit.
            const int count = opening * 2 + tap;
            if (count < 3) {
                ASSERT_NO_FATAL_FAILURE(closePopup(false));
            } else {
                EXPECT_TRUE(popups().empty());
            }
        }
    }
    EXPECT_EQ(preferences->getPreferenceInt(QStringLiteral("nodeDiffPopupCount")), 3);
}

TEST_F(NodesPageTest, NotShowAgainMakesThisPopupTheLastAndALimitOfZeroNeverAsks) {
    user.setUser(nodesPageAccount(false));
    NodesPage& shown = openPage();
    shown.tabBar()->setCurrentIndex(2);  // reaching the tab without a tap on the bar
    // Lets queued work run, so that a popup opened with a delay would be caught by the next check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(popups().empty());
    shown.onTabTapped(2);
    ASSERT_NO_FATAL_FAILURE(closePopup(true));
    // One closing with the box ticked has taken the count from 0 to the limit of 3.
    EXPECT_EQ(shown.state()->nodeDiffPopupCount(), 3);
    shown.onTabTapped(2);
    EXPECT_TRUE(popups().empty());

    // A larger limit from a later configuration lets it open again; 0 never does.
    core::RemoteConfig::current().popupDisplayLimit = 5;
    openPage().onTabTapped(2);
    // The stored 3 is below the new limit of 5, so the popup opens once more.
    ASSERT_NO_FATAL_FAILURE(closePopup(false));
    // The count is put back to 0 so that the limit of 0 is the sole reason why the popup stays
    // away.
    ASSERT_TRUE(runTask(preferences->setPreferenceInt(QStringLiteral("nodeDiffPopupCount"), 0)));
    core::RemoteConfig::current().popupDisplayLimit = 0;
    openPage().onTabTapped(2);
    EXPECT_TRUE(popups().empty());
}

TEST_F(NodesPageTest, CountryDialogNamesTheCountryAtEachPlaceholder) {
    // The answer has to be queued before the translations are loaded, since loading is what
    // fetches it.
    ports->answers["/api/v3/translations"].push_back(
        core::Json{{"data",
                    {{"country_location_msg", "From {{country}} to {{country}}"},
                     {"country_location_empty_msg", "Nothing known"}}}});
    ASSERT_TRUE(runTask(core::Translator::instance().loadTranslationsAndPosterBackgrounds()));
    core::Translator::instance().setManualCountry(QStringLiteral("JP"));
    user.setUser(nodesPageAccount(false));
    NodesPage& shown = openPage();
    ASSERT_FALSE(shown.countryAction()->isHidden());
    shown.countryAction()->click();
    QLabel* text = nullptr;
    // The dialog may appear some time after the click, so its label is searched for again until it
    // exists.
    ASSERT_TRUE(spinUntil([&] {
        text = screen.findChild<QLabel*>(QStringLiteral("countryMessage"));
        return text != nullptr;
    }));
    const QString name = core::Translator::instance().countryDisplayName();
    EXPECT_FALSE(name.isEmpty());
    // Two placeholders must give the name twice, and each one in bold, hence the matching count of
    // the font weight.
    EXPECT_EQ(text->text().count(name), 2) << text->text().toStdString();
    EXPECT_EQ(text->text().count(QStringLiteral("font-weight:700")), 2);
    EXPECT_FALSE(text->text().contains(QStringLiteral("{{country}}")));
    // Removes the dialog still open, so that it is gone before the country changes and the page is
    // opened again.
    for (auto* dialog : screen.findChildren<ui_kit::ConfirmDialog*>()) delete dialog;

    // No country: its own text, shown whole, and the country action only for an admin.
    core::Translator::instance().setManualCountry(QString());
    EXPECT_EQ(countryMessageText(core::Translator::instance(), QString()),
              QStringLiteral("Nothing known"));
    EXPECT_TRUE(openPage().countryAction()->isHidden());
    user.setUser(nodesPageAccount(true));
    // The same page stays open here: the action has to appear through the notification, not
    // because the page was built anew.
    user.notifyListeners();
    EXPECT_FALSE(page->countryAction()->isHidden());
}

TEST_F(NodesPageTest, NoticeBarAndRefreshBarOnlyWhenTheirValuesSaySo) {
    user.setUser(nodesPageAccount(false));
    // Without a text there is no notice bar object at all, whereas the refresh bar exists and is
    // merely hidden.
    EXPECT_EQ(openPage().noticeBar(), nullptr);
    EXPECT_TRUE(page->refreshBar()->isHidden());
    core::RemoteConfig::current().values["nodes_notice_bar"] = "Maintenance tonight";
    NodesPage& shown = openPage();
    ASSERT_NE(shown.noticeBar(), nullptr);
    EXPECT_EQ(shown.noticeBar()->text(), QStringLiteral("Maintenance tonight"));
}

TEST_F(NodesPageTest, ScreenshotsOfTheTabsAndThePopup) {
    // The pictures go to a directory that is removed at the end; they are checked for size or for
    // being readable, not compared pixel by pixel.
    QTemporaryDir shots;
    ASSERT_TRUE(shots.isValid());
    appendNode(nodes->enabledNodes, "vip", "us", nodesPageNode("us1"));
    appendNode(nodes->enabledNodes, "vip", "jp", nodesPageNode("jp1"));
    core::RemoteConfig::current().values["nodes_notice_bar"] = "Maintenance tonight";
    user.setUser(nodesPageAccount(true));
    screen.resize(420, 720);
    NodesPage& shown = openPage({{"type", "vip"}});
    shown.resize(420, 720);
    shown.show();
    const QString tabs = shots.filePath(QStringLiteral("nodes_vip.png"));
    EXPECT_TRUE(shown.grab().toImage().save(tabs, "PNG"));
    // A grab is measured in device pixels, so this equality relies on a device pixel ratio of 1.
    EXPECT_EQ(QImage(tabs).size(), QSize(420, 720));
    shown.onTabTapped(2);
    ASSERT_EQ(popups().size(), 1u);
    const QString popup = shots.filePath(QStringLiteral("nodes_vip_popup.png"));
    // Grabs the screen and not the page, because the popup is a child of the screen.
    EXPECT_TRUE(screen.grab().toImage().save(popup, "PNG"));
    EXPECT_FALSE(QImage(popup).isNull());
}

}  // namespace
}  // namespace kestro::connection::testing
