/*
 * Sends links through openLink and launchLink and checks what the caller is told, which address
 * reached the launcher and which analytics event was logged. An address goes to the recording
 * launcher, while a plain name goes to the route table, where SetUp has put a "faq" screen that
 * counts its builds. The launcher, the events and the router belong to the fixture and carry over
 * from one table row to the next, so the loops clear what they are about to count. The last test
 * drives a launcher alone, without the fixture.
 */
#include "app/engagement/link_opener.h"

#include "app/core/base/signed_in_user.h"
#include "app/core/config/config_ports.h"
#include "app/core/routing/route_hooks.h"
#include "app/core/routing/route_redirect.h"
#include "app/core/routing/route_table.h"
#include "app/platform/url_launcher.h"
#include "app/service/config_port_road.h"
#include "tests/app/engagement/engagement_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace kestro::engagement {
namespace {

using kestro::testing::runTask;

// Adds one route to the engagement fixture. The route's builder captures this object, so TearDown
// takes it out of the table before the object is destroyed; a later lookup of "faq" would
// otherwise call into a dead test.
class LinkOpenerTest : public testing::EngagementTest {
protected:
    void SetUp() override {
        core::appInitialized().fire();
        showScreen();
        core::registerRouteScreen(QStringLiteral("faq"), [this](const QVariantMap&) {
            ++faqScreens_;
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("faqScreen"));
            return page;
        });
    }
    void TearDown() override { core::unregisterRouteScreen(QStringLiteral("faq")); }

    // Counts how often the builder ran, not how many pages are open. Popping a page does not lower
    // it, so the table loop sets it back to zero for each row.
    int faqScreens_ = 0;
};

// The answer tells whether the link went out as an address, not whether something opened: "faq"
// builds its screen once and still answers false. A link that is neither an openable address nor a
// known route answers false, launches nothing and logs nothing.
TEST_F(LinkOpenerTest, OpensAddressesOutsideAndNamesAsRoutes) {
    struct Case {
        std::optional<QString> link;
        std::optional<QString> eventType;
        bool opened;           // what openLink answers
        const char* launched;  // what the launcher got ("" nothing)
        const char* eventUrl;  // the event's "url" (nullptr: no event)
        int faqScreens;
    };
    const Case cases[] = {
        {QStringLiteral("#faq"), {}, false, "", nullptr, 1},
        {QStringLiteral("faq"), {}, false, "", nullptr, 1},
        {QStringLiteral("https://example.com/a/b?x=1#top"),
         {},
         true,
         "https://example.com/a/b?x=1#top",
         "https://example.com/a/b",
         0},
        {QStringLiteral("http://example.com:8080/p"),
         {},
         true,
         "http://example.com:8080/p",
         "http://example.com:8080/p",
         0},
        {QStringLiteral("https://example.com:443/p"),
         {},
         true,
         "https://example.com:443/p",
         "https://example.com/p",
         0},
        {QStringLiteral("http://example.com:80/p"), QStringLiteral("launch_url_ad"), true,
         "http://example.com:80/p", "http://example.com/p", 0},
        {QStringLiteral("mailto:help@example.com"),
         {},
         true,
         "mailto:help@example.com",
         "mailto://help@example.com",
         0},
        // An empty event type keeps the launch and drops the event.
        {QStringLiteral("https://example.com/quiet"), QStringLiteral(""), true,
         "https://example.com/quiet", nullptr, 0},
        {QStringLiteral(""), {}, false, "", nullptr, 0},
        {std::nullopt, {}, false, "", nullptr, 0},
        // Local files never leave: not openable, and no route of that name.
        {QStringLiteral("file:///etc/passwd"), {}, false, "", nullptr, 0},
        {QStringLiteral("javascript:alert(1)"), {}, false, "", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link.value_or(QStringLiteral("<missing>")).toStdString());
        // Without these resets the check for exactly one launch and one event would also count
        // those of earlier rows.
        launcher_->clear();
        clearEvents();
        faqScreens_ = 0;
        OpenLinkOptions options;
        options.eventType = c.eventType;
        const auto opened = runTask(openLink(c.link, options));
        // An empty optional means the task gave no answer. The assertion stops the test there,
        // because the next line dereferences it.
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(*opened, c.opened);
        if (QByteArray(c.launched).isEmpty()) {
            EXPECT_TRUE(launcher_->launched().isEmpty());
        } else {
            ASSERT_EQ(launcher_->launched().size(), 1);
            EXPECT_EQ(launcher_->launched()[0].toString(), QString::fromLatin1(c.launched));
        }
        // No event type means the default, "launch_url". An empty type is different: it stays
        // empty, and no lookup by name is made for it.
        const QString type = c.eventType.value_or(QStringLiteral("launch_url"));
        const auto logged = type.isEmpty() ? std::vector<core::Json>{} : events(type);
        if (c.eventUrl) {
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0].value("url", ""), c.eventUrl);
        } else {
            EXPECT_TRUE(logged.empty());
            // For the row with an empty type the list above is empty by construction, so this loop
            // is the real check there. The prefix also catches names such as "launch_url_ad",
            // which an exact lookup would miss.
            for (const auto& event : analytics_->events) {
                EXPECT_FALSE(event.name.startsWith(QStringLiteral("launch_url")))
                    << event.name.toStdString();
            }
        }
        EXPECT_EQ(faqScreens_, c.faqScreens);
        while (router_->canPop()) router_->pop();
    }
}

