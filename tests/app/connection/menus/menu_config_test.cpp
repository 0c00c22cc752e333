/*
 * Pins down how menu entries from remote configuration become the lists the app shows. A raw entry
 * first goes through parseMenuItem, which normalises its keys and marks it excluded for the
 * current user, platform or version; validateMenuEntry then marks whether its route opens, and
 * MenuConfig::load builds the flat and grouped lists from the remote values or from defaults. The
 * fixture replaces the link check and the view's user through hooks, so these have to be in place
 * before anything is parsed or loaded. Remote values and MenuConfig::current() are shared state: a
 * test sets the values, loads, and then reads the lists. The last tests cover the search for the
 * portal route, the bottom bar index and the tours reset.
 */
#include "app/connection/menu_config.h"

#include "app/connection/menu_actions.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/signal_or_gone.h"
#include "app/core/base/version_numbers.h"
#include "app/core/config/remote_config.h"
#include "tests/app/account/account_fixture.h"

#include <QTimer>

namespace kestro::connection::testing {
namespace {

using core::Json;
using kestro::testing::runTask;

// Menus over a context of their own: the remote values the test sets, a link check that
// opens only http(s) addresses, and the account fixture's user model as the view's user.
class MenuConfigTest : public account::AccountTest {
protected:
    // The user hook captures the fixture and reads model_ when it is called, so a later signIn()
    // is seen without setting the hook again.
    void SetUp() override {
        model_ = restoredModel();
        account::accountHooks().viewUserModel = [this] { return model_.get(); };
        menuConfigHooks().canOpenLink = [](QString link) -> QCoro::Task<bool> {
            co_return link.startsWith(QLatin1String("https://")) ||
                link.startsWith(QLatin1String("http://"));
        };
        // Starts from no remote values, so a list that a test does not set comes from its default.
        core::RemoteConfig::current().values = Json::object();
    }

    void signIn() { model_->setUser(validUser()); }
    // Stores the value as a JSON string even when it spells a list, so menu lists reach the loader
    // as text that it still has to decode.
    void setRemote(const char* key, const char* value) {
        core::RemoteConfig::current().values[key] = value;
    }
    // Has to follow the setRemote() or signIn() calls whose effect a test wants to see in the
    // lists.
    void loadMenus() { ASSERT_TRUE(runTask(MenuConfig::current().load())); }

    // Reduces entries to their routes, so one comparison covers which entries are left and in what
    // order.
    static QStringList routesOf(const MenuList& entries) {
        QStringList routes;
        for (const auto& entry : entries) routes << core::jsonText(entry["route"]);
        return routes;
    }
    // An empty group stays as an empty list here, so a group that should have been dropped shows
    // up as a difference.
    static QList<QStringList> routesOf(const MenuGroupList& groups) {
        QList<QStringList> routes;
        for (const auto& group : groups) routes << routesOf(group);
        return routes;
    }

