#include "app/connection/node_controller.h"
#include "app/connection/pages/nodes_page.h"
#include "app/connection/pages/region_list.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/navigator.h"
#include "app/core/startup/shared_models.h"
#include "tests/e2e/host_app_fixture.h"
#include "testservice/test_world.h"
#include "tunnel/core/simulated_tunnel.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QTabBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

namespace kestro {
namespace {

using namespace std::chrono_literals;
using core::Json;
using testing::spinUntil;

// How a person presses a control: through the accessibility press action, as a screen reader
// does, with the mouse, or with a key while the control has the focus.
enum class Press { Accessibility, Mouse, Space, Enter };

const char* pressName(Press how) {
    switch (how) {
        case Press::Accessibility:
            return "accessibility press action";
        case Press::Mouse:
            return "mouse click";
        case Press::Space:
            return "Space";
        case Press::Enter:
            return "Enter";
    }
    return "";
}

// A control on one screen that opens a page, and the screen the page's Back shows again.
// Rows of the account menu open their page in place of the menu, over home.
struct Way {
    const char* from;     // route of the screen that holds the control
    const char* control;  // the control's object name
    const char* opens;    // route of the page it opens
    const char* backTo;   // route shown after that page's Back
};

const Way kWays[] = {
    {"home", "homeBarItem_inAppMessage", "inAppMessage", "home"},
    {"home", "homeBarItem_faq", "faq", "home"},
    {"home", "locationCard", "nodes", "home"},
    {"home", "bottomBarItem_topSites", "topSites", "home"},
    {"home", "bottomBarItem_helpMenu", "helpMenu", "home"},
    {"home", "bottomBarItem_accountMenu", "accountMenu", "home"},
    {"accountMenu", "menu_accountManage", "accountManage", "home"},
    {"accountMenu", "menu_myPlans", "myPlans", "home"},
    {"accountMenu", "menu_share", "share", "home"},
    {"accountMenu", "menu_inAppMessage", "inAppMessage", "home"},
    {"accountMenu", "menu_unbind", "unbind", "home"},
    {"accountMenu", "menu_setting", "setting", "home"},
    {"accountMenu", "menu_languages", "languages", "home"},
    {"accountMenu", "menu_routingMode", "routingMode", "home"},
    {"accountMenu", "menu_about", "about", "home"},
    {"helpMenu", "menu_faq", "faq", "helpMenu"},
    {"helpMenu", "menu_checkIp", "checkIp", "helpMenu"},
    {"helpMenu", "menu_liveChatInApp", "liveChatInApp", "helpMenu"},
    {"helpMenu", "menu_contact", "contact", "helpMenu"},
    {"setting", "settingRoutingMode", "routingMode", "setting"},
    {"setting", "settingLanguage", "languages", "setting"},
    {"setting", "settingCountry", "country", "setting"},
};

// The control on home, or on a screen reached from it, that opens each starting screen.
const std::map<QString, Way> kReach = {
    {QStringLiteral("accountMenu"), kWays[5]},
    {QStringLiteral("helpMenu"), kWays[4]},
    {QStringLiteral("setting"), kWays[11]},
};

// What the fixture of the other end-to-end programs does, kept for the whole process: the
// program starts once per process (a second start in one process finds no consent dialog), and
// every case begins at home, reached by the home tab.
struct ProgramBase {
    virtual ~ProgramBase() = default;
    virtual void SetUp() {}
};

class Program : public testing::HostAppFixture<ProgramBase> {
public:
    [[nodiscard]] testing::Backend backend() const override {
        return testing::Backend::PacketTunnel;
    }

