/*
 * Checks how split routing rules are typed, described, stored and removed, first through free
 * functions, then through the editor widget and last through the panel around it. The editors work
 * on one shared store, splitRouteRules(), which keeps a list for each mode, and call back after a
 * change so that saves can be counted. The tests read rule names from that store and not from the
 * widgets. Popular sites come from the remote configuration and are offered in a mode until its
 * list has a rule of exactly that name.
 */
#include "app/connection/pages/domain_rules_editor.h"

#include "app/connection/pages/routing_rules_panel.h"
#include "app/connection/routing_modes.h"
#include "app/connection/rule_set_edits.h"
#include "app/connection/split_rules.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/ui_kit/snack_bar.h"
#include "tests/app/connection/vpn_fixture.h"
#include "tests/app/core/config/fake_config_ports.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace kestro::connection::testing {
namespace {

// The mode names double as the keys of their lists in the store.
const QString kEditorIncluded = QStringLiteral("split_proxy_domain_included");
const QString kEditorExcluded = QStringLiteral("split_proxy_domain_excluded");

TEST(RuleSetEdits, TypedNamesAndTheRowTexts) {
    EXPECT_EQ(typedRuleName(QStringLiteral("https://www.example.org/a/page?q=1")),
              QStringLiteral("www.example.org"));
    EXPECT_EQ(typedRuleName(QStringLiteral("  example.org \t")), QStringLiteral("example.org"));
    EXPECT_EQ(typedRuleName(QStringLiteral("10.0.0.0/8")), QStringLiteral("10.0.0.0/8"));
    EXPECT_EQ(typedRuleName(QStringLiteral("   ")), QString());

    // There is no fixture here, so the test enters a context of its own before it takes the
    // translator.
    core::ExecutionContext context(QStringLiteral("rule-set-edits"));
    core::ExecutionContext::Scope scope(context);
    const core::Translator& translator = core::Translator::instance();
    // The operator passed along does not show: the line of a CIDR rule is its label alone.
    const SplitRule cidr = typedRule(QStringLiteral("10.0.0.0/8"), QStringLiteral("contains"));
    EXPECT_EQ(ruleKindLine(cidr, translator),
              translator.translate(QStringLiteral("cidr_rule_label")));
    // For a name the line is built from two texts, the word for the operator and the operator
    // itself, joined by a colon.
    const SplitRule site = typedRule(QStringLiteral("example.org"), QStringLiteral("endswith"));
    EXPECT_EQ(ruleKindLine(site, translator),
              translator.translate(QStringLiteral("regex_operator")) + QStringLiteral(": ") +
                  translator.translate(QStringLiteral("regex_operator_endswith")));
    EXPECT_EQ(ruleDescription(site, translator), QStringLiteral("example.org"));
    // The name "default" marks the built-in rules: they get a translated title and no kind line.
    const SplitRule builtIn{{"name", "default"}};
    EXPECT_EQ(ruleTitle(builtIn, translator),
              translator.translate(QStringLiteral("split_routing_rules_label")));
    EXPECT_TRUE(ruleKindLine(builtIn, translator).isEmpty());
    // Text entries kept from older stored sets read as rules of their own name.
    EXPECT_EQ(ruleName(core::Json("plain.example")), QStringLiteral("plain.example"));
    EXPECT_TRUE(ruleSetHasName(core::Json::array({"plain.example"}),
                               QStringLiteral("PLAIN.example"), Qt::CaseInsensitive));
}

TEST(RuleSetEdits, LogoDataIsTheBase64AfterTheLastComma) {
    // The picture is encoded in memory, so the exact bytes to expect are known without a file.
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    const QString base64 = QString::fromLatin1(png.toBase64());
    EXPECT_EQ(logoImageData(QStringLiteral("data:image/png;base64,") + base64), png);
    // Without a comma the whole text is taken as the data.
    EXPECT_EQ(logoImageData(base64), png);
    // Text that is not valid base64 gives an empty result, not the part that could be decoded.
    EXPECT_TRUE(logoImageData(QStringLiteral("data:x,@@not base64@@")).isEmpty());
    // An undecodable logo falls back to the glyph instead of failing.
    std::unique_ptr<QWidget> icon(DomainRulesEditor::siteIcon(QStringLiteral("a,@@"), false));
    EXPECT_EQ(icon->objectName(), QStringLiteral("siteIcon"));
    EXPECT_EQ(icon->size(), QSize(32, 32));
}

class DomainRulesEditorTest : public VpnTest {
protected:
    void SetUp() override {
        VpnTest::SetUp();
        core::setConfigPorts(std::make_shared<core::testing::FakeConfigPorts>());
        ASSERT_TRUE(runTask(core::Translator::instance().builtInTextsLoaded()));
        // "Videos" has a logo text and "Maps" a description; the description is later looked for
        // in the rule made from the site.
        core::RemoteConfig::current().popularSites = core::Json::array(
            {core::Json{{"name", "Videos"}, {"aliasURL", {"videos.example"}}, {"logo", "x"}},
             core::Json{{"name", "Maps"}, {"aliasURL", {"maps.example"}}, {"desc", "Map tiles"}}});
        // The store is shared by all editors, so both modes start from an empty list here and
        // rules from an earlier test cannot upset the counts.
        splitRouteRules() = core::Json{{core::toStd(kEditorIncluded), core::Json::array()},
                                       {core::toStd(kEditorExcluded), core::Json::array()}};
    }

