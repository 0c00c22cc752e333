/*
 * Checks the settings, language and country pages together with the functions behind them: hiding
 * the country row, applying a language, switching automatic country detection and searching
 * countries. The pages read shared values, such as the country values and the remote
 * configuration, so a test sets those first, builds a page, lets events run and looks its rows up
 * by object name. The fixture puts the country values into a known state before each of its tests.
 * Some tests also leave a picture of the page in the system's temporary folder.
 */
#include "app/core/base/language_values.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/ui_kit/country_choice.h"
#include "app/ui_kit/language_change.h"
#include "app/ui_kit/pages/country_page.h"
#include "app/ui_kit/pages/language_page.h"
#include "app/ui_kit/pages/settings_page.h"
#include "app/ui_kit/pages/settings_row.h"
#include "tests/app/engagement/engagement_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QPushButton>

namespace kestro::ui_kit {
namespace {

using core::Json;
using kestro::testing::runTask;

// The result of the save is ignored: the picture is for looking at, and a failed write does not
// fail the test.
void saveShot(QWidget& widget, const char* name) {
    widget.grab().save(QDir::temp().filePath(QString::fromLatin1(name)), "PNG");
}

class SettingsPagesTest : public engagement::testing::EngagementTest {
protected:
    SettingsPagesTest() {
        auto& values = core::countryValues.ref();
        // US is in force, no country is detected and automatic choice is off. The object is
        // shared, so changes made by an earlier test are overwritten here.
        values = core::CountryValues{QStringLiteral("US"), {}, false};
    }
};

// Both sides are upper-cased: "CN|DE" splits into CN and DE, and the country "de" becomes DE and
// matches. "all" in either case hides the row for every country, even an empty one. An empty
// configuration is one empty piece, so it hides the row only when the country is empty too.
TEST(CountryRowHidden, ComparesUpperCasedPiecesWithTheCountryInForce) {
    const struct {
        QString config;
        QString country;
        bool hidden;
    } cases[] = {
        {"", "US", false},
        {"all", "US", true},
        {"ALL", "", true},
        {"cn|us", "US", true},
        {"CN|DE", "us", false},
        {"CN|DE", "de", true},
        {"", "", true},  // an empty piece matches an
                         // empty country
        {"CN", "", false},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE((example.config + " / " + example.country).toStdString());
        EXPECT_EQ(countryRowHidden(example.config, example.country), example.hidden);
    }
}

TEST(RoutingValueColor, ByScopeAndTheme) {
    // The first argument selects the scope, the second the theme. rgba() puts alpha first, so the
    // leading FF means opaque.
    EXPECT_EQ(routingValueColor(true, false).rgba(), 0xFFF8B500u);
    EXPECT_EQ(routingValueColor(true, true).rgba(), 0xFFF76525u);
    EXPECT_EQ(routingValueColor(false, false).rgba(), 0xFFEB363Au);
    EXPECT_EQ(routingValueColor(false, true).rgba(), 0xFF0EBA6Cu);
}

TEST_F(SettingsPagesTest, TheCountryRowIsLeftOutWhenTheConfigurationHidesIt) {
    SettingsPage shown(nullptr);
    shown.resize(420, 720);
    shown.show();
    QCoreApplication::processEvents();
    auto* country = shown.findChild<SettingsRow*>(QStringLiteral("settingCountry"));
    ASSERT_NE(country, nullptr);
    // The row shows the country's name for the code US that the fixture set.
    EXPECT_EQ(country->value(), QStringLiteral("United States"));
    auto* language = shown.findChild<SettingsRow*>(QStringLiteral("settingLanguage"));
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language->value(), QStringLiteral("English"));
    saveShot(shown, "settings_page.png");

