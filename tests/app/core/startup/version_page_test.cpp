/*
 * Checks how a start treats a server's request to change channel or source, which parts the
 * version page builds for a user, and the table of screen start values. The first part is a pure
 * decision over a JSON text, an install time and a given "now", so it needs no clock or
 * configuration. The page tests set role and review mode before constructing the page and then
 * look for its child widgets. The last part ties table rows to expected values and to a real
 * scroll view.
 */
#include "app/core/startup/version_page.h"

#include "app/account/user_model.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/screen_state_defaults.h"
#include "app/core/config/channel_source_request.h"
#include "app/core/config/remote_config.h"
#include "app/service/pages/dns_fast_test_page.h"
#include "app/service/pages/port_check_button.h"
#include "app/ui_kit/edge_hint_scroll_view.h"

#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestro::core {
namespace {

TEST(ChannelSourceReset, WhatAStartDoesAboutTheServersRequest) {
    // A fixed "now" makes the ages exact. From 10 March 11:00 to 20 March 12:00 is ten days and
    // one hour, so a limit of 10 days is met and one of 11 is not.
    const QDateTime now = QDateTime::fromString("2026-03-20T12:00:00Z", Qt::ISODate);
    const QString installedTenDaysAgo = QStringLiteral("2026-03-10 11:00:00.000000Z");
    // A nullopt value or install time stands for one that is absent. An empty expected channel or
    // source means the step leaves that setting alone.
    struct Case {
        const char* name;
        std::optional<QString> value;
        std::optional<QString> installed;
        ChannelSourceStep::Kind kind;
        const char* channel;
        const char* source;
    };
    // Only a source that differs from the current one and lacks "silent" leads to a question. The
    // row from 15 March is five days old, short of the default seven, and unusable JSON or a
    // missing install time ends in Nothing.
    const std::vector<Case> cases{
        {"channel only: silent", R"({"channel":"web"})", installedTenDaysAgo,
         ChannelSourceStep::ApplySilently, "web", ""},
        {"new source: ask", R"({"channel":"web","source":"other"})", installedTenDaysAgo,
         ChannelSourceStep::AskFirst, "web", "other"},
        {"new source, silent", R"({"source":"other","silent":"true"})", installedTenDaysAgo,
         ChannelSourceStep::ApplySilently, "", "other"},
        {"same source: silent, source kept", R"({"channel":"web","source":"kestro"})",
         installedTenDaysAgo, ChannelSourceStep::ApplySilently, "web", ""},
        {"days below", R"({"channel":"web","days":11})", installedTenDaysAgo,
         ChannelSourceStep::Nothing, "", ""},
        {"days equal", R"({"channel":"web","days":10})", installedTenDaysAgo,
         ChannelSourceStep::ApplySilently, "web", ""},
        {"younger than the default seven days", R"({"channel":"web"})",
         QStringLiteral("2026-03-15 12:00:00.000000Z"), ChannelSourceStep::Nothing, "", ""},
        {"no install time", R"({"channel":"web"})", std::nullopt, ChannelSourceStep::Nothing, "",
         ""},
        {"absent value", std::nullopt, installedTenDaysAgo, ChannelSourceStep::Nothing, "", ""},
        {"empty object", "{}", installedTenDaysAgo, ChannelSourceStep::Nothing, "", ""},
        {"not an object", R"(["web"])", installedTenDaysAgo, ChannelSourceStep::Nothing, "", ""},
        {"malformed", R"({"channel":)", installedTenDaysAgo, ChannelSourceStep::Nothing, "", ""},
    };
    for (const Case& c : cases) {
        // "kestro" is passed as the current source, which is why the row naming that same source
        // expects an empty one in the step.
        const auto step = decideChannelSourceReset(c.value, c.installed, now, "kestro");
        EXPECT_EQ(step.kind, c.kind) << c.name;
        // Channel and source of a Nothing step are left unchecked, so no caller should rely on
        // them.
        if (step.kind == ChannelSourceStep::Nothing) continue;
        EXPECT_EQ(step.channel, QString::fromLatin1(c.channel)) << c.name;
        EXPECT_EQ(step.source, QString::fromLatin1(c.source)) << c.name;
    }
    // Force is given as the text "1" and must still read as true; days is left out and takes the
    // default of 7.
    const auto forced = readChannelSourceReset(R"({"force":"1","source":"x"})");
    ASSERT_TRUE(forced);
    EXPECT_TRUE(forced->force);
    EXPECT_EQ(forced->days, 7);
}

// Builds a signed-in account with fixed values, so that the role is the one thing that varies. A
// null role leaves the roles as they are by default.
account::UserAccount versionUser(const char* role) {
    account::UserAccount account;
    account.uid = QStringLiteral("5");
    account.name = QStringLiteral("staff");
    account.token = QStringLiteral("t5");
    account.data = Json{{"status", "ok"}};
    if (role) account.roles = {QString::fromLatin1(role)};
    return account;
}

// Testers and admins get the DNS, facts and port check blocks, and the diagnostics panel is for
// admins alone. Review mode removes the update button for an ordinary user.
TEST(VersionPageView, StaffToolsByRoleAndNoUpdateButtonInReviewMode) {
    ExecutionContext context{QStringLiteral("version-page")};
    ExecutionContext::Scope scope{context};
    struct Case {
        const char* role;
        bool reviewMode;
        bool updateButton;
        bool panel;
        bool testerBlocks;
    };
    const std::vector<Case> cases{
        {nullptr, false, true, false, false},
        {"tester", false, true, false, true},
        {"admin", false, true, true, true},
        {nullptr, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role ? c.role : "user");
        RemoteConfig::current().appReviewMode = c.reviewMode;
        account::UserModel user;
        user.setUser(versionUser(c.role));
        // Counts the calls of the panel factory: it must run once for an admin and not at all for
        // the others, so the panel is not built and then hidden.
        int panels = 0;
        // The page is checked straight after construction without running the event loop, so the
        // user and review mode have to be in place beforehand.
        VersionPage page(&user, {}, [&panels]() -> QWidget* {
            ++panels;
            auto* panel = new QWidget;
            panel->setObjectName(QStringLiteral("diagnosticsPanel"));
            return panel;
        });
        EXPECT_EQ(page.updateButton() != nullptr, c.updateButton);
        EXPECT_EQ(panels, c.panel ? 1 : 0);
        EXPECT_EQ(page.findChild<service::DnsFastTestPage*>() != nullptr, c.testerBlocks);
        EXPECT_EQ(page.findChild<TesterFactsBlock*>() != nullptr, c.testerBlocks);
        EXPECT_EQ(page.findChild<service::PortCheckButton*>() != nullptr, c.testerBlocks);
    }
    // Review mode is switched off again because the page rendered below shares this configuration.
    RemoteConfig::current().appReviewMode = false;

    QTemporaryDir shots;
    account::UserModel tester;
    tester.setUser(versionUser("tester"));
    // A tester's page must also work with an empty panel factory.
    VersionPage page(&tester, {}, {});
    page.resize(420, 720);
    const QString file = shots.filePath(QStringLiteral("version_page.png"));
    EXPECT_TRUE(page.grab().toImage().save(file, "PNG"));
    // Reading the saved file back proves that a real image was written. The size holds at a device
    // pixel ratio of 1; at 2, grab() would give 840 by 1440.
    EXPECT_EQ(QImage(file).size(), QSize(420, 720));
}

// Duplicate rows are caught by name, and the count of 25 has to be changed along with the table.
// Start values are text even for numbers and lists.
TEST(ScreenStateDefaults, EveryRowIsNamedOnceAndBuiltScreensStartFromTheirs) {
    QSet<QString> names;
    for (const auto& row : screenStateDefaults()) {
        EXPECT_FALSE(names.contains(QString::fromLatin1(row.screen))) << row.screen;
        names.insert(QString::fromLatin1(row.screen));
    }
    EXPECT_EQ(names.size(), 25);
    EXPECT_EQ(screenStateDefaultsOf("LoginPage")->focusNodes, 8);
    EXPECT_EQ(screenStateDefaultsOf("LoginPage")->flagsFalse, 10);
    EXPECT_EQ(screenStateDefaultsOf("HomePage"), nullptr);  // cleared values only
    EXPECT_EQ(screenStartValue("NavigationShell", "selectedIndex"), QStringLiteral("2"));
    EXPECT_EQ(screenStartValue("RegisterPage", "preferredCountries"),
              QStringLiteral("CN,HK,TW,JP,US,KR,GB,AU,CA"));

    // Ties the widget's own initial flags to the table, so changing one without the other fails
    // here. The table holds the flags as text, hence the comparison with "true".
    ui_kit::EdgeHintScrollView edges(0, new QWidget);
    EXPECT_EQ(edges.atTop(), screenStartValue("EdgeHintScrollView", "atTop") == "true");
    EXPECT_EQ(edges.atBottom(), screenStartValue("EdgeHintScrollView", "atBottom") == "true");
}

}  // namespace
}  // namespace kestro::core
