/*
 * Drives the routing page against the fixture's controller and checks its rows, the marked mode,
 * the logged change events, the popup after a change and the embedded rule editor. A test first
 * puts the controller and the remote config into the wanted state, then opens the page, then acts
 * on it through chooseMode or real mouse and key events. The remote config, the preferences and
 * the host state are shared with the code under test, so the order of these steps matters. Popups
 * are looked up under the common screen widget, and a popup left open would spoil the next count.
 */
#include "app/connection/pages/routing_mode_page.h"

#include "app/connection/pages/domain_rules_editor.h"
#include "app/connection/pages/routing_mode_page_state.h"
#include "app/connection/pages/routing_rules_panel.h"
#include "app/connection/routing_modes.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/service/api_client.h"
#include "app/service/host_state.h"
#include "app/ui_kit/app_dialog.h"
#include "tests/app/connection/vpn_fixture.h"
#include "tests/app/core/config/fake_config_ports.h"
#include "testservice/api_signature.h"
#include "testservice/test_service.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace kestro::connection::testing {
namespace {

class RoutingModePageTest : public VpnTest {
protected:
    void SetUp() override {
        // The base fixture has to run first, since useSplitDomain below hands its controller on.
        VpnTest::SetUp();
        core::setConfigPorts(std::make_shared<core::testing::FakeConfigPorts>());
        // Waits for the load to end, so that no page is built while its texts are still arriving.
        ASSERT_TRUE(runTask(core::Translator::instance().builtInTextsLoaded()));
        // The popup test counts up to this limit, and closePopup needs at least one popup to be
        // allowed.
        core::RemoteConfig::current().popupDisplayLimit = 3;
        useSplitDomain("dynamic");
    }
    void TearDown() override {
        // The page and the router were both built with the address of screen, so they are freed
        // here while it still exists, the page first.
        page.reset();
        router.reset();
    }

    void useSplitDomain(const char* value) {
        // Replaces the whole object, which keeps app splitting off throughout this fixture. The
        // config alone changes nothing in the controller until applySplitConfig passes it on.
        core::RemoteConfig::current().routingModes =
            core::Json{{"split_app", false}, {"split_domain", value}};
        applySplitConfig(controller.get());
    }
    // The included split mode over the proxy, as the user left it.
    void startIncluded() {
        // Split scope, a preferred proxy and the included filter together give
        // split_proxy_domain_included. The name is checked here because the tests that follow
        // compare their events and rows with this starting point.
        controller->setGlobalModeValue(false);
        controller->setProxyPreferredValue(true);
        controller->setSplitModeFilterValue(QStringLiteral("domain_included"));
        ASSERT_EQ(tunnelMethodName(*controller), QStringLiteral("split_proxy_domain_included"));
    }
    RoutingModePage& openPage() {
        // Frees the old page before the next one is built, so two never exist side by side. A
        // reference returned by an earlier call is dangling after this.
        page.reset();
        page = std::make_unique<RoutingModePage>(controller.get(), &screen);
        return *page;
    }
    // The page on a shown screen, and its rule editor (null when the page has none).
    struct ShownEditor {
        // Borrowed from the fixture, so it is valid until the next openPage or TearDown.
        RoutingModePage* page = nullptr;
        DomainRulesEditor* editor = nullptr;
    };
    ShownEditor openWithEditor() {
        RoutingModePage& shown = openPage();
        // The callers send real key and mouse events, so the window gets a size for its layout and
        // has to be exposed before they start.
        screen.resize(420, 720);
        screen.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&screen));
        // A page without a rules panel, as with fixed server rules, gives a null editor here
        // instead of a crash, and the callers assert on it.
        return {&shown, shown.rulesPanel() ? shown.rulesPanel()->editor() : nullptr};
    }
    [[nodiscard]] QList<ui_kit::AppDialog*> popups() const {
        QList<ui_kit::AppDialog*> shown;
        for (auto* dialog : screen.findChildren<ui_kit::AppDialog*>()) {
            // Several tests never show screen, and isVisible would then be false for an open
            // dialog. isVisibleTo asks whether the dialog would be seen if screen were shown, and
            // it still leaves out dialogs that are hidden but not yet deleted.
            if (dialog->isVisibleTo(&screen)) shown << dialog;
        }
        return shown;
    }
    [[nodiscard]] int popupCount() const { return int(popups().size()); }
    // Closes the popup through its button and waits until the page has counted it.
    void closePopup(bool tick) {
        // The assertions below leave only this helper when they fail, which is why callers wrap
        // the call in ASSERT_NO_FATAL_FAILURE.
        auto dialogs = popups();
        ASSERT_EQ(dialogs.size(), 1);
        // Read before the click, because the wait below ends when the popup is gone and this count
        // differs from the old one. Waiting for the popup alone could let the next change start
        // with the old count.
        const int before = page->state()->routeModePopupCount();
        // The tick has to be set before the button is clicked, as the click closes the dialog.
        if (tick) dialogs.front()->findChild<QCheckBox*>(QStringLiteral("dialogCheckbox"))->click();
        dialogs.front()->findChild<QPushButton*>(QStringLiteral("popup_dismiss_button"))->click();
        ASSERT_TRUE(spinUntil(
            [&] { return popupCount() == 0 && page->state()->routeModePopupCount() != before; }));
    }
    // The routing events logged since `from`, as name and value.
    [[nodiscard]] std::vector<std::pair<QString, core::Json>> routingEvents(
        std::size_t from) const {
        std::vector<std::pair<QString, core::Json>> out;
        for (std::size_t i = from; i < analyticsLog->events.size(); ++i) {
            const auto& event = analyticsLog->events[i];
            // Other events may be logged in between; the name ending filters them out, so the
            // tests need to list only the routing changes.
            if (!event.name.endsWith(QStringLiteral("_change"))) continue;
            // An event without parameters, or without a "value" among them, comes out as JSON null
            // and so still takes its place in the compared order.
            out.emplace_back(event.name, event.parameters
                                             ? event.parameters->value("value", core::Json())
                                             : core::Json());
        }
        return out;
    }

    // Declared before the router and the page, which were given its address: members are destroyed
    // in reverse order, so this one goes last.
    QWidget screen;
    std::unique_ptr<core::AppRouter> router = std::make_unique<core::AppRouter>(&screen, &screen);
    std::unique_ptr<RoutingModePage> page;
};

