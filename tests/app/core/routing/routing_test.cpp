/*
 * Tests the way from a route name or location to the screen in front: name forms, extras,
 * redirects, arguments, observers and openRoute. The fixture builds a router on a host widget
 * inside its own execution context and registers small screens that record their builds. Two
 * navigators work together: the root one holds the shell, dialogs and full pages, and the shell
 * one holds the ordinary screens, so the tests check which of them changed. Before appInitialized
 * fires, navigation is redirected to `/init`, so a test that needs other screens fires it first.
 */
#include "app/account/phone_entry.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/service_registry.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/core/routing/pages/not_found_page.h"
#include "app/core/routing/route_extra_codec.h"
#include "app/core/routing/route_hooks.h"
#include "app/core/routing/route_names.h"
#include "app/core/routing/route_redirect.h"
#include "app/core/routing/route_table.h"
#include "app/ui_kit/app_page.h"
#include "tests/support/run_task.h"

#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kestro::core {
namespace {

using kestro::testing::runTask;

TEST(NormalizeRouteName, AcceptsOnlyTheListedForms) {
    // Pairs of the given and the wanted name. Three spellings lead to `toursReset`. Matching is
    // exact, so `Nodes-Vip` is not taken for `nodes-vip`; the openRoute test relies on this to
    // have a name that counts as a link.
    const std::pair<const char*, const char*> cases[] = {
        {"nodesregular", "nodesRegular"},
        {"nodes-vip", "nodesVip"},
        {"account-manage", "accountManage"},
        {"sharehistory", "shareHistory"},
        {"top-sites", "topSites"},
        {"live-chat", "liveChat"},
        {"telegramgroup", "telegramGroup"},
        {"tourReset", "toursReset"},
        {"tour-reset", "toursReset"},
        {"tours-reset", "toursReset"},
        {"bug-report", "bugReport"},
        {"featurerequest", "featureRequest"},
        {"backup-domain", "backupDomain"},
        {"repairnetwork", "repairNetwork"},
        // Everything else stays as it is.
        {"Nodes-Vip", "Nodes-Vip"},
        {"NODESVIP", "NODESVIP"},
        {"login", "login"},
        {"", ""},
    };
    for (const auto& [given, want] : cases) {
        SCOPED_TRACE(given);
        EXPECT_EQ(normalizeRouteName(QString::fromLatin1(given)), QString::fromLatin1(want));
    }
}

TEST(RouteExtraCodec, DropsFunctionsAndTagsPhoneEntries) {
    // Has to come before encoding and decoding, as it makes the phone entry known to the codec.
    account::registerPhoneEntryRouteValue();
    // Mixes a callback, a plain number and a phone entry inside a list, to show that the codec
    // also goes into nested values.
    const QVariantMap extra{
        {"onBack", QVariant::fromValue(RouteTextCallback{[](const QString&) {}})},
        {"x", 1},
        {"list", QVariantList{QVariant::fromValue(account::PhoneEntry{"138", "+86", "CN"}), "t"}},
    };
    const QVariant encoded = RouteExtraCodec::encode(extra);
    const QVariantMap map = encoded.toMap();
    // The whole entry is gone, not just its value.
    EXPECT_FALSE(map.contains("onBack"));
    EXPECT_EQ(map.value("x"), 1);
    const QVariantMap phone = map.value("list").toList().value(0).toMap();
    // The entry travels as a plain map, and the `__type` tag is what lets decode() build the same
    // type again.
    EXPECT_EQ(phone.value("__type"), "PhoneNumber");
    EXPECT_EQ(phone.value("dialCode"), "+86");

    const QVariant decoded = RouteExtraCodec::decode(encoded);
    const QVariant back = decoded.toMap().value("list").toList().value(0);
    // Asserted first, because QVariant::value gives a default-made entry when the type does not
    // fit, and the comparison below would then mislead.
    ASSERT_EQ(back.metaType(), QMetaType::fromType<account::PhoneEntry>());
    EXPECT_EQ(back.value<account::PhoneEntry>(), (account::PhoneEntry{"138", "+86", "CN"}));
    EXPECT_EQ(decoded.toMap().value("list").toList().value(1), "t");

    // Fields of the entry not known yet travel as null and come back absent.
    const account::PhoneEntry countryOnly{std::nullopt, std::nullopt, "CN"};
    const QVariant onlyCountry =
        RouteExtraCodec::decode(RouteExtraCodec::encode(QVariant::fromValue(countryOnly)));
    EXPECT_EQ(onlyCountry.value<account::PhoneEntry>(), countryOnly);

    // A callback that stands alone has no map to be dropped from, so the result is an invalid
    // variant.
    EXPECT_FALSE(RouteExtraCodec::encode(QVariant::fromValue(RouteTextCallback{})).isValid());
    EXPECT_EQ(RouteExtraCodec::encode(QStringLiteral("text")), QStringLiteral("text"));
}

// One context per test: router, hooks, screens and the start-up signal are its own.
class RouterTest : public ::testing::Test {
protected:
    // Declared before the scope and the host. Members are destroyed in reverse order, so the host
    // and its child widgets go while the context is still entered.
    ExecutionContext context_{QStringLiteral("routing-test")};
    ExecutionContext::Scope scope_{context_};
    QWidget host_;
    AppRouter* router_ = nullptr;
    // The name and arguments of the screens from SetUp, in the order they were built. Screens that
    // a test registers itself are not recorded here unless it does so.
    QList<QPair<QString, QVariantMap>> built_;
    bool signedIn_ = false;