    // The editors are held by pointer, so a reference returned earlier stays good when the vector
    // grows for a second editor. All of them add to the same `saves`.
    DomainRulesEditor& makeEditor(const QString& mode = kEditorIncluded) {
        editors.push_back(std::make_unique<DomainRulesEditor>(mode, [this] { ++saves; }));
        return *editors.back();
    }
    // Calls the add step directly, without the button, so the editor need not be shown.
    void type(DomainRulesEditor& editor, const QString& text) {
        editor.entry()->setText(text);
        editor.addTypedRule();
    }
    // Rule names as stored for the mode, in list order, newest first.
    [[nodiscard]] QStringList names(const QString& mode) const {
        QStringList out;
        for (const auto& rule : ruleSetOf(splitRouteRules(), mode)) out << ruleName(rule);
        return out;
    }

    std::vector<std::unique_ptr<DomainRulesEditor>> editors;
    int saves = 0;
};

TEST_F(DomainRulesEditorTest, TypedRulesAreAddedNewestFirstAndBadEntriesStay) {
    DomainRulesEditor& editor = makeEditor();
    editor.setSelectedKind(QStringLiteral("wildcard"));
    type(editor, QStringLiteral("https://www.example.org/a/page"));
    type(editor, QStringLiteral("  example.org  "));
    type(editor, QStringLiteral("10.0.0.0/8"));
    EXPECT_EQ(names(kEditorIncluded),
              (QStringList{"10.0.0.0/8", "example.org", "www.example.org"}));
    const core::Json first = ruleSetOf(splitRouteRules(), kEditorIncluded).back();
    // The stored rule equals one built by hand, which shows that the kind chosen before typing
    // went into it.
    EXPECT_EQ(first, typedRule(QStringLiteral("www.example.org"), QStringLiteral("wildcard")));
    EXPECT_EQ(saves, 3);
    EXPECT_TRUE(editor.entry()->text().isEmpty());
    EXPECT_TRUE(editor.loadingRuleNames().isEmpty());  // no logo service: nothing pending

    // Three blanks trim down to nothing and count as empty. "EXAMPLE.org" clashes with the stored
    // example.org because duplicates are found in any case.
    struct Case {
        const char* text;
        const char* error;
    };
    for (const Case& c :
         {Case{"   ", "required_field_empty"}, Case{"EXAMPLE.org", "duplicate_entry_msg"}}) {
        SCOPED_TRACE(c.text);
        type(editor, QString::fromLatin1(c.text));
        EXPECT_TRUE(editor.errorVisible());
        EXPECT_EQ(editor.errorKey(), QString::fromLatin1(c.error));
        // Refused text stays in the entry so it can be corrected, where an accepted rule empties
        // it.
        EXPECT_EQ(editor.entry()->text(), QString::fromLatin1(c.text));
    }
    // A refused entry changes neither the store nor the number of saves.
    EXPECT_EQ(saves, 3);
    EXPECT_EQ(names(kEditorIncluded).size(), 3);
    // The error goes by itself.
    ASSERT_TRUE(spinUntil([&] { return !editor.errorVisible(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(editor.errorKey().isEmpty());
}

TEST_F(DomainRulesEditorTest, PopularSitesHideOnceAddedAndRemovalTouchesOneModeOnly) {
    DomainRulesEditor& included = makeEditor();
    EXPECT_EQ(included.shownPopularSites(), (QStringList{"Videos", "Maps"}));
    included.addPopularSite(QStringLiteral("Maps"));
    included.addPopularSite(QStringLiteral("maps"));  // already there, whatever the case
    EXPECT_EQ(names(kEditorIncluded), QStringList{"Maps"});
    EXPECT_EQ(included.shownPopularSites(), QStringList{"Videos"});
    // The rule takes over the site's description along with its name.
    EXPECT_EQ(ruleSetOf(splitRouteRules(), kEditorIncluded).front().value("desc", ""), "Map tiles");

    // The same site goes into the other mode and out again. The rule in the first mode has to
    // survive, and each editor offers the sites missing from its own list.
    DomainRulesEditor& excluded = makeEditor(kEditorExcluded);
    excluded.addPopularSite(QStringLiteral("Maps"));
    excluded.removeRule(0);
    excluded.removeRule(5);  // out of range: nothing
    EXPECT_TRUE(names(kEditorExcluded).isEmpty());
    EXPECT_EQ(names(kEditorIncluded), QStringList{"Maps"});
    EXPECT_EQ(excluded.shownPopularSites(), (QStringList{"Videos", "Maps"}));

    included.removeRule(0);
    EXPECT_EQ(included.shownPopularSites(), (QStringList{"Videos", "Maps"}));
    // The stored sets keep an empty list for each mode.
    saveSplitRouteRules();
    // Saving finishes some time after the call, so the stored text is polled. The emptied mode
    // must still be written as an empty list rather than left out.
    ASSERT_TRUE(spinUntil([&] {
        const auto stored = preferences->getPreferenceString(QStringLiteral("splitRouteRules"));
        return stored && stored->contains(QStringLiteral("\"split_proxy_domain_included\":[]"));
    }));
}

// A typed rule that differs from a popular site only in case leaves the site offered (it is
// hidden on the exact name); tapping its add button says why nothing is added.
TEST_F(DomainRulesEditorTest, AddingAPopularSiteTypedInAnotherCaseShowsTheDuplicateError) {
    DomainRulesEditor& editor = makeEditor();
    // The mouse clicks below need a laid-out, visible window, unlike the tests that call the
    // editor's methods.
    editor.resize(400, 600);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QTest::keyClicks(editor.entry(), QStringLiteral("videos"));
    QTest::mouseClick(editor.findChild<QPushButton*>(QStringLiteral("addRule")), Qt::LeftButton);
    ASSERT_EQ(names(kEditorIncluded), QStringList{"videos"});
    ASSERT_EQ(editor.shownPopularSites(), (QStringList{"Videos", "Maps"}));
    QPushButton* add = nullptr;
    // Looks again on each round until a visible "Videos" row exists, and takes the button from
    // inside that row, since the buttons of all rows share one name.
    ASSERT_TRUE(spinUntil([&] {
        for (auto* row : editor.findChildren<QPushButton*>(QStringLiteral("popularSiteRow"))) {
            if (row->isVisible() && row->accessibleName() == QLatin1String("Videos"))
                add = row->findChild<QPushButton*>(QStringLiteral("addPopularSite"));
        }
        return add != nullptr;
    }));
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_TRUE(editor.errorVisible());
    EXPECT_EQ(editor.errorKey(), QStringLiteral("duplicate_entry_msg"));
    EXPECT_EQ(names(kEditorIncluded), QStringList{"videos"});
    // The one save belongs to the typed rule; the refused site adds none.
    EXPECT_EQ(saves, 1);
}

TEST_F(DomainRulesEditorTest, SavesWhileConnectedShowOneNoticeAtATime) {
    core::RemoteConfig::current().routingModes = core::Json{{"split_domain", "dynamic"}};
    applySplitConfig(controller.get());
    QWidget window;
    // The window is the parent of the panel and deletes it. It is a local, so the panel is gone
    // before the fixture's controller.
    auto* panel = new RoutingRulesPanel(
        kEditorIncluded, true, [] {}, controller.get(), &window);
    ASSERT_NE(panel->editor(), nullptr);
    // Counts the bars anywhere below the window.
    const auto notices = [&] { return window.findChildren<ui_kit::SnackBar*>().size(); };
    panel->saveSplitRouteRules();
    EXPECT_EQ(notices(), 0);  // not connected: saved quietly

    controller->connected = true;
    // Three saves in a row give one notice: while it shows, later saves add no other.
    for (int i = 0; i < 3; ++i) panel->saveSplitRouteRules();
    EXPECT_EQ(notices(), 1);
    EXPECT_TRUE(panel->noticeShowing());
    ASSERT_TRUE(spinUntil([&] { return !panel->noticeShowing(); }, std::chrono::seconds(5)));
    // Once the notice has gone the next save shows a new one. The count is 1 and not 2, so the old
    // bar was removed as well.
    panel->saveSplitRouteRules();
    EXPECT_EQ(notices(), 1);
}

}  // namespace
}  // namespace kestro::connection::testing