TEST_F(RoutingModePageTest, RowsAreTheAvailableModesWithTheCurrentOneMarked) {
    startIncluded();
    RoutingModePage& dynamic = openPage();
    // The list comparison covers the order too: both global modes first, then the split ones.
    EXPECT_EQ(dynamic.shownModes(),
              (QStringList{"global_tun", "global_proxy", "split_proxy_domain_included",
                           "split_proxy_domain_excluded"}));
    EXPECT_EQ(dynamic.markedMode(), QStringLiteral("split_proxy_domain_included"));
    ASSERT_NE(dynamic.rulesPanel(), nullptr);
    EXPECT_NE(dynamic.rulesPanel()->editor(), nullptr);

    // Rules fixed by the server: no excluded row and no rules panel.
    useSplitDomain("fixed");
    RoutingModePage& fixed = openPage();
    EXPECT_EQ(fixed.shownModes(),
              (QStringList{"global_tun", "global_proxy", "split_proxy_domain_included"}));
    EXPECT_EQ(fixed.rulesPanel(), nullptr);
}

TEST_F(RoutingModePageTest, ChoosingGlobalFromIncludedLogsTheThreeChangesInOrder) {
    startIncluded();
    RoutingModePage& shown = openPage();
    // Taken once the page is open, so anything logged by the setup or by opening stays out of the
    // comparison.
    const std::size_t before = analyticsLog->events.size();
    shown.chooseMode(QStringLiteral("global_tun"));
    // Scope goes from split to global (1), the proxy preference from on to off (0), and the name
    // of the resulting mode follows last. Flags are logged as numbers, the mode as text.
    const std::vector<std::pair<QString, core::Json>> want{
        {"global_mode_change", 1}, {"proxy_mode_change", 0}, {"routing_mode_change", "global_tun"}};
    EXPECT_EQ(routingEvents(before), want);
    EXPECT_EQ(tunnelMethodName(*controller), QStringLiteral("global_tun"));
    EXPECT_EQ(shown.markedMode(), QStringLiteral("global_tun"));
    // The same page drops its panel when the scope turns global; it isn't reopened here.
    EXPECT_EQ(shown.rulesPanel(), nullptr);
    // This popup has to go before the next step, which expects that no popup is open.
    ASSERT_NO_FATAL_FAILURE(closePopup(false));

    // The marked row does nothing at all.
    const std::size_t marked = analyticsLog->events.size();
    shown.chooseMode(QStringLiteral("global_tun"));
    EXPECT_TRUE(routingEvents(marked).empty());
    EXPECT_EQ(popupCount(), 0);

    // A proxy that was not preferred logs no proxy change.
    const std::size_t back = analyticsLog->events.size();
    shown.chooseMode(QStringLiteral("global_proxy"));
    // Both modes are global, so no global_mode_change is logged; the proxy flag goes from 0 to 1
    // before the new name.
    const std::vector<std::pair<QString, core::Json>> proxy{
        {"proxy_mode_change", 1}, {"routing_mode_change", "global_proxy"}};
    EXPECT_EQ(routingEvents(back), proxy);
}