    // Starts the program against the world and signs the member in; false on the first
    // failure, which the current case reports.
    bool start() {
        QString error;
        if (!service.useWorld(&error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        tunnel::SimulatedTunnel::shared().reset();
        SetUp();
        if (::testing::Test::HasFatalFailure()) return false;
        startHost();
        if (::testing::Test::HasFatalFailure()) return false;
        agreeToConsent();
        if (::testing::Test::HasFatalFailure()) return false;
        if (!reachedFirstScreen()) {
            ADD_FAILURE() << logMessages().join('\n').toStdString();
            return false;
        }
        signInToHome(QStringLiteral("member"), QStringLiteral("test-pass-1"));
        return !::testing::Test::HasFatalFailure();
    }

    using HostAppFixture::logMessages;
    using HostAppFixture::window;
};

// Ends the shared program before the application goes.
class ProgramEnvironment : public ::testing::Environment {
public:
    void TearDown() override { program.reset(); }

    std::unique_ptr<Program> program;
    bool failed = false;
};

ProgramEnvironment* programEnvironment() {
    static ProgramEnvironment* environment = static_cast<ProgramEnvironment*>(
        ::testing::AddGlobalTestEnvironment(new ProgramEnvironment));
    return environment;
}

// The program against the test service's world, with the member signed in: every page a
// person opens from home, the account menu, the help menu and the settings is left by its
// Back, and the screen before it comes back.
class NavigationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ProgramEnvironment* shared = programEnvironment();
        ASSERT_FALSE(shared->failed) << "the program did not start";
        if (!shared->program) {
            shared->program = std::make_unique<Program>();
            shared->failed = !shared->program->start();
            ASSERT_FALSE(shared->failed);
        }
        program = shared->program.get();
        window = program->window.get();
        ASSERT_NO_FATAL_FAILURE(reach(QStringLiteral("home")));
    }

    [[nodiscard]] QStringList logMessages() const { return program->logMessages(); }

    Program* program = nullptr;
    QWidget* window = nullptr;

    static core::AppRouter& router() { return *core::AppRouter::current(); }
    static QString routeName() { return router().currentRouteName(); }

    // The page on top of the shell, which a person sees.
    static QWidget* topPage() {
        core::Navigator* shell = router().shellNavigator();
        core::Route* top = shell ? shell->currentRoute() : nullptr;
        return top ? top->widget() : nullptr;
    }

    // The shown widget of that name; null while there is none.
    template <typename Widget = QWidget>
    Widget* shownControl(const QString& name) const {
        for (auto* widget : window->findChildren<Widget*>(name)) {
            if (widget->isVisibleTo(window)) return widget;
        }
        return nullptr;
    }

    static void press(QWidget* control, Press how) {
        ASSERT_NE(control, nullptr);
        switch (how) {
            case Press::Accessibility: {
                QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
                ASSERT_NE(iface, nullptr);
                QAccessibleActionInterface* actions = iface->actionInterface();
                ASSERT_NE(actions, nullptr) << control->objectName().toStdString();
                ASSERT_TRUE(
                    actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
                    << control->objectName().toStdString() << " offers only "
                    << actions->actionNames().join(QStringLiteral(", ")).toStdString();
                actions->doAction(QAccessibleActionInterface::pressAction());
                return;
            }
            case Press::Mouse:
                QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
                return;
            case Press::Space:
            case Press::Enter: {
                // Keys go to the focused control of the active window. Waiting for the window
                // runs the loop, and a screen that rebuilds its rows meanwhile takes the control.
                const QPointer<QWidget> held(control);
                ASSERT_NO_FATAL_FAILURE(activate(control->window()));
                ASSERT_TRUE(held) << "the control went while its window became active";
                control->setFocus(Qt::TabFocusReason);
                ASSERT_TRUE(control->hasFocus()) << control->objectName().toStdString();
                QTest::keyClick(control, how == Press::Space ? Qt::Key_Space : Qt::Key_Return);
                return;
            }
        }
    }

    // Makes the window of `shown` the active one, to which keys go.
    static void activate(QWidget* shown) {
        shown->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
    }

    // Waits until `route` is the page on top and shown.
    [[nodiscard]] static bool reached(const QString& route) {
        return spinUntil(
            [&] {
                QWidget* page = topPage();
                return routeName() == route && page && page->isVisible();
            },
            20s);
    }

    // Presses the shown control `name` and waits for `route`.
    void pressAndReach(const QString& name, Press how, const QString& route) const {
        // The window is made active before the control is looked up, so that nothing runs
        // between finding the control and pressing it.
        if (how == Press::Space || how == Press::Enter)
            ASSERT_NO_FATAL_FAILURE(activate(window));
        QWidget* control = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (control = shownControl(name)) != nullptr; }, 20s))
            << "no shown " << name.toStdString() << " on " << routeName().toStdString();
        ASSERT_NO_FATAL_FAILURE(press(control, how));
        ASSERT_TRUE(reached(route)) << pressName(how) << " on " << name.toStdString() << " shows "
                                    << routeName().toStdString() << ", not " << route.toStdString();
    }

