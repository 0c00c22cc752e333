/*
 * Sends launch links through handleLaunchAction to a real AppRouter and compares the locations
 * shown and the screens built, then checks which links isUniversalLink accepts and how
 * startDeepLinkListener treats links that arrive over a method channel. Every test enters its own
 * ExecutionContext before it touches hooks, screens or remote config. appInitialized() is the gate
 * between start-up and navigation: tests that expect a link to be shown fire it first, and the
 * listener test holds it back to show that links wait.
 */
#include "app/core/startup/launch_actions.h"

#include "app/core/base/execution_context.h"
#include "app/core/config/config_ports.h"
#include "app/core/config/remote_config.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/route_hooks.h"
#include "app/core/routing/route_redirect.h"
#include "app/core/routing/route_table.h"
#include "app/platform/app_links.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace kestro::core {
namespace {

using kestro::testing::runTask;
using kestro::testing::spinUntil;
using namespace std::chrono_literals;

// A real router over a host widget whose screens record what they were built with.
class LaunchActionTest : public ::testing::Test {
protected:
    // Members are built top to bottom and destroyed in reverse, so the context is entered before
    // host_ and the router exist and is still entered while host_ is torn down.
    ExecutionContext context_{QStringLiteral("launch-test")};
    ExecutionContext::Scope scope_{context_};
    QWidget host_;
    AppRouter* router_ = nullptr;
    QStringList built_;      // "name {args}"
    QStringList locations_;  // every location the router showed
    // The login hook reads this at call time, so a test can flip it between two links without
    // installing the hook again.
    bool signedIn_ = false;