    void SetUp() override {
        host_.resize(420, 720);
        router_ = new AppRouter(&host_, &host_);
        // The hook reads the member at the time of each call, so a test can change `signedIn_`
        // between navigations.
        routeHooks().isLoggedInAndValid = [this] { return signedIn_; };
        for (const char* name :
             {"home", "login", "nodes", "setting", "faq", "share", "account", "liveChatInApp"}) {
            const QString route = QString::fromLatin1(name);
            // The name is captured by value, since the builder runs long after the loop has ended.
            registerRouteScreen(route, [this, route](const QVariantMap& args) {
                built_.append({route, args});
                auto* page = new QWidget;
                // topScreen() returns this object name, so the tests compare with `loginScreen`
                // and the like.
                page->setObjectName(route + QStringLiteral("Screen"));
                return page;
            });
        }
    }

    // Starts from the shell's current route. If the current route of the root navigator is
    // something other than the shell itself, it stands over the shell and is returned instead. The
    // result is empty when there is no route.
    QString topScreen() const {
        const Route* route =
            router_->shellNavigator() ? router_->shellNavigator()->currentRoute() : nullptr;
        if (router_->rootNavigator().currentRoute() != nullptr &&
            (!router_->shellNavigator() ||
             router_->rootNavigator().currentRoute()->widget()->objectName() !=
                 "navigationShell")) {
            route = router_->rootNavigator().currentRoute();
        }
        return route && route->widget() ? route->widget()->objectName() : QString();
    }
};

TEST_F(RouterTest, RedirectsHoldAtInitUntilStartUpIsDone) {
    // The extra that lets a navigation through before start-up is done. It must be a real boolean:
    // the row with the text `true` still lands on `/init`.
    const QVariant flagged = QVariantMap{{"initialized", true}};
    struct Case {
        const char* location;
        QVariant extra;
        bool initialized;
        bool signedIn;
        const char* want;
    };
    // Before start-up everything goes to `/init`, unless the extra is flagged. After it, `/init`
    // leads home, and a signed-in user is sent from the sign-in pages `/login`, `/code` and
    // `/register` to `/account`, without the query. Both rules can apply in turn: a flagged
    // `/login` with a signed-in user gives `/account`.
    const Case cases[] = {
        {"/login", {}, false, false, "/init"},
        {"/", {}, false, false, "/init"},
        {"/", flagged, false, false, "/"},
        {"/init", {}, false, false, "/init"},
        {"/init", flagged, false, false, "/"},
        {"/login", QVariantMap{{"initialized", "true"}}, false, false, "/init"},
        {"/login", flagged, false, true, "/account"},
        {"/init", {}, true, false, "/"},
        {"/login", {}, true, false, "/login"},
        {"/code", {}, true, true, "/account"},
        {"/register?code=1", {}, true, true, "/account"},
        {"/setting", {}, true, true, "/setting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        // The start-up signal keeps its state between rows, so it is reset before a row decides
        // whether to fire it.
        resetAppInitialized();
        if (c.initialized) appInitialized().fire();
        signedIn_ = c.signedIn;
        EXPECT_EQ(router_->resolve(QString::fromLatin1(c.location), c.extra),
                  QString::fromLatin1(c.want));
    }
}

TEST_F(RouterTest, GoPushAndPopOverTheShell) {
    appInitialized().fire();
    router_->go("/login?name=ada");
    EXPECT_EQ(router_->currentLocation(), "/login?name=ada");
    EXPECT_EQ(topScreen(), "loginScreen");
    ASSERT_EQ(router_->shellNavigator()->currentRoute()->widget()->objectName(), "loginScreen");
    // Going straight to `/login` still puts the home page beneath it, so there is something to pop
    // to.
    EXPECT_TRUE(router_->canPop());

    router_->pushNamed("setting");
    EXPECT_EQ(router_->currentRouteName(), "setting");
    // `faq` takes the place of `setting`. The stack is then home, login, faq, and one pop leads
    // back to login with its query still there.
    router_->pushReplacementNamed("faq");
    EXPECT_EQ(router_->currentRouteName(), "faq");
    ASSERT_TRUE(router_->pop());
    EXPECT_EQ(router_->currentLocation(), "/login?name=ada");
    ASSERT_TRUE(router_->pop());
    EXPECT_EQ(router_->currentLocation(), "/");
    EXPECT_FALSE(router_->canPop());
    // The home page is the last one, so the pop is refused and reports it.
    EXPECT_FALSE(router_->pop());

    // Going home again keeps the home page that is there.
    QWidget* home = router_->shellNavigator()->currentRoute()->widget();
    // Two navigations follow, but only `/setting` adds a build; the way back to `/` uses the
    // existing page.
    const auto builds = built_.size();
    router_->go("/setting");
    router_->go("/");
    EXPECT_EQ(router_->shellNavigator()->currentRoute()->widget(), home);
    EXPECT_EQ(built_.size(), builds + 1);
}

// Until start-up is done every navigation lands on "/init": the page there stays, so its
// start sequence runs once.
TEST_F(RouterTest, NavigationBeforeStartUpKeepsTheOneInitPage) {
    int initBuilds = 0;
    registerRouteScreen("init", [&initBuilds](const QVariantMap&) {
        ++initBuilds;
        auto* page = new QWidget;
        page->setObjectName("initScreen");
        return page;
    });
    resetAppInitialized();
    router_->go("/init");
    // Asserted, because the lines below depend on an init page being there.
    ASSERT_EQ(initBuilds, 1);
    QWidget* init = router_->rootNavigator().currentRoute()->widget();

    // Goes through the different ways to navigate, since each of them has to respect the redirect.
    // A second init page would raise the count or make the root navigator poppable.
    router_->go("/login");
    router_->push("/setting");
    router_->pushNamed("faq");
    router_->pushReplacementNamed("nodes");
    router_->go("/");
    EXPECT_EQ(initBuilds, 1);
    EXPECT_EQ(router_->rootNavigator().currentRoute()->widget(), init);
    EXPECT_FALSE(router_->rootNavigator().canPop());
    EXPECT_EQ(router_->currentLocation(), "/init");
}

// Dialogs stand on the root navigator over the shell; going elsewhere inside the shell
// keeps them.
TEST_F(RouterTest, GoInsideTheShellKeepsTheRootDialogs) {
    appInitialized().fire();
    router_->go("/");
    // QPointer turns null when the route is deleted, so the checks below fail cleanly instead of
    // reading a dead object.
    QPointer<Route> dialog = router_->rootNavigator().push(new QWidget, Route::Kind::Overlay);
    router_->go("/setting");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(router_->rootNavigator().isCurrent(dialog));
    // The current name is that of the shell's route, although the dialog is in front of it.
    EXPECT_EQ(router_->currentRouteName(), "setting");
    router_->go("/");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(router_->rootNavigator().isCurrent(dialog));
    EXPECT_EQ(router_->currentRouteName(), "home");
    EXPECT_TRUE(router_->pop());  // the dialog first
    EXPECT_FALSE(router_->rootNavigator().isCurrent(dialog));
    EXPECT_EQ(router_->currentRouteName(), "home");
}

TEST_F(RouterTest, UnknownLocationsAndMissingScreensShowNotFound) {
    // The fixture does not register this page, so the test does it before the first unknown
    // location.
    registerNotFoundPage();
    appInitialized().fire();
    router_->go("/nowhere");
    // An unknown location is shown on the root navigator. A known route without a screen, further
    // down, shows the same page inside the shell.
    auto* page = qobject_cast<NotFoundPage*>(router_->rootNavigator().currentRoute()->widget());
    ASSERT_NE(page, nullptr);
    auto* button = page->findChild<QPushButton*>("returnHomeButton");
    ASSERT_NE(button, nullptr);
    host_.show();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(router_->currentLocation(), "/");

    // A row whose screen is not there yet, "luckySpin", and a screen that throws.
    router_->pushNamed("contact");
    EXPECT_NE(qobject_cast<NotFoundPage*>(router_->shellNavigator()->currentRoute()->widget()),
              nullptr);
    registerRouteScreen("luckySpin", [](const QVariantMap&) { return new QWidget; });
    // Even with a builder registered under this name, the not-found page is what comes back.
    EXPECT_NE(qobject_cast<NotFoundPage*>(buildRouteScreen("luckySpin", {})), nullptr);
    registerRouteScreen("refer",
                        [](const QVariantMap&) -> QWidget* { throw std::runtime_error("broken"); });
    // An exception from the builder is turned into the not-found page and does not reach the
    // caller. No navigator takes this widget, so the test owns it.
    std::unique_ptr<QWidget> broken(buildRouteScreen("refer", {}));
    EXPECT_NE(qobject_cast<NotFoundPage*>(broken.get()), nullptr);
}

// A screen built into its navigator, its frame before its body, as the large screens are: it
// stands where it was built and keeps its title, its Back and its scroll line.
TEST_F(RouterTest, AScreenBuiltInItsNavigatorKeepsItsTitleBackAndScrollLine) {
    // Filled by the builder and compared later with the screen's parent, to show that the screen
    // was not moved to another one.
    QWidget* builtIn = nullptr;
    QPointer<ui_kit::AppPage> frame;
    QPointer<QScrollArea> area;
    // This form of builder also receives the parent widget, so the screen can be built in its
    // final place.
    registerRouteScreen("setting", [&](const QVariantMap&, QWidget* parent) {
        builtIn = parent;
        auto* screen = new QWidget(parent);
        screen->setObjectName("settingScreen");
        auto* layout = new QVBoxLayout(screen);
        // The frame starts without a body and gets it through setBody() below, the order this test
        // is about.
        frame = new ui_kit::AppPage(nullptr, {.titleText = QStringLiteral("Settings")}, screen);
        area = new QScrollArea(frame);
        auto* tall = new QWidget;
        // Much taller than the host's 720 pixels, so the area has something to scroll.
        tall->setMinimumHeight(3000);
        area->setWidget(tall);
        frame->setBody(area);
        layout->addWidget(frame);
        return screen;
    });
    appInitialized().fire();
    // Home comes first, so that the setting screen has a page beneath it and shows its Back
    // button.
    router_->go("/");
    host_.show();
    router_->pushNamed("setting");
    const Route* route = router_->shellNavigator()->currentRoute();
    ASSERT_NE(route, nullptr);
    QWidget* screen = route->widget();
    ASSERT_EQ(screen->objectName(), "settingScreen");
    ASSERT_NE(builtIn, nullptr);
    EXPECT_EQ(builtIn->objectName(), "shellNavigatorHost");
    EXPECT_EQ(screen->parentWidget(), builtIn);
    ASSERT_TRUE(frame && area);
    EXPECT_EQ(frame->body(), area.data());
    EXPECT_TRUE(screen->isVisible());

    auto* title = frame->findChild<QLabel*>("pageTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Settings");
    // The scroll range stays at 0 until the layout has been worked out in the event loop. A value
    // set before that would be clamped to 0.
    ASSERT_TRUE(
        kestro::testing::spinUntil([&] { return area->verticalScrollBar()->maximum() > 0; }));
    area->verticalScrollBar()->setValue(100);
    // The area was handed over after the frame was made, so this shows that the frame follows a
    // body set later.
    EXPECT_TRUE(frame->scrolled());

    auto* back = frame->findChild<QToolButton*>("backButton");
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->isVisible()) << "the screen stands over the home page";
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(router_->currentRouteName(), "home");
}

TEST_F(RouterTest, ArgumentsAreConvertedPerRow) {
    // These two fill the query and the extra of the route state, the two places arguments can come
    // from.
    auto fromQuery = [](QVariantMap query) { return RouteState{{}, std::move(query), {}}; };
    auto fromExtra = [](QVariantMap extra) { return RouteState{{}, {}, extra}; };
    struct Case {
        const char* name;
        RouteState state;
        QVariantMap want;
    };
    // Values are converted and doubtful ones replaced or dropped: the password 12 becomes text,
    // the code `1a-2 3b` keeps its digits as `123`, and an unknown `code` type becomes `register`.
    // The nodes tab follows from the type: 2 for `vip`, 1 for `regular`, 0 without one. Arguments
    // of the wrong type, such as a text for `tokens`, disappear.
    const Case cases[] = {
        {"login",
         fromQuery({{"name", "ada"}, {"prev", "x"}}),
         {{"name", "ada"}, {"prev", "login"}}},
        {"login",
         fromExtra({{"prev", "menu"}, {"password", 12}}),
         {{"password", "12"}, {"prev", "menu"}}},
        {"code",
         fromExtra({{"type", "other"}}),
         {{"type", "register"}, {"name", ""}, {"prev", "code"}}},
        {"code",
         fromExtra({{"type", "pass_set"}}),
         {{"type", "pass_set"}, {"name", ""}, {"prev", "code"}}},
        {"register",
         fromExtra({{"code", "1a-2 3b"}, {"accType", "fax"}, {"sub", "yes"}}),
         {{"type", "register"},
          {"name", ""},
          {"username", ""},
          {"prev", "register"},
          {"code", "123"},
          {"sub", true}}},
        {"nodes", fromQuery({{"type", "vip"}}), {{"type", "vip"}, {"initialTab", 2}}},
        {"nodes", fromQuery({{"type", "regular"}}), {{"type", "regular"}, {"initialTab", 1}}},
        {"nodes", fromQuery({}), {{"initialTab", 0}}},
        {"unbind", fromExtra({{"tokens", "none"}, {"login", "not a function"}}), {}},
        {"agentPage", fromExtra({{"onBack", 3}}), {}},
        {"faq",
         fromQuery({{"title", "T"}, {"contain", "0"}}),
         {{"title", "T"}, {"contain", false}}},
        {"webPage", fromQuery({}), {{"initUrl", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readRouteArguments(QString::fromLatin1(c.name), c.state), c.want);
    }
    const QVariantList tokens{QVariantMap{{"t", 1}}};
    // The counterpart of the `unbind` row above: a real list passes unchanged.
    EXPECT_EQ(readRouteArguments("unbind", fromExtra({{"tokens", tokens}})).value("tokens"),
              tokens);
}

TEST_F(RouterTest, ObserversSeeRouteNamesAndAnalyticsLogsScreens) {
    // The log is shared because the backend moves into the registered service; the test keeps this
    // handle to read the events.
    auto log = std::make_shared<RecordingAnalyticsBackend::Log>();
    services().registerInstance(
        std::make_unique<AnalyticsService>(std::make_unique<RecordingAnalyticsBackend>(log)));
    // The spies and the service are in place before the first navigation, so the pushes of the
    // shell and the home page are seen too.
    QSignalSpy shellPushes(router_->shellObserver(), &RouteObserver::didPush);
    QSignalSpy rootPushes(router_->rootObserver(), &RouteObserver::didPush);
    appInitialized().fire();
    router_->go("/setting");
    // A first navigation to `/setting` pushes home and then the setting screen over it.
    ASSERT_EQ(shellPushes.size(), 2);
    EXPECT_EQ(shellPushes.at(0).at(0), "home");
    EXPECT_EQ(shellPushes.at(1).at(0), "setting");
    EXPECT_EQ(rootPushes.size(), 1);  // the shell itself, nameless
    QStringList screens;
    for (const auto& event : log->events) {
        if (event.name == "screen_view") {
            screens << QString::fromStdString(
                (*event.parameters)["screen_name"].get<std::string>());
        }
    }
    // The shell has no name and so leaves no screen view; the two named screens are logged in the
    // order they were pushed.
    EXPECT_EQ(screens, (QStringList{"home", "setting"}));
}

TEST_F(RouterTest, OpenRouteDispatchesScreensActionsAndLinks) {
    appInitialized().fire();
    router_->go("/");
    QStringList links;
    int logouts = 0;
    // Joins link and type into one text, so the check below covers both.
    routeHooks().openLink = [&](const QString& link, const QString& type) {
        links << link + "|" + type;
    };
    routeHooks().logout = [&]() -> QCoro::Task<> {
        ++logouts;
        co_return;
    };

    // The name is normalized to `nodesVip`, which opens the nodes screen on tab 2.
    ASSERT_TRUE(runTask(openRoute("nodes-vip", &host_)));
    EXPECT_EQ(router_->currentRouteName(), "nodes");
    EXPECT_EQ(built_.last().second.value("initialTab"), 2);

    // The caller's parameters win over those the name implies: `nodesRegular` would open tab 1,
    // but the type `vip` leads to 2.
    ASSERT_TRUE(
        runTask(openRoute("nodesRegular", &host_, {.parameters = QVariantMap{{"type", "vip"}}})));
    EXPECT_EQ(built_.last().second.value("initialTab"), 2);

    // The help menu's online support without a chat link of its own: the in-app chat.
    ASSERT_TRUE(runTask(openRoute("live-chat", &host_)));
    EXPECT_EQ(router_->currentRouteName(), "liveChatInApp");
    EXPECT_EQ(built_.last().first, "liveChatInApp");
    ASSERT_TRUE(router_->pop());

    // Pop flag: pushed in place of the current page.
    ASSERT_TRUE(runTask(openRoute("setting", &host_, {.pop = true})));
    EXPECT_EQ(router_->currentRouteName(), "setting");
    ASSERT_TRUE(router_->pop());
    EXPECT_EQ(router_->currentRouteName(), "nodes");

    // Replace: the stack becomes home and the route.
    ASSERT_TRUE(runTask(openRoute("faq", &host_, {.replace = true})));
    ASSERT_TRUE(router_->pop());
    EXPECT_EQ(router_->currentLocation(), "/");

    // Not a listed form, so it is handed to the link hook as it stands. The address on the next
    // line, opened with `external` false, adds no entry.
    ASSERT_TRUE(runTask(openRoute("Nodes-Vip", &host_)));
    ASSERT_TRUE(runTask(openRoute("https://example.invalid/x", &host_, {.external = false})));
    EXPECT_EQ(links, QStringList{"Nodes-Vip|launch_url_route"});

    // Gives the pop flag a page to close. `logout` is an action and not a screen, so after it the
    // home page is in front and the hook has run once.
    router_->pushNamed("share");
    ASSERT_TRUE(runTask(openRoute("logout", &host_, {.pop = true})));
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(router_->currentLocation(), "/");

    // A context that is gone: nothing happens.
    ASSERT_TRUE(runTask(openRoute("setting", nullptr)));
    EXPECT_EQ(router_->currentLocation(), "/");
}

}  // namespace
}  // namespace kestro::core