    // Brings the screen `route` up as a person does: home by its tab, then the controls
    // leading from there.
    void reach(const QString& route) const {
        if (routeName() == route) return;
        if (routeName() != QLatin1String("home"))
            ASSERT_NO_FATAL_FAILURE(
                pressAndReach(QStringLiteral("bottomBarItem_home"), Press::Mouse, "home"));
        if (route == QLatin1String("home")) return;
        const Way& way = kReach.at(route);
        ASSERT_NO_FATAL_FAILURE(reach(QString::fromLatin1(way.from)));
        ASSERT_NO_FATAL_FAILURE(pressAndReach(QString::fromLatin1(way.control), Press::Mouse,
                                              QString::fromLatin1(way.opens)));
    }

    // Opens the page of `way` and leaves it by its Back, both pressed `how`.
    void openAndGoBack(const Way& way, Press how) {
        SCOPED_TRACE(std::string(way.control) + " by " + pressName(how));
        ASSERT_NO_FATAL_FAILURE(reach(QString::fromLatin1(way.from)));
        ASSERT_NO_FATAL_FAILURE(
            pressAndReach(QString::fromLatin1(way.control), how, QString::fromLatin1(way.opens)));
        QPointer<QWidget> page = topPage();
        QToolButton* back = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            back = nullptr;
            for (auto* button : page->findChildren<QToolButton*>(QStringLiteral("backButton")))
                if (button->isVisibleTo(page)) back = button;
            return back != nullptr;
        })) << way.opens
            << " shows no Back";
        ASSERT_NO_FATAL_FAILURE(press(back, how));
        ASSERT_TRUE(reached(QString::fromLatin1(way.backTo)))
            << "Back on " << way.opens << " shows " << routeName().toStdString();
        EXPECT_TRUE(!page || !router().routeOf(page)) << way.opens << " still stands";
    }
};

TEST_F(NavigationEndToEnd, EveryPageOpenedFromTheMenusIsLeftByItsBack) {
    for (const Way& way : kWays) {
        for (Press how : {Press::Accessibility, Press::Mouse}) {
            ASSERT_NO_FATAL_FAILURE(openAndGoBack(way, how));
        }
    }
}

TEST_F(NavigationEndToEnd, BottomBarTabsOpenTheirScreenByEveryKindOfPress) {
    struct Step {
        const char* tab;
        Press how;
        const char* shows;
    };
    const Step steps[] = {
        {"bottomBarItem_helpMenu", Press::Accessibility, "helpMenu"},
        {"bottomBarItem_home", Press::Space, "home"},
        {"bottomBarItem_accountMenu", Press::Enter, "accountMenu"},
        {"bottomBarItem_home", Press::Accessibility, "home"},
        {"bottomBarItem_topSites", Press::Space, "topSites"},
        {"bottomBarItem_helpMenu", Press::Enter, "helpMenu"},
        {"bottomBarItem_accountMenu", Press::Accessibility, "accountMenu"},
        {"bottomBarItem_home", Press::Enter, "home"},
        {"locationCard", Press::Enter, "nodes"},
        {"bottomBarItem_home", Press::Accessibility, "home"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.tab) + " by " + pressName(step.how));
        ASSERT_NO_FATAL_FAILURE(pressAndReach(QString::fromLatin1(step.tab), step.how,
                                              QString::fromLatin1(step.shows)));
    }
}