// The co_return makes this a coroutine, so the logout hook has a task to hand back that is already
// done.
QCoro::Task<> finishedAtOnce() { co_return; }

// A server link (ad, site, notice, message) that names the sign-out: the person is asked
// first, as nothing from outside may sign anyone out on its own, and only a yes signs out.
TEST_F(LinkOpenerTest, ALinkNamingTheSignOutAsksFirst) {
    int signOuts = 0;
    core::routeHooks().logout = [&signOuts] {
        ++signOuts;
        return finishedAtOnce();
    };
    struct Case {
        const char* button;
        int signOuts;
    };
    const Case cases[] = {{"cancelButton", 0}, {"confirm_delete_button", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        signOuts = 0;
        // The task is kept and not run to its end here, since it waits for an answer that only the
        // click below gives.
        auto opening = openLink(QStringLiteral("logout"), {});
        QWidget* dialog = nullptr;
        // The dialog may come up only after some turns of the event loop, so it is looked up anew
        // on each one. It must also be visible before it can be clicked.
        ASSERT_TRUE(kestro::testing::spinUntil([&] {
            dialog = window_->findChild<QWidget*>(QStringLiteral("confirmDialog"));
            return dialog && dialog->isVisible();
        }));
        EXPECT_EQ(signOuts, 0);
        auto* title = dialog->findChild<QLabel*>(QStringLiteral("confirmTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(),
                  core::Translator::instance().translate(QStringLiteral("logout_confirm_title")));
        auto* button = dialog->findChild<QPushButton*>(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        const auto opened = runTask(std::move(opening));
        ASSERT_TRUE(opened.has_value());
        // Both buttons lead to false, as no address leaves the app. Only the count of sign-outs
        // tells a yes from a no.
        EXPECT_FALSE(*opened);
        EXPECT_EQ(signOuts, c.signOuts);
        EXPECT_TRUE(launcher_->launched().isEmpty());
        // Deletes widgets that were queued with deleteLater. The next row searches by the same
        // object name and could otherwise find this row's dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// With a launcher that refuses, the two functions differ: openLink tells whether the link could be
// opened, launchLink whether the launch worked.
TEST_F(LinkOpenerTest, TrueWhenOpenableEvenIfTheLaunchFails) {
    launcher_->setLaunchAnswer(false);
    EXPECT_EQ(runTask(openLink(QStringLiteral("https://example.com/"))), true);
    // An optional without a value is not equal to false, so a task that gave no answer fails this
    // check too.
    EXPECT_EQ(runTask(launchLink(QStringLiteral("https://example.com/"))), false);
    // Both launches were counted before they failed.
    EXPECT_EQ(events(QStringLiteral("launch_url")).size(), 2u);
}

TEST_F(LinkOpenerTest, ExtraParametersJoinAndReplaceTheAddress) {
    LaunchLinkOptions options;
    options.eventType = QStringLiteral("launch_url_ad");
    options.extraParameters = core::Json{{"region", "launch"}, {"url", "given"}};
    EXPECT_EQ(runTask(launchLink(QStringLiteral("https://example.com/x"), options)), true);
    const auto logged = events(QStringLiteral("launch_url_ad"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].value("region", ""), "launch");
    EXPECT_EQ(logged[0].value("url", ""), "given");
}

TEST_F(LinkOpenerTest, PlaceholdersAreFilledUnlessRaw) {
    const QString link = QStringLiteral("https://example.com/{{lang}}/help");
    EXPECT_EQ(runTask(openLink(link)), true);
    ASSERT_EQ(launcher_->launched().size(), 1);
    EXPECT_EQ(launcher_->launched()[0].path(), QStringLiteral("/en/help"));

    launcher_->clear();
    OpenLinkOptions raw;
    raw.raw = true;
    EXPECT_EQ(runTask(openLink(link, raw)), true);
    ASSERT_EQ(launcher_->launched().size(), 1);
    // path() returns decoded text, so the braces read as braces even where the address carries
    // them percent-encoded.
    EXPECT_EQ(launcher_->launched()[0].path(), QStringLiteral("/{{lang}}/help"));
}

// The token is filled in by host: the official web domain and the API hosts get it, any other host
// gets an empty value, "t=", and not the raw placeholder. The last row begins with the official
// domain's text but is another host, so a comparison by prefix would send the token there.
TEST_F(LinkOpenerTest, AccountPlaceholdersOnlyTravelToTheServicesOwnHosts) {
    core::signedInUser.set(core::Json{{"token", "secret-token"}, {"name", "ada"}, {"uid", "7"}});
    // The API hosts are the service road's, as the composition root wires them.
    core::configPortHooks().isKnownApiHost = service::configPortRoad().isKnownApiHost;
    service::currentHostList() = {QStringLiteral("https://api.kestro.test")};
    configure({{"official_web_domain", "https://www.kestro.test"}});
    core::RemoteConfig::current().officialWebDomain = QStringLiteral("https://www.kestro.test");
    struct Case {
        const char* link;
        const char* query;
    };
    const Case cases[] = {
        {"https://www.kestro.test/account?t={{token}}", "t=secret-token"},
        {"https://api.kestro.test/account?t={{token}}", "t=secret-token"},
        {"https://elsewhere.test/account?t={{token}}", "t="},
        {"https://www.kestro.test.evil.test/?t={{token}}", "t="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        launcher_->clear();
        // A host that may not have the token is still opened; only the value is withheld.
        EXPECT_EQ(runTask(openLink(QString::fromLatin1(c.link))), true);
        ASSERT_EQ(launcher_->launched().size(), 1);
        EXPECT_EQ(launcher_->launched()[0].query(), QString::fromLatin1(c.query));
    }
    // The user is shared by the whole process and would otherwise stay signed in for the tests
    // that follow.
    core::signedInUser.set(core::Json::object());
}

TEST(UrlLauncher, AllowsWebAndMailAndTheProfilesExtraSchemesOnly) {
    platform::RecordingUrlLauncher launcher(
        {QStringLiteral("Tg"), QStringLiteral("file"), QStringLiteral("bad scheme")});
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.com/", true}, {"http://example.com", true},
        {"mailto:a@example.com", true}, {"tg://resolve?domain=x", true},
        {"https:///no-host", false},    {"file:///etc/passwd", false},
        {"qrc:/assets/x.png", false},   {"faq", false},
        {"ftp://example.com/", false},  {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(launcher.canLaunch(QUrl(QString::fromLatin1(c.url))), c.allowed);
    }
    // launch applies the check itself, without a call to canLaunch first. The default of true
    // makes a missing answer fail as well.
    EXPECT_FALSE(
        runTask(launcher.launch(QUrl(QStringLiteral("file:///etc/passwd")))).value_or(true));
    EXPECT_TRUE(launcher.launched().isEmpty());
}

}  // namespace
}  // namespace kestro::engagement