TEST_F(RoutingModePageTest, PopupAfterTheFirstThreeChangesOrUntilTicked) {
    RoutingModePage& shown = openPage();
    // The controller starts in global_tun, so beginning with global_proxy makes each of the five
    // choices a real change: proxy, tun, proxy, tun, proxy.
    const QStringList modes{"global_proxy", "global_tun"};
    for (int change = 0; change < 5; ++change) {
        SCOPED_TRACE(change);
        shown.chooseMode(modes[change % 2]);
        // Changes 0, 1 and 2 show a popup and bring the count to 3. Changes 3 and 4 find it at the
        // limit and show none.
        if (change < 3) {
            ASSERT_NO_FATAL_FAILURE(closePopup(false));
        } else {
            EXPECT_EQ(popupCount(), 0);
        }
    }
    // Still 3 after five changes: a change without a popup isn't counted.
    EXPECT_EQ(preferences->getPreferenceInt(QStringLiteral("routeModePopupCount")), 3);

    // The count is reset in the store and the page opened anew, so the second part doesn't depend
    // on what the first page kept.
    ASSERT_TRUE(runTask(preferences->setPreferenceInt(QStringLiteral("routeModePopupCount"), 0)));
    RoutingModePage& again = openPage();  // the last change left "global_proxy" in force
    again.chooseMode(QStringLiteral("global_tun"));
    // The tick is set on the first popup after the reset, so the silence after the next change
    // comes from the tick and not from reaching three.
    ASSERT_NO_FATAL_FAILURE(closePopup(true));
    again.chooseMode(QStringLiteral("global_proxy"));
    EXPECT_EQ(popupCount(), 0);

    ASSERT_TRUE(runTask(preferences->setPreferenceInt(QStringLiteral("routeModePopupCount"), 0)));
    // With a limit of 0 even a count of 0 is already at the limit, so the very first change shows
    // nothing.
    core::RemoteConfig::current().popupDisplayLimit = 0;
    openPage().chooseMode(QStringLiteral("global_tun"));
    EXPECT_EQ(popupCount(), 0);
}

TEST_F(RoutingModePageTest, FoldingTheModesKeepsThePanel) {
    startIncluded();
    RoutingModePage& shown = openPage();
    ASSERT_NE(shown.rulesPanel(), nullptr);
    shown.state()->toggleShowModes();
    // Folded rows are reported as an empty list, while the current mode and its panel stay as they
    // were.
    EXPECT_TRUE(shown.shownModes().isEmpty());
    ASSERT_NE(shown.rulesPanel(), nullptr);
    shown.state()->toggleShowModes();
    EXPECT_EQ(shown.shownModes().size(), 4);
}

// Folding and unfolding the modes rebuilds the page around the same rule editor: the text
// being typed stays, and so do the logos it is still waiting for.
TEST_F(RoutingModePageTest, FoldingKeepsWhatIsBeingTypedInTheRuleEditor) {
    startIncluded();
    const ShownEditor opened = openWithEditor();
    ASSERT_NE(opened.editor, nullptr);
    RoutingModePage& shown = *opened.page;
    DomainRulesEditor* editor = opened.editor;
    // The text is typed but not submitted, so it lives in the entry field alone and would be lost
    // if the editor were built again.
    QTest::keyClicks(editor->entry(), QStringLiteral("example.org"));
    // Round 0 folds, so the list becomes empty; round 1 unfolds, so it is filled again.
    for (int fold = 0; fold < 2; ++fold) {
        SCOPED_TRACE(fold);
        // Looked up again in each round, because the rebuild may have replaced the panel and an
        // older header pointer could be dangling.
        auto* header =
            shown.rulesPanel()->findChild<QPushButton*>(QStringLiteral("rulesPanelHeader"));
        ASSERT_NE(header, nullptr);
        QTest::mouseClick(header, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return shown.shownModes().isEmpty() == (fold == 0); }));
        ASSERT_NE(shown.rulesPanel(), nullptr);
        // Compares the pointer itself: an equal-looking new editor would not do.
        EXPECT_EQ(shown.rulesPanel()->editor(), editor);
        EXPECT_EQ(editor->entry()->text(), QStringLiteral("example.org"));
        // Qt hides a widget that moves to a new parent, so the editor has to be shown again,
        // possibly in a later pass of the event loop.
        EXPECT_TRUE(spinUntil([&] { return editor->isVisible(); }));
    }
}