TEST_F(NavigationEndToEnd, MenuAndSettingsRowsOpenByKeyboard) {
    const Way rows[] = {kWays[6], kWays[15], kWays[20]};
    for (const Way& way : rows) {
        for (Press how : {Press::Space, Press::Enter}) {
            SCOPED_TRACE(std::string(way.control) + " by " + pressName(how));
            ASSERT_NO_FATAL_FAILURE(reach(QString::fromLatin1(way.from)));
            ASSERT_NO_FATAL_FAILURE(pressAndReach(QString::fromLatin1(way.control), how,
                                                  QString::fromLatin1(way.opens)));
        }
    }
}

// Hands the addresses the program opens outside to this test instead of the desktop.
class SystemOpener : public QObject {
    Q_OBJECT
public:
    SystemOpener() {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~SystemOpener() override {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

// The help menu's link rows hand their address to the system, by either kind of press, and
// the menu stays.
TEST_F(NavigationEndToEnd, HelpMenuLinkRowsOpenTheirAddressOutside) {
    SystemOpener opener;
    ASSERT_NO_FATAL_FAILURE(reach(QStringLiteral("helpMenu")));
    QStringList links;
    for (auto* row : window->findChildren<QWidget*>()) {
        if (row->objectName().startsWith(QLatin1String("menu_http")) && row->isVisibleTo(window))
            links << row->objectName().mid(5);
    }
    ASSERT_EQ(links.size(), 3) << links.join(QLatin1Char(' ')).toStdString();
    for (const QString& link : links) {
        for (Press how : {Press::Accessibility, Press::Mouse}) {
            SCOPED_TRACE(link.toStdString() + " by " + pressName(how));
            opener.opened.clear();
            ASSERT_NO_FATAL_FAILURE(press(shownControl(QStringLiteral("menu_") + link), how));
            ASSERT_TRUE(spinUntil([&] { return !opener.opened.isEmpty(); }))
                << "the row opened nothing";
            EXPECT_EQ(opener.opened.front(), QUrl(link));
            EXPECT_EQ(routeName(), QStringLiteral("helpMenu"));
        }
    }
}

// A region row is picked by Space on the keyboard and by the accessibility press action of its
// row; a country row opens by the press action to show its regions.
class RegionRowsEndToEnd : public NavigationEndToEnd {
protected:
    void openNodesOnRegularTab() {
        ASSERT_NO_FATAL_FAILURE(reach(QStringLiteral("home")));
        ASSERT_NO_FATAL_FAILURE(
            pressAndReach(QStringLiteral("locationCard"), Press::Mouse, QStringLiteral("nodes")));
        page = qobject_cast<connection::NodesPage*>(topPage());
        ASSERT_NE(page, nullptr);
        const auto tabs = page->shownTabs();
        for (std::size_t index = 0; index < tabs.size(); ++index) {
            if (tabs[index].type == QLatin1String("regular")) regularTab = int(index);
        }
        ASSERT_GE(regularTab, 0);
        QTabBar* bar = page->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(regularTab).center());
        ASSERT_EQ(bar->currentIndex(), regularTab);
        rows = page->regionListAt(regularTab)->rows();
        ASSERT_TRUE(spinUntil([&] { return rows->topLevelItemCount() > 0; }, 20s));
    }

    static QTreeWidgetItem* rowOf(QTreeWidget* tree, const QString& region) {
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            if ((*it)->data(0, Qt::UserRole + 1).toString() == region) return *it;
        }
        return nullptr;
    }
    static QTreeWidgetItem* groupNamed(QTreeWidget* tree, const QString& name) {
        for (int index = 0; index < tree->topLevelItemCount(); ++index) {
            if (tree->topLevelItem(index)->text(0) == name) return tree->topLevelItem(index);
        }
        return nullptr;
    }
    // The accessible row of the tree named `name`; null when the tree shows none.
    static QAccessibleInterface* accessibleRow(QTreeWidget* tree, const QString& name) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(tree);
        if (!iface) return nullptr;
        for (int index = 0; index < iface->childCount(); ++index) {
            QAccessibleInterface* row = iface->child(index);
            if (row && row->text(QAccessible::Name) == name) return row;
        }
        return nullptr;
    }
    static void pressRow(QAccessibleInterface* row) {
        ASSERT_NE(row, nullptr);
        QAccessibleActionInterface* actions = row->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
            << row->text(QAccessible::Name).toStdString() << " offers only "
            << actions->actionNames().join(QStringLiteral(", ")).toStdString();
        actions->doAction(QAccessibleActionInterface::pressAction());
    }
    void expectPicked(const QString& region) {
        auto* nodes = core::sharedModels().nodes;
        ASSERT_TRUE(spinUntil(
            [&] {
                return nodes->selection && nodes->selection->selected &&
                       nodes->selection->region == region;
            },
            40s))
            << region.toStdString() << "\n"
            << logMessages().join('\n').toStdString();
        EXPECT_TRUE(reached(QStringLiteral("home")));
    }

