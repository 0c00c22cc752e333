/*
 * Feeds menu definitions to the remote configuration as JSON text, loads them and checks the rows,
 * spacers, dividers and widgets that the help, account and side menus build from them. The order
 * matters: remote values are set first, loadMenus() parses them, and only then are the menus
 * built. The user comes from a model owned by the fixture, which the view hook hands out and the
 * tests switch from signed out to signed in. The bottom bar is tested alone from items made in
 * place.
 */
#include "app/connection/menu_config.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/membership/plan_access.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/bottom_menu_bar.h"
#include "app/ui_kit/menu_row.h"
#include "app/ui_kit/pages/account_menu.h"
#include "app/ui_kit/pages/menu_entries.h"
#include "app/ui_kit/pages/side_menu.h"
#include "tests/app/account/account_fixture.h"

#include <QDir>
#include <QLabel>

namespace kestro::ui_kit::testing {
namespace {

using core::Json;
using kestro::testing::runTask;
using kestro::testing::spinFor;

// The menus over a context of their own: the remote values the test sets, a link check that
// opens only https addresses, and the fixture's user model as the view's user.
class MenusTest : public account::AccountTest {
protected:
    void SetUp() override {
        createBrandStyle();
        model_ = restoredModel();
        // The hook hands out a plain pointer while the fixture keeps ownership, so it may be used
        // only as long as the fixture lives.
        account::accountHooks().viewUserModel = [this] { return model_.get(); };
        // The link is taken by value, so the coroutine frame holds its own copy for as long as the
        // task runs.
        connection::menuConfigHooks().canOpenLink = [](QString link) -> QCoro::Task<bool> {
            co_return link.startsWith(QLatin1String("https://"));
        };
        core::RemoteConfig::current().values = Json::object();
    }

    // Every value is stored as a JSON string, lists and numbers included ("24"), so the code under
    // test has to parse it.
    void setRemote(const char* key, const char* value) {
        core::RemoteConfig::current().values[key] = value;
    }
    // Call it after setRemote() and before building a menu. A failed assertion leaves only this
    // helper, and the calling test goes on.
    void loadMenus() { ASSERT_TRUE(runTask(connection::MenuConfig::current().load())); }

    // Spacers as "|<height>", groups as their routes joined by ",".
    static QStringList shapeOf(const std::vector<MenuBlock>& blocks) {
        // One card of faq and checkIp, a spacer of 10 and a card of telegram give "faq,checkIp",
        // "|10", "telegram".
        QStringList shape;
        for (const auto& block : blocks) {
            if (block.isSpacer()) {
                shape << QStringLiteral("|%1").arg(block.spacer);
                continue;
            }
            QStringList routes;
            for (const auto& row : block.rows) routes << row.route;
            shape << routes.join(QLatin1Char(','));
        }
        return shape;
    }

    static QString shotPath(const char* name) {
        return QDir::temp().filePath(QString::fromLatin1(name));
    }