// A mode change on its row and a fold on the panel's header, made as a person makes them,
// move the page around its one rule editor: what is being typed stays, and no popular-site
// logo is asked for again.
TEST_F(RoutingModePageTest, AModeChangeAndAFoldKeepTheEditorAndAskForNoLogoAgain) {
    testservice::TestServiceOptions serviceOptions;
    // The client below gets the same signing values, so that the service can match the signatures
    // of its requests.
    serviceOptions.signing = testservice::testSigningValues();
    testservice::TestService service(serviceOptions);
    ASSERT_TRUE(service.start());
    // A reply without a logo still ends the loading state, which the wait for zero loading icons
    // relies on.
    service.webLogos().fallback = testservice::WebLogoReply::OkWithoutLogo;
    // The service has its own certificate authority, which has to be known before the client opens
    // its first connection.
    service::addTrustedRootCertificates(
        QSslCertificate::fromPath(testservice::TestService::caCertificatePath()));
    auto client = std::make_unique<service::ApiClient>();
    // Has to happen before the move below, which leaves this pointer empty.
    client->setSigning(testservice::testSigningValues());
    core::services().registerInstance(std::move(client));
    const QString host = service.baseUrl().toString();
    // Points the shared host state at the local service. The last line of the test puts it back to
    // defaults, because the service is gone once the test ends.
    service::currentHostList() = {host};
    service::setChosenHost(host);
    service::setValidHost(true);
    service::serverApiVersion.set(QStringLiteral("3"));
    // Two sites with one alias each lead to exactly two logo requests. They are set before the
    // page opens, since the editor asks for the logos when it is built.
    core::RemoteConfig::current().popularSites =
        core::Json::array({core::Json{{"name", "Videos"}, {"aliasURL", {"videos.example"}}},
                           core::Json{{"name", "Maps"}, {"aliasURL", {"maps.example"}}}});

    startIncluded();
    const ShownEditor opened = openWithEditor();
    ASSERT_NE(opened.editor, nullptr);
    RoutingModePage& shown = *opened.page;
    DomainRulesEditor* editor = opened.editor;
    const auto loading = [&] {
        return editor->findChildren<QWidget*>(QStringLiteral("siteIconLoading")).size();
    };
    // Both requests are made and settled before anything moves. This gives a fixed baseline of 2,
    // so a rebuilt editor would show up as a higher number at the end.
    ASSERT_TRUE(spinUntil([&] { return service.webLogos().asked.size() == 2 && loading() == 0; }));
    QTest::keyClicks(editor->entry(), QStringLiteral("example.org"));

    const QString excluded = QStringLiteral("split_proxy_domain_excluded");
    auto* row = shown.findChild<QRadioButton*>(QStringLiteral("routingMode_") + excluded);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    // Checked without a wait: the choice takes effect within the click.
    ASSERT_EQ(tunnelMethodName(*controller), excluded);
    ASSERT_NO_FATAL_FAILURE(closePopup(false));
    EXPECT_EQ(shown.markedMode(), excluded);
    // Uses the pointer found before the click, so the rows have to outlive a mode change.
    EXPECT_TRUE(row->isChecked());
    ASSERT_NE(shown.rulesPanel(), nullptr);
    EXPECT_EQ(shown.rulesPanel()->editor(), editor);
    // The editor object is kept but must follow the new mode, or its rules would be edited under
    // the old one.
    EXPECT_EQ(editor->mode(), excluded);
    EXPECT_EQ(shown.rulesPanel()->findChild<QLabel*>(QStringLiteral("rulesPanelMode"))->text(),
              core::Translator::instance().translate(excluded + QStringLiteral("_mode")));

    auto* header = shown.rulesPanel()->findChild<QPushButton*>(QStringLiteral("rulesPanelHeader"));
    ASSERT_NE(header, nullptr);
    QTest::mouseClick(header, Qt::LeftButton);
    EXPECT_TRUE(shown.shownModes().isEmpty());
    // Gives queued work a pass, so that a second editor, a second panel or a late logo request
    // would show in the counts below.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.findChildren<DomainRulesEditor*>().size(), 1);
    EXPECT_EQ(shown.findChildren<RoutingRulesPanel*>().size(), 1);
    EXPECT_EQ(editor->entry()->text(), QStringLiteral("example.org"));
    EXPECT_EQ(service.webLogos().asked.size(), 2);
    service::hostState() = service::HostState{};
}

TEST_F(RoutingModePageTest, ScreenshotsOfTheModesAndTheRules) {
    // The directory and its images are removed when the test ends; only their creation and size
    // are checked.
    QTemporaryDir shots;
    ASSERT_TRUE(shots.isValid());
    startIncluded();
    for (const char* state : {"modes", "folded"}) {
        RoutingModePage& shown = openPage();
        if (QLatin1String(state) == QLatin1String("folded")) shown.state()->toggleShowModes();
        shown.resize(420, 720);
        shown.show();
        const QString file = shots.filePath(QStringLiteral("routing_%1.png").arg(state));
        EXPECT_TRUE(shown.grab().toImage().save(file, "PNG"));
        // The image is read back from disk, which proves that it was written whole. The size in
        // pixels equals the widget size at a device pixel ratio of 1.
        EXPECT_EQ(QImage(file).size(), QSize(420, 720));
    }
}

}  // namespace
}  // namespace kestro::connection::testing