    // Owned by the fixture; the user hook hands out a plain pointer to it.
    std::unique_ptr<account::UserModel> model_;
};

// The version the app reports, moved by one in its minor part.
QString versionBeside(int step) {
    // Works from the running version, so the bounds stay right when that version changes: 2.5.1
    // gives 2.6.1 for step 1 and 2.4.1 for step -1.
    const auto parts = core::parseVersion(core::appVersion());
    return QStringLiteral("%1.%2.%3").arg(parts.major).arg(parts.minor + step).arg(parts.revision);
}

// No user is signed in here, which is why excluding "logged-out" and including "loggedin" both end
// in is_excluded. Of the contact words used below, website has a remote value and telegram has
// none.
TEST_F(MenuConfigTest, ParseMenuItemNormalisesEveryKey) {
    setRemote("contact_website", "https://example.org/site");
    struct Case {
        const char* name;
        Json entry;
        // Members not named here are not compared, so an empty object leaves the whole check to
        // absent.
        Json want;           // members the result must hold as given
        QStringList absent;  // members the result must not hold
    };
    // Numbers may come as hex text, decimal text or plain numbers: 58873 is 0xE5F9, and
    // "4278190080" is 0xFF000000. "0x1FFFFFFFF" needs 33 bits and is dropped, as is a colour or
    // font size that does not parse. A single exclude word comes back as a list of one. Version
    // bounds are inclusive, so an entry whose minimum and maximum both equal the app's version
    // stays.
    const Case cases[] = {
        {"alias",
         {{"route", "top-sites"}},
         {{"route", "topSites"}, {"title", "menu_top_sites"}, {"icon", 0xE08F}},
         {"is_excluded"}},
        {"hyphenated action",
         {{"route", "tours-reset"}},
         {{"route", "toursReset"}, {"title", "tours_reset"}, {"icon", 0xE670}},
         {}},
        {"icon code", {{"route", "share"}, {"icon", "0xe5f9"}}, {{"icon", 0xE5F9}}, {}},
        {"decimal icon", {{"route", "share"}, {"icon", 58873}}, {{"icon", 0xE5F9}}, {}},
        {"icon by route name", {{"route", "share"}, {"icon", "faq"}}, {{"icon", 0xF0B0}}, {}},
        {"unknown icon falls back",
         {{"route", "share"}, {"icon", "sparkles"}},
         {{"icon", 0xE45C}},
         {}},
        {"route outside the table",
         {{"route", "https://example.org"}},
         {{"icon", nullptr}, {"title", "https://example.org"}},
         {"external"}},
        {"trailing icon",
         {{"route", "about"}, {"trailing_icon", "0xe5c8"}},
         {{"trailing_icon", 0xE5C8}},
         {}},
        {"colour", {{"route", "about"}, {"color", "0xFFF8B500"}}, {{"color", 0xFFF8B500u}}, {}},
        {"decimal colour",
         {{"route", "about"}, {"color", "4278190080"}},
         {{"color", 0xFF000000u}},
         {}},
        {"bad colour", {{"route", "about"}, {"color", "yellow"}}, {}, {"color"}},
        {"colour too wide", {{"route", "about"}, {"color", "0x1FFFFFFFF"}}, {}, {"color"}},
        {"font size", {{"route", "about"}, {"font_size", "18.5"}}, {{"font_size", 18.5}}, {}},
        {"bad font size", {{"route", "about"}, {"font_size", "big"}}, {}, {"font_size"}},
        {"menu is never shown", {{"route", "menu"}}, {{"is_excluded", true}}, {}},
        {"empty title", {{"route", "about"}, {"title", ""}}, {{"is_excluded", true}}, {}},
        {"server mark dropped", {{"route", "about"}, {"is_excluded", true}}, {}, {"is_excluded"}},
        {"title placeholders",
         {{"route", "about"}, {"title", "about {{platform}}"}},
         {{"title", "about macos"}},
         {}},
        {"contact link replaced",
         {{"route", "website"}},
         {{"route", "https://example.org/site"}, {"external", true}, {"icon", 0xE6DD}},
         {}},
        {"contact link without value",
         {{"route", "telegram"}},
         {{"route", "telegram"}, {"external", true}},
         {}},
        {"live chat alias without a link: the chat in the app",
         {{"route", "live-chat"}},
         {{"route", "liveChat"}},
         {"external"}},
        {"exclude word",
         {{"route", "about"}, {"exclude", "logged-out"}},
         {{"exclude", Json::array({"logged-out"})}, {"is_excluded", true}},
         {}},
        {"include word",
         {{"route", "about"}, {"include", Json::array({"loggedin"})}},
         {{"is_excluded", true}},
         {}},
        {"minimum above the app",
         {{"route", "about"}, {"min_version", core::toStd(versionBeside(1))}},
         {{"is_excluded", true}},
         {}},
        {"maximum below the app",
         {{"route", "about"}, {"max_version", core::toStd(versionBeside(-1))}},
         {{"is_excluded", true}},
         {}},
        {"equal bounds",
         {{"route", "about"},
          {"min_version", core::toStd(core::appVersion())},
          {"max_version", core::toStd(core::appVersion())}},
         {},
         {"is_excluded"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json parsed = parseMenuItem(c.entry);
        for (const auto& [key, value] : c.want.items()) {
            // Presence is a fatal check made before the read: an expected null icon must be a
            // member that holds null, and the const parsed is not indexed with a key it lacks.
            ASSERT_TRUE(parsed.contains(key)) << key;
            EXPECT_EQ(parsed[key], value) << key << " in " << parsed.dump();
        }
        // Tests for the key and not its value, so is_excluded written as false would fail as well.
        for (const auto& key : c.absent)
            EXPECT_FALSE(parsed.contains(core::toStd(key))) << parsed.dump();
    }
}

// The same two entries are parsed before and after signing in, which shows that the mark comes
// from the user at the time of parsing. Afterwards the member is gone, not merely false.
TEST_F(MenuConfigTest, AudienceWordsFollowTheSignedInUser) {
    const Json excluded{{"route", "about"}, {"exclude", "logged-out"}};
    const Json included{{"route", "about"}, {"include", Json::array({"loggedin"})}};
    EXPECT_TRUE(parseMenuItem(excluded).value("is_excluded", false));
    EXPECT_TRUE(parseMenuItem(included).value("is_excluded", false));
    signIn();
    EXPECT_FALSE(parseMenuItem(excluded).contains("is_excluded"));
    EXPECT_FALSE(parseMenuItem(included).contains("is_excluded"));
}

// Runs each entry through both steps in their real order, parsing and then validation. valid_route
// has three outcomes: absent for a page of the app, true for a link that opens, and false for a
// route that leads nowhere.
TEST_F(MenuConfigTest, ValidationMarksWhatOpens) {
    struct Case {
        const char* name;
        Json entry;
        Json validRoute;  // null: left unset
        Json icon;
    };
    const Case cases[] = {
        {"page route", {{"route", "about"}}, nullptr, 0xE33D},
        {"contact link that opens",
         {{"route", "https://t.me/kestro"}, {"external", true}},
         true,
         nullptr},
        {"bare contact word", {{"route", "telegram"}}, false, 0xF0586},
        {"openable link without icon", {{"route", "https://example.org"}}, true, kMenuLinkIcon},
        {"word without icon", {{"route", "sparkles"}}, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto validated = runTask(validateMenuEntry(parseMenuItem(c.entry)));
        // Has to be fatal, because the result is dereferenced from here on.
        ASSERT_TRUE(validated);
        if (c.validRoute.is_null()) {
            EXPECT_FALSE(validated->contains("valid_route"));
        } else {
            EXPECT_EQ((*validated)["valid_route"], c.validRoute);
        }
        // A null icon is still compared when valid_route is expected, so the "sparkles" row really
        // demands a null icon.
        if (!c.icon.is_null() || !c.validRoute.is_null()) {
            // An external link keeps the icon of its route; the others show what resolved.
            if (!c.entry.contains("external")) EXPECT_EQ((*validated)["icon"], c.icon);
        }
    }
}

TEST_F(MenuConfigTest, GroupedListsDecodeOrFallBack) {
    // The default side menu as a signed-out user gets it; every row that falls back must match it
    // exactly.
    const QList<QStringList> defaultSide{
        {"account"}, {"share", "refer"}, {"contact", "topSites", "setting", "about"}};
    struct Case {
        const char* name;
        const char* value;  // null: no remote value
        QList<QStringList> want;
    };
    // An empty list is a valid answer and gives no groups, whereas an object or broken text gives
    // the default. A flat list is wrapped into one group. Empty groups go, and so does one emptied
    // by filtering, such as the group holding just "menu". A member that is no list is skipped by
    // itself, but an entry that is no object, like the 3 in the last row, rejects the whole value.
    const Case cases[] = {
        {"absent", nullptr, defaultSide},
        {"empty list", "[]", {}},
        {"object", "{}", defaultSide},
        {"not JSON", "[[{\"route\":", defaultSide},
        {"flat list is one group",
         R"([{"route":"faq"},{"route":"top-sites"},{"route":"about"}])",
         {{"faq", "topSites", "about"}}},
        {"groups",
         R"([[{"route":"faq"}],[],[{"route":"menu"}],[{"route":"about"}]])",
         {{"faq"}, {"about"}}},
        {"a group that is no list", R"([[{"route":"faq"}],{"route":"about"}])", {{"faq"}}},
        {"an entry that is no object", R"([[{"route":"faq"}, 3]])", defaultSide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the value of the row before, so a row without a value tests a missing key.
        core::RemoteConfig::current().values = Json::object();
        if (c.value) setRemote("menu_regions", c.value);
        loadMenus();
        EXPECT_EQ(routesOf(MenuConfig::current().sideMenu()), c.want);
    }
}

// The same telegram entry, a contact word without a remote value, goes into both kinds of list.
// The flat list shrinks from three entries to two and keeps their order; the grouped one keeps the
// entry and marks it with valid_route false.
TEST_F(MenuConfigTest, ContactLinkWithoutValueIsDroppedFlatAndDisabledGrouped) {
    setRemote("contact_menus", R"([{"route":"telegram"},{"route":"faq"},{"route":"website"}])");
    setRemote("help_menus", R"([[{"route":"telegram"},{"route":"faq"}]])");
    setRemote("contact_website", "https://example.org");
    loadMenus();
    auto& menus = MenuConfig::current();
    EXPECT_EQ(routesOf(menus.contactMenu()), (QStringList{"faq", "https://example.org"}));
    // Fatal because the lines below index into this group.
    ASSERT_EQ(routesOf(menus.helpMenu()), (QList<QStringList>{{"telegram", "faq"}}));
    EXPECT_EQ(menus.helpMenu()[0][0]["valid_route"], false);
    EXPECT_FALSE(menus.helpMenu()[0][1].contains("valid_route"));
}

// Online support in a help list and the default contact list: without a chat link (absent,
// empty or blank) the row opens the chat in the app, so it stays enabled and listed; with one
// it is that link.
TEST_F(MenuConfigTest, OnlineSupportWithoutALinkOpensTheChatInTheApp) {
    // The cast gives the braced list a common element type; a bare nullptr next to the string
    // literals would leave it undeduced.
    for (const char* link : {static_cast<const char*>(nullptr), "", " "}) {
        SCOPED_TRACE(link ? link : "absent");
        core::RemoteConfig::current().values = Json::object();
        setRemote("help_menus", R"([[{"route":"live-chat"},{"route":"faq"}]])");
        if (link) setRemote("live_chat_link", link);
        loadMenus();
        const auto& help = MenuConfig::current().helpMenu();
        ASSERT_EQ(routesOf(help), (QList<QStringList>{{"liveChat", "faq"}}));
        EXPECT_FALSE(help[0][0].contains("external"));
        EXPECT_FALSE(help[0][0].contains("valid_route")) << help[0][0].dump();
        // contact_menus is not set in this test, so this reads the default contact list.
        EXPECT_TRUE(routesOf(MenuConfig::current().contactMenu()).contains("liveChat"));
    }
    // Only the link changes here; help_menus is still the value set in the last round of the loop.
    setRemote("live_chat_link", "https://chat.example.org");
    loadMenus();
    // Fetched again after the load, so the checks read the newly built list.
    const auto& help = MenuConfig::current().helpMenu();
    ASSERT_EQ(routesOf(help), (QList<QStringList>{{"https://chat.example.org", "faq"}}));
    // The false default turns a missing member into a failed comparison.
    EXPECT_EQ(help[0][0].value("external", Json(false)), true);
    EXPECT_EQ(help[0][0].value("valid_route", Json(false)), true);
}

// Two loads overlap: the older one waits on a slow link while the newer one runs to its end. The
// older one must still finish successfully, but without putting its list over the newer one.
TEST_F(MenuConfigTest, ALoadThatEndsAfterANewerOneLeavesTheNewerLists) {
    QTimer gate;
    // The timer is not started yet, so the older load cannot get past its link check before the
    // newer one is done.
    gate.setSingleShot(true);
    menuConfigHooks().canOpenLink = [&gate](QString link) -> QCoro::Task<bool> {
        // Holds back the slow address alone; other links are answered at once, so the newer load
        // does not wait on the gate.
        if (link.contains(QLatin1String("slow"))) {
            auto released = core::signalOrGone(&gate, &QTimer::timeout);
            co_await released;
        }
        co_return true;
    };
    setRemote("help_menus", R"([[{"route":"https://slow.example.org"}]])");
    // The task runs up to its first wait as soon as it is called, so it has taken up the slow list
    // before the next line replaces the remote value.
    auto older = MenuConfig::current().load();
    setRemote("help_menus", R"([[{"route":"faq"}]])");
    loadMenus();
    // A zero timeout fires on a later turn of the event loop, not inside start(), so the older
    // load is still waiting when runTask takes it over.
    gate.start(0);
    ASSERT_TRUE(runTask(std::move(older)));
    EXPECT_EQ(routesOf(MenuConfig::current().helpMenu()), (QList<QStringList>{{"faq"}}));
}

// Loads twice without remote lists, first signed out and then signed in, and compares the defaults
// each time.
TEST_F(MenuConfigTest, DefaultListsFollowTheAudienceOfTheirLoad) {
    loadMenus();
    auto& menus = MenuConfig::current();
    EXPECT_EQ(routesOf(menus.accountMenu()),
              (QList<QStringList>{{"login"}, {"setting", "share", "refer"}, {"about"}}));
    EXPECT_EQ(routesOf(menus.bottomBar()),
              (QList<QStringList>{{"topSites", "home", "helpMenu", "accountMenu"}}));
    // Counts groups, not entries.
    EXPECT_EQ(menus.helpMenu().size(), 5U);
    EXPECT_TRUE(menus.homeAppBarActions().empty());
    // Without a remote contact list the default is checked: the bare contact words go, online
    // support without a link stays as the chat in the app.
    EXPECT_EQ(routesOf(menus.contactMenu()),
              (QStringList{"notice", "toursReset", "repairNetwork", "faq", "checkIp", "liveChat",
                           "backupDomain"}));

    // The lists are read again after a load that sees the user. The first account group then holds
    // six entries in place of the single "login".
    signIn();
    loadMenus();
    // Taken after the second load, so it refers to the group that load built.
    const auto& first = menus.accountMenu().front();
    EXPECT_EQ(routesOf(first), (QStringList{"accountManage", "myPlans", "share", "unbind",
                                            "deleteAccount", "logout"}));
    // The third entry is the share page under a title and icon of its own, so a default entry can
    // override what its route would give.
    EXPECT_EQ(first[2]["title"], "my_point");
    EXPECT_EQ(first[2]["icon"], 0xE5F9);
}

// Of the three entries, "sparkles" goes because it does not open and "about" because it is
// excluded on macos, the platform these tests run as.
TEST_F(MenuConfigTest, FlatListsKeepOnlyOpenableEntries) {
    setRemote("home_appbar_action_menus",
              R"([{"route":"checkIp"},{"route":"sparkles"},{"route":"about","exclude":"macos"}])");
    loadMenus();
    EXPECT_EQ(routesOf(MenuConfig::current().homeAppBarActions()), QStringList{"checkIp"});
    // An object is not accepted as a list. The default for these actions is empty too, so the
    // result is the same as with no value.
    setRemote("home_appbar_action_menus", R"({"route":"checkIp"})");
    loadMenus();
    EXPECT_TRUE(MenuConfig::current().homeAppBarActions().empty());
}

// Works on unparsed entries, so the spelling of the route varies. Case, hyphens, underscores and
// the "_2" ending make no difference, but further letters do: "topSitesMore" is not a match. The
// name must stand under "route" as text, so a title or the number 7 does not count, nor does a
// bare string outside an object.
TEST(MenuHasTopSites, FindsThePortalRouteAtAnyDepth) {
    struct Case {
        const char* menus;
        bool found;
    };
    const Case cases[] = {
        {R"([{"route":"home"},{"route":"topSites"}])", true},
        {R"([[{"route":"faq"}],[[{"route":"Top-Sites"}]]])", true},
        {R"([{"route":"top_sites_2"}])", true},
        {R"([{"route":"topSitesMore"},{"title":"topSites"},{"route":7}])", false},
        {R"([])", false},
        {R"({"route":"topsites"})", true},
        {R"("topSites")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.menus);
        const auto menus = core::parseJson(QString::fromLatin1(c.menus));
        ASSERT_TRUE(menus);
        EXPECT_EQ(menuHasTopSites(*menus), c.found);
    }
    // The overload for built lists has to look past the first group and cope with an empty one.
    EXPECT_TRUE(
        menuHasTopSites(MenuGroupList{{Json{{"route", "faq"}}}, {Json{{"route", "topSites"}}}}));
    EXPECT_FALSE(menuHasTopSites(MenuGroupList{{Json{{"route", "faq"}}}, {}}));
}

// A route matches a whole path segment, not a prefix: "/share/poster" and "/share?tab=1" give 2,
// "/shareHistory" gives 3 and "/sharex" gives -1. The root "/" counts as home, while an empty
// location matches nothing.
TEST(BottomBarIndex, FirstItemWhoseRouteMatchesTheLocation) {
    // The order of the routes below fixes the expected indexes, from 0 for topSites to 3 for
    // shareHistory.
    std::vector<ui_kit::BottomBarItem> items;
    for (const char* route : {"topSites", "home", "share", "shareHistory"}) {
        items.push_back(ui_kit::BottomBarItem{QString::fromLatin1(route), {}, {}, {}});
    }
    struct Case {
        const char* location;
        int want;
    };
    const Case cases[] = {
        {"/", 1},
        {"/home", 1},
        {"/share", 2},
        {"/share/poster", 2},
        {"/shareHistory", 3},
        {"/share?tab=1", 2},
        {"/sharex", -1},
        {"/topSites", 0},
        {"/nodes", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(bottomBarIndexForLocation(items, QString::fromLatin1(c.location)), c.want);
    }
}

// Fills the store with the three popup counts, the tours and one unrelated setting, then resets.
TEST_F(MenuConfigTest, ToursResetRemovesEveryPopupCountAndTheTours) {
    auto& store = preferences();
    for (const char* key : {"homeNoticePopupCount", "routeModePopupCount", "nodeDiffPopupCount"}) {
        // value_or(false) treats a write that gave no result like one that reported failure.
        ASSERT_TRUE(runTask(store.setPreferenceInt(QString::fromLatin1(key), 2)).value_or(false));
    }
    ASSERT_TRUE(runTask(store.setPreference(QStringLiteral("tours"), QStringLiteral("{}")))
                    .value_or(false));
    ASSERT_TRUE(
        runTask(store.setPreferenceBool(QStringLiteral("globalMode"), true)).value_or(false));
    ASSERT_TRUE(runTask(resetTours(store)));
    // Compares the complete key set, so a key left behind and a setting wrongly removed both fail.
    // It relies on the store holding nothing else beforehand.
    EXPECT_EQ(store.preferenceKeys(), QSet<QString>{QStringLiteral("globalMode")});
}

}  // namespace
}  // namespace kestro::connection::testing