    void SetUp() override {
        router_ = new AppRouter(&host_, &host_);
        QObject::connect(router_, &AppRouter::locationChanged,
                         [this](const QString& location) { locations_ << location; });
        routeHooks().isLoggedInAndValid = [this] { return signedIn_; };
        launchActionHooks().homeBeforeSameLocation = 5ms;
        // Only a minimum of "9.0" or a maximum of "0.1" counts as out of range, so the rows choose
        // the fallback by these literals and not by the version of the build. Both arguments are
        // strings with the maximum first, so a swap would still compile.
        launchActionHooks().versionOutsideRange = [](const QString& max, const QString& min) {
            return min == QLatin1String("9.0") || max == QLatin1String("0.1");
        };
        for (const char* name : {"home", "share", "faq", "setting", "nodes", "login"}) {
            const QString route = QString::fromLatin1(name);
            // The route is captured by value because the builder runs long after this loop.
            // QVariantMap iterates in key order, which is why an expected string has initialTab
            // before type.
            registerRouteScreen(route, [this, route](const QVariantMap& args) {
                QStringList parts;
                for (auto it = args.begin(); it != args.end(); ++it) {
                    parts << it.key() + "=" + it.value().toString();
                }
                built_ << route + " {" + parts.join(',') + "}";
                return new QWidget;
            });
        }
    }
};

// In the first row "/launchapp" is dropped, "/share" is shown over home, and push=faq opens faq,
// which receives faq-title=Hi as title=Hi. The init flag matters for "/push?push=setting": without
// it the location is "/setting", with it "/?push=setting", which builds home underneath.
TEST_F(LaunchActionTest, LinksBecomeNavigation) {
    struct Case {
        const char* link;
        bool init;
        QStringList wantLocations;
        QStringList wantBuilt;
    };
    const Case cases[] = {
        {"https://kestro.example/launchapp/share?push=faq&faq-title=Hi",
         false,
         {"/share?push=faq&faq-title=Hi"},
         {"home {}", "share {}", "faq {title=Hi}"}},
        {"/push?push=setting", false, {"/setting"}, {"setting {}"}},
        {"/push?push=setting", true, {"/?push=setting"}, {"home {}", "setting {}"}},
        {"/", true, {"/"}, {"home {}"}},
        {"/init", true, {"/"}, {"home {}"}},
        {"/open/share?min_version=9.0&fallback=%2Fnodes%3Ftype%3Dvip",
         false,
         {"/nodes?type=vip"},
         {"home {}", "nodes {initialTab=2,type=vip}"}},
        // An unparsable fallback leaves the link in force.
        {"/share?max_version=0.1&fallback=http://%zz", false, {}, {"home {}", "share {}"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        resetAppInitialized();
        router_->go("/init");  // a fresh stack for each case
        appInitialized().fire();
        // Cleared only after the move to "/init", or the locations and screens of that reset would
        // head the recorded lists.
        locations_.clear();
        built_.clear();
        ASSERT_TRUE(runTask(handleLaunchAction(QString::fromLatin1(c.link), c.init)));
        // Only the leading locations are compared, so a row may leave later ones out, and a row
        // with no locations is judged by its screens alone. The screens must match in full.
        if (!c.wantLocations.isEmpty()) {
            EXPECT_EQ(locations_.mid(0, c.wantLocations.size()), c.wantLocations);
        }
        EXPECT_EQ(built_, c.wantBuilt);
    }
}

// The same link is handled twice. Signed out with the region masked it ends at "/" plus the
// configured page name, "/login"; signed in, the mask no longer applies and the link is followed
// with its query intact.
TEST_F(LaunchActionTest, MaskedRegionsSendSignedOutUsersToTheAnonymousPage) {
    appInitialized().fire();
    RemoteConfig::current().nodeRegionMasked = true;
    RemoteConfig::current().anonymousStartPage = QStringLiteral("login");
    ASSERT_TRUE(runTask(handleLaunchAction("/share?x=1")));
    EXPECT_EQ(router_->currentLocation(), "/login");
    signedIn_ = true;
    ASSERT_TRUE(runTask(handleLaunchAction("/share?x=1")));
    EXPECT_EQ(router_->currentLocation(), "/share?x=1");
}

TEST_F(LaunchActionTest, TheLocationShownAgainReturnsHomeFirst) {
    appInitialized().fire();
    router_->go("/share");
    // Forgets the first visit, so the list holds only what the action itself causes: "/" and then
    // "/share" again.
    locations_.clear();
    ASSERT_TRUE(runTask(handleLaunchAction("/share")));
    EXPECT_EQ(locations_, (QStringList{"/", "/share"}));
}

// Uses no fixture, since LaunchActionTest would create a router. The start-up signal is not fired
// here either, so the task has to finish without waiting for it.
TEST(LaunchActionWithoutRouter, IsReportedAndDropped) {
    ExecutionContext context(QStringLiteral("no-router"));
    ExecutionContext::Scope scope(context);
    EXPECT_TRUE(runTask(handleLaunchAction("/share", true)));
}

// The path must be "/open" itself or lie below it, so "/opener" fails, and the host is matched
// whole but without regard to case.
TEST(UniversalLink, IsHttpsOnAServiceHostUnderOpen) {
    ExecutionContext context(QStringLiteral("universal-links"));
    ExecutionContext::Scope scope(context);
    RemoteConfig::current().officialWebDomain = QStringLiteral("kestro.example");
    configPortHooks().isKnownApiHost = [](const QString& host) {
        return host == QLatin1String("api.kestro.example");
    };
    struct Case {
        const char* link;
        bool universal;
    };
    const Case cases[] = {
        {"https://kestro.example/open/share?push=faq", true},
        {"https://KESTRO.example/open", true},
        {"https://api.kestro.example/open/nodes", true},
        {"https://attacker.example/open/about", false},
        {"https://kestro.example.attacker.example/open/about", false},
        {"http://kestro.example/open/share", false},
        {"https://kestro.example/launch/share", false},
        {"https://kestro.example/", false},
        {"https://kestro.example/opener", false},
        {"/open/share", false},
        {"kestro://open/share", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isUniversalLink(QString::fromLatin1(c.link)), c.universal) << c.link;
    }
}

TEST(DeepLinkListener, KeepsTheInitialLinkAndHandlesLaterOnesAfterStartUp) {
    ExecutionContext context(QStringLiteral("links"));
    ExecutionContext::Scope scope(context);
    QWidget host;
    auto* router = new AppRouter(&host, &host);
    QStringList shown;
    for (const char* name : {"setting", "about"}) {
        registerRouteScreen(QString::fromLatin1(name), [&shown, name](const QVariantMap&) {
            shown << QString::fromLatin1(name);
            return new QWidget;
        });
    }
    // The domain carries its scheme here, while the test above sets a bare host; links on that
    // host must be recognised in both forms.
    RemoteConfig::current().officialWebDomain = QStringLiteral("https://kestro.example");

    engine::Messenger messenger;
    engine::MethodChannel plugin(QString::fromLatin1(platform::kAppLinksChannel), &messenger,
                                 engine::Side::Host);
    // Plays the platform end of the channel, while ChannelAppLinks is the app end on the same
    // messenger.
    plugin.setMethodCallHandler(
        [](const engine::MethodCall& call, const engine::MethodReply& reply) {
            if (call.method == "getInitialLink") {
                reply.success(QStringLiteral("https://kestro.example/open/share"));
            } else {
                reply.notImplemented();
            }
        });
    platform::ChannelAppLinks links(&messenger);
    QObject owner;
    EXPECT_EQ(initialLaunchLink(), "/");
    ASSERT_TRUE(runTask(startDeepLinkListener(links, &owner)));
    EXPECT_EQ(initialLaunchLink(), "https://kestro.example/open/share");

    // Links of other hosts, or outside "/open", are not ours to act on.
    int answered = 0;
    for (const char* link :
         {"https://attacker.example/open/about?push=about", "http://kestro.example/open/about",
          "https://kestro.example/launch/about", "https://kestro.example/open/setting"}) {
        plugin.invokeMethod(
            "onLink", QString::fromLatin1(link), [&](engine::MethodResult) { ++answered; }, &owner);
    }
    // Links that are not acted on are answered too. Waiting for all four replies proves that each
    // was delivered before the test concludes that nothing opened.
    ASSERT_TRUE(spinUntil([&] { return answered == 4; }));
    kestro::testing::spinFor(20ms);
    EXPECT_TRUE(shown.isEmpty()) << "a link waits for the end of start-up";
    appInitialized().fire();
    ASSERT_TRUE(spinUntil([&] { return !shown.isEmpty(); }));
    kestro::testing::spinFor(50ms);  // a foreign link, if acted on, would open now
    // The three refused links all name "about", so a single "setting" shows both that they were
    // dropped and that the accepted link was opened once.
    EXPECT_EQ(shown, QStringList{"setting"});
    EXPECT_EQ(router->currentLocation(), "/setting");
    RemoteConfig::current().officialWebDomain.clear();
    plugin.setMethodCallHandler(nullptr);
}

}  // namespace
}  // namespace kestro::core