    connection::NodesPage* page = nullptr;
    QTreeWidget* rows = nullptr;
    int regularTab = -1;
};

TEST_F(RegionRowsEndToEnd, ARegionIsPickedByKeyboardAndByTheAccessibilityAction) {
    auto* nodes = core::sharedModels().nodes;
    ASSERT_TRUE(spinUntil([&] { return !nodes->enabledNodes.empty(); }, 20s));

    // Keyboard: the rows take the focus, the arrows walk to the United Kingdom, Space picks it.
    ASSERT_NO_FATAL_FAILURE(openNodesOnRegularTab());
    ASSERT_NE(rowOf(rows, QStringLiteral("gb")), nullptr);
    rows->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rows->window()));
    rows->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(rows->hasFocus());
    QTest::keyClick(rows, Qt::Key_Home);
    for (int step = 0; step < rows->topLevelItemCount() &&
                       rows->currentItem() != rowOf(rows, QStringLiteral("gb"));
         ++step) {
        QTest::keyClick(rows, Qt::Key_Down);
    }
    ASSERT_EQ(rows->currentItem(), rowOf(rows, QStringLiteral("gb")));
    QTest::keyClick(rows, Qt::Key_Space);
    ASSERT_NO_FATAL_FAILURE(expectPicked(QStringLiteral("gb")));

    // Accessibility: the country row of the United States opens, then New York is pressed.
    ASSERT_NO_FATAL_FAILURE(openNodesOnRegularTab());
    const Json world = testservice::TestWorld::area(QStringLiteral("nodes"));
    const QString country = core::jsonString(world["countries"]["us"], "en");
    QTreeWidgetItem* group = groupNamed(rows, country);
    ASSERT_NE(group, nullptr) << country.toStdString();
    ASSERT_FALSE(group->isExpanded());
    ASSERT_EQ(accessibleRow(rows, core::jsonString(world["regions"]["us_nyc"], "en")), nullptr);
    ASSERT_NO_FATAL_FAILURE(pressRow(accessibleRow(rows, country)));
    ASSERT_TRUE(spinUntil([&] { return group->isExpanded(); }));
    const QString newYork = rowOf(rows, QStringLiteral("us_nyc"))->text(0);
    ASSERT_NO_FATAL_FAILURE(pressRow(accessibleRow(rows, newYork)));
    ASSERT_NO_FATAL_FAILURE(expectPicked(QStringLiteral("us_nyc")));
}

}  // namespace
}  // namespace kestro

#include "navigation_e2e_test.moc"