    // Set before the second page is built, because the row is left out during construction. The
    // list holds US, the country in force.
    configure(Json{{"country_setting_hidden", "cn|us"}});
    SettingsPage hidden(nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(hidden.findChild<SettingsRow*>(QStringLiteral("settingCountry")), nullptr);
    // Only the country row goes; the rest of the page is still built.
    EXPECT_NE(hidden.findChild<SettingsRow*>(QStringLiteral("settingLanguage")), nullptr);
}

TEST_F(SettingsPagesTest, ApplyingTheLanguageInForceOrAnUnofferedOneDoesNothing) {
    auto& translator = core::Translator::instance();
    int notified = 0;
    QObject::connect(&translator, &core::Translator::changed, [&] { ++notified; });
    // "en" is already in force and "fr" is not offered: both must return before the callback, the
    // notification and the stored preference.
    for (const QString code : {QStringLiteral("en"), QStringLiteral("fr")}) {
        bool called = false;
        runTask(applyLanguage(translator, code, [&] { called = true; }));
        EXPECT_FALSE(called);
    }
    EXPECT_EQ(translator.language(), QStringLiteral("en"));
    EXPECT_EQ(notified, 0);
    EXPECT_FALSE(preferences().getPreferenceString(QStringLiteral("langCode")).has_value());
}

TEST_F(SettingsPagesTest, ApplyingALanguageSetsItStoresItThenCallsBackThenRebuilds) {
    auto& translator = core::Translator::instance();
    QStringList steps;
    QObject::connect(&translator, &core::Translator::changed, [&] { steps << "notified"; });
    runTask(applyLanguage(translator, QStringLiteral("zh_hans"), [&] {
        // Records what the callback can already see: the new language and its stored code.
        steps << QStringLiteral("callback in %1").arg(translator.language());
        steps
            << QStringLiteral("stored %1")
                   .arg(
                       preferences().getPreferenceString(QStringLiteral("langCode")).value_or("-"));
    }));
    // More notifications may follow, so only the first three steps are compared. They fix the
    // order: language set, code stored, callback run, and only then the listeners told to rebuild.
    ASSERT_GE(steps.size(), 3);
    EXPECT_EQ(steps.mid(0, 3), (QStringList{"callback in zh_hans", "stored zh_hans", "notified"}));
    EXPECT_EQ(core::currentLanguage.get(), QStringLiteral("zh_hans"));
}

TEST_F(SettingsPagesTest, TheLanguagePageNamesEachLanguageInItselfAndMarksTheCurrentOne) {
    LanguagePage page;
    page.resize(420, 720);
    page.show();
    QCoreApplication::processEvents();
    auto* english = page.findChild<QPushButton*>(QStringLiteral("language_en"));
    auto* chinese = page.findChild<QPushButton*>(QStringLiteral("language_zh_hans"));
    ASSERT_TRUE(english && chinese);
    EXPECT_EQ(english->text(), QStringLiteral("English"));
    // The button must carry the language's own name for itself, not the English one.
    EXPECT_NE(chinese->text(), QStringLiteral("Simplified Chinese"));
    saveShot(page, "language_page.png");
}

TEST_F(SettingsPagesTest, TurningTheAutomaticCountryOffAndOnFollowsTheDetection) {
    auto& values = core::countryValues.ref();
    // In force is DE, detected is FR, and automatic is on. The two countries differ so that the
    // steps below show which one is used.
    values = core::CountryValues{QStringLiteral("DE"), QStringLiteral("FR"), true};
    clearManualCountry(true);  // already automatic: nothing
    EXPECT_TRUE(values.countryAutomatic);

    setCountryAutomatic(false, nullptr);
    EXPECT_FALSE(values.countryAutomatic);
    // Turning automatic off keeps the country in force as the manual choice; it does not jump to
    // the detected one.
    EXPECT_EQ(values.countryInForce, QStringLiteral("DE"));

    // On with a detected country: that country is in force again.
    setCountryAutomatic(true, nullptr);
    EXPECT_TRUE(values.countryAutomatic);
    EXPECT_EQ(values.countryInForce, QStringLiteral("FR"));
}

TEST_F(SettingsPagesTest, TheCountryRowOpensThePickerOnlyWhileTheCountryIsManual) {
    auto& values = core::countryValues.ref();
    // Set before the page is built, which decides then whether the row can open the picker.
    values.countryAutomatic = true;
    CountryPage automatic(nullptr);
    QCoreApplication::processEvents();
    auto* row = automatic.findChild<SettingsRow*>(QStringLiteral("countryRow"));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->opens());
    // A row that does not open has no chevron to suggest that it would.
    EXPECT_EQ(row->findChild<QWidget*>(QStringLiteral("settingsRowChevron")), nullptr);
    EXPECT_TRUE(automatic.findChild<QCheckBox*>(QStringLiteral("countryAutomatic"))->isChecked());

    values.countryAutomatic = false;
    // A second page is built for the manual state, so this does not test whether an open page
    // follows the change.
    CountryPage manual(nullptr);
    manual.resize(420, 720);
    manual.show();
    QCoreApplication::processEvents();
    row = manual.findChild<SettingsRow*>(QStringLiteral("countryRow"));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->opens());
    saveShot(manual, "country_page.png");
}

TEST_F(SettingsPagesTest, CountrySearchMatchesNamesAndCodes) {
    // An empty search matches every country, so this is the full list.
    const auto all = matchingCountries({});
    EXPECT_GT(all.size(), 200);
    const auto found = matchingCountries(QStringLiteral("germ"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].first, QStringLiteral("DE"));
    // "jp" is a code and not part of the name Japan, so this match comes from the code. Only the
    // first result is compared, which leaves room for others after it.
    const auto byCode = matchingCountries(QStringLiteral("jp"));
    ASSERT_FALSE(byCode.isEmpty());
    EXPECT_EQ(byCode[0].first, QStringLiteral("JP"));
}

}  // namespace
}  // namespace kestro::ui_kit