    std::unique_ptr<account::UserModel> model_;
};

TEST_F(MenusTest, HelpGroupsBecomeCardsWithSpacersBetween) {
    // Five groups go in and three cards come out: the empty group and the one holding only "menu"
    // vanish, along with the spacers they would have needed. The two raw strings are joined into
    // one JSON text.
    setRemote("help_menus", R"([[],[{"route":"faq"},{"route":"checkIp"}],[{"route":"menu"}],)"
                            R"([{"route":"telegram"}],[{"route":"about","color":"0xFF112233"}]])");
    loadMenus();
    const auto blocks = helpMenuItems(nullptr);
    EXPECT_EQ(shapeOf(blocks), (QStringList{"faq,checkIp", "|10", "telegram", "|10", "about"}));
    // Guards the indexes below: cards stand at 0, 2 and 4, spacers at 1 and 3.
    ASSERT_EQ(blocks.size(), 5U);
    // The bare contact word does not open: shown, but disabled and without a tap.
    const MenuRow& telegram = blocks[2].rows.front();
    EXPECT_FALSE(telegram.enabled);
    EXPECT_FALSE(telegram.onTap);
    EXPECT_TRUE(blocks[0].rows.front().onTap);
    // The text is read as alpha, red, green, blue: FF is opaque, then 11, 22 and 33.
    EXPECT_EQ(blocks[4].rows.front().color, QColor::fromRgba(0xFF112233));
    const MenuTileLook look = menuRowLook(telegram);
    EXPECT_FALSE(look.onTap);
    EXPECT_EQ(look.trailingIcon, 0xE15FU);  // the chevron stands in for a missing trailing icon
}

TEST_F(MenusTest, AccountRowsLeaveDeletionOutUnlessAllowed) {
    // The deletion row is alone in its group, so leaving it out empties the whole group.
    setRemote(
        "account_menus",
        R"([[{"route":"deleteAccount"}],[{"route":"myPlans"},{"route":"about","trailing":"v2"}]])");
    loadMenus();
    // The group left empty adds nothing, so no spacer stands before the next one.
    EXPECT_EQ(shapeOf(accountMenuItems(nullptr, false, nullptr)), (QStringList{"myPlans,about"}));
    const auto allowed = accountMenuItems(nullptr, true, nullptr);
    EXPECT_EQ(shapeOf(allowed), (QStringList{"deleteAccount", "|10", "myPlans,about"}));
    // Index 2 is the second card, after the first card and the spacer; its second row keeps the
    // trailing text given in the configuration.
    EXPECT_EQ(allowed[2].rows[1].trailingText, QStringLiteral("v2"));
}

TEST_F(MenusTest, TrailingTextsOfTheAccountRows) {
    // The complete user from which the variants below are copied, each changed in one field, so a
    // differing result points at that field.
    account::UserAccount user = validUser();
    user.endTime = QDateTime(QDate(2027, 3, 9), QTime(12, 0));
    user.point = 125;
    user.deviceCount = 3;
    auto access = std::make_shared<membership::PlanAccess>();
    // The allowance behind the "3/5" case: three devices in use out of five.
    access->link = 5;
    user.plan = account::LinkedPlan{QStringLiteral("p1"), access};
    account::UserAccount noEnd = user;
    noEnd.endTime.reset();
    account::UserAccount noDevices = user;
    noDevices.deviceCount.reset();
    account::UserAccount noAllowance = user;
    // A default PlanAccess stands for an allowance under 1, which gives an empty text instead of a
    // count.
    auto none = std::make_shared<membership::PlanAccess>();
    noAllowance.plan = account::LinkedPlan{QStringLiteral("p0"), none};
    const QString notApplicable =
        core::Translator::instance().translate(QStringLiteral("not_applicable"));
    struct Case {
        const char* name;
        const char* kind;
        // The row's own trailing text from the configuration; the kinds myPlans, share and unbind
        // are computed from the user instead.
        std::optional<QString> text;
        const account::UserAccount* user;
        // An empty string and nullopt are different results here: unbind without numbers gives an
        // empty text, while another kind without text of its own gives none at all.
        std::optional<QString> want;
    };
    const Case cases[] = {
        {"plan end", "myPlans", {}, &user, QStringLiteral("2027-03-09")},
        {"no end time", "myPlans", {}, &noEnd, notApplicable},
        {"no user", "myPlans", {}, nullptr, notApplicable},
        {"points", "share", {}, &user, QStringLiteral("125")},
        {"no points without a user", "share", {}, nullptr, QStringLiteral("0")},
        {"devices", "unbind", {}, &user, QStringLiteral("3/5")},
        {"no device count", "unbind", {}, &noDevices, QString()},
        {"allowance under 1", "unbind", {}, &noAllowance, QString()},
        {"other kind keeps its text", "about", QStringLiteral("v2"), &user, QStringLiteral("v2")},
        {"other kind without text", "about", {}, &user, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accountTrailingText(QString::fromLatin1(c.kind), c.text, c.user), c.want);
    }
}

TEST_F(MenusTest, SideMenuRowsDividersAndTheSignInRow) {
    // One row, one divider and two rows make four items: the empty middle group adds no second
    // divider.
    setRemote("menu_regions", R"([[{"route":"faq"}],[],[{"route":"telegram"},{"route":"about"}]])");
    setRemote("menu_region_margin", "24");
    loadMenus();
    const auto items = sideMenuItems();
    ASSERT_EQ(items.size(), 4U);
    EXPECT_EQ(items[0].route, QStringLiteral("faq"));
    EXPECT_TRUE(items[1].divider);
    // The margin arrives as the string "24" and becomes the divider's height.
    EXPECT_EQ(items[1].dividerHeight, 24);
    EXPECT_FALSE(items[2].tappable);  // "valid_route" false: no tap, normal look
    EXPECT_TRUE(items[3].tappable);

    SideMenu signedOut(model_.get());
    auto* row = signedOut.findChild<MenuTile*>(QStringLiteral("route_action"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->look().label, core::Translator::instance().translate(QStringLiteral("login")));
    auto* telegram = signedOut.findChild<MenuTile*>(QStringLiteral("menu_telegram"));
    ASSERT_NE(telegram, nullptr);
    EXPECT_FALSE(telegram->tappable());
    // Unlike the help menu, which disables this same row, the side menu keeps its normal look and
    // only drops the tap.
    EXPECT_TRUE(telegram->look().enabled);

    // The sign-in row is checked on a menu built after the user is set, where its route has become
    // logout.
    model_->setUser(validUser());
    SideMenu signedIn(model_.get());
    EXPECT_EQ(signedIn.signInRoute(), QStringLiteral("logout"));
    signedIn.resize(420, 720);
    signedIn.show();
    spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(signedIn.grab().save(shotPath("side_menu.png"), "PNG"));
}

TEST_F(MenusTest, AccountMenuGreetsAVisitorWithTheFreeBadge) {
    AccountMenu menu(model_.get());
    EXPECT_EQ(menu.state()->userType(), QStringLiteral("free"));
    EXPECT_TRUE(menu.state()->badgeTemplate().endsWith(QLatin1String("free_badge.png")));
    auto* greeting = menu.findChild<QLabel*>(QStringLiteral("accountMenuGreeting"));
    ASSERT_NE(greeting, nullptr);
    const auto& translator = core::Translator::instance();
    // Only part of the greeting is compared, as the label may hold more than the visitor's name.
    EXPECT_TRUE(greeting->text().contains(translator.translate(QStringLiteral("visitor"))))
        << greeting->text().toStdString();
    // The default first group offers only the sign-in to a signed-out user.
    EXPECT_NE(menu.findChild<MenuTile*>(QStringLiteral("menu_login")), nullptr);

    account::UserAccount vip = validUser();
    vip.name = QStringLiteral("ada");
    model_->setUser(vip);
    // The menu built for the visitor is kept: its state must follow the model without being
    // rebuilt.
    model_->notifyListeners();
    EXPECT_EQ(menu.state()->userType(), QStringLiteral("vip"));
    EXPECT_EQ(menu.state()->userName(), QStringLiteral("ada"));
    menu.resize(420, 720);
    menu.show();
    spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(menu.grab().save(shotPath("account_menu.png"), "PNG"));
}

TEST_F(MenusTest, BottomBarNeedsTwoItemsAndClampsItsIndex) {
    const BottomBarItem home{QStringLiteral("home"), QStringLiteral("Home"), 0xE318, {}};
    const BottomBarItem help{QStringLiteral("helpMenu"), QStringLiteral("Help"), 0xE620, {}};
    BottomMenuBar single({home}, 0);
    EXPECT_FALSE(single.isShown());
    // A maximum size of zero also keeps the hidden bar from taking room in a layout.
    EXPECT_EQ(single.maximumSize(), QSize(0, 0));
    // With two items the valid indexes are 0 and 1, so 7 becomes 1 and -3, below, becomes 0.
    BottomMenuBar pair({home, help}, 7);
    EXPECT_TRUE(pair.isShown());
    EXPECT_EQ(pair.selectedIndex(), 1);
    BottomMenuBar below({home, help}, -3);
    EXPECT_EQ(below.selectedIndex(), 0);
}

}  // namespace
}  // namespace kestro::ui_kit::testing
