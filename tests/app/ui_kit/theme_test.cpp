/*
 * Checks how a brand key selects a theme and how that theme becomes button colours, text and input
 * styles, an application-wide look and the fonts it is drawn with. Most cases pass a theme from
 * selectTheme() straight to a style function and need no widgets. The KitTest cases switch the
 * shared current theme with useBrand() and read it back through currentTheme(). The font cases add
 * fonts to the process-wide QFontDatabase, so they load what they depend on before they ask what
 * can be drawn.
 */
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/bundled_font.h"
#include "app/ui_kit/material_icons.h"
#include "kit_fixture.h"

#include <QApplication>
#include <QCoroTask>
#include <QFontDatabase>
#include <QFontInfo>
#include <QListWidget>
#include <QResource>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kestro::ui_kit {
namespace {

using testing::KitTest;

TEST(SelectTheme, LightOnlyForTheLightBrandOrNoBrand) {
    struct Case {
        std::optional<QString> brandKey;
        ThemeKind kind;
        const char* folder;
    };
    // The match is exact and case-sensitive: "brix" gives the light theme, while "Brix" is treated
    // as another brand and gives the dark one. Having no key at all counts as "brix".
    const Case cases[] = {
        {std::nullopt, ThemeKind::Light, "brix"},
        {QStringLiteral("brix"), ThemeKind::Light, "brix"},
        {QStringLiteral(""), ThemeKind::Dark, "quorvane"},
        {QStringLiteral("quorvane"), ThemeKind::Dark, "quorvane"},
        {QStringLiteral("Brix"), ThemeKind::Dark, "quorvane"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.brandKey.value_or(QStringLiteral("<none>")).toStdString());
        const auto theme = selectTheme(c.brandKey);
        EXPECT_EQ(theme->kind(), c.kind);
        EXPECT_EQ(theme->assetFolder(), QLatin1String(c.folder));
    }
}

TEST_F(KitTest, CreateBrandStyleReplacesTheCurrentLook) {
    EXPECT_FALSE(currentTheme().isDark());
    useBrand(QStringLiteral("quorvane"));
    EXPECT_TRUE(currentTheme().isDark());
    // The constants are 0xAARRGGBB. fromRgba() keeps the alpha byte, which the QColor(QRgb)
    // constructor would ignore.
    EXPECT_EQ(themeAccentColor(currentTheme()), QColor::fromRgba(0xFF0EBA6C));
    EXPECT_EQ(currentTheme().pageBackgroundImage(),
              QStringLiteral("assets/images/themes/quorvane/background.jpg"));
    // Switching back shows that nothing of the dark look stays behind, neither its accent nor its
    // background image.
    useBrand(QStringLiteral("brix"));
    EXPECT_EQ(themeAccentColor(currentTheme()), QColor::fromRgba(0xFFF8B500));
    EXPECT_FALSE(currentTheme().pageBackgroundImage());
}

// Lists and trees paint no box of their own: their rows stand on the page's colour, in the
// list-tile colour of the look, in both looks.
TEST_F(KitTest, ItemViewsShowThePageBehindTheirRows) {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The cast gives null when the tests run under a plain QCoreApplication, which has no palette
    // or style sheet to set.
    ASSERT_NE(application, nullptr);
    for (const char* brand : {"brix", "quorvane"}) {
        SCOPED_TRACE(brand);
        useBrand(QString::fromLatin1(brand));
        // useBrand() comes first, so that the look applied to the application is that of the brand
        // under test.
        applyAppTheme(*application);
        QWidget page;
        page.setObjectName(QStringLiteral("page"));
        page.setAttribute(Qt::WA_StyledBackground);
        // The selector matches this one widget by its object name. A bare `background` rule would
        // cascade to the tree and the list and cover up a box they paint themselves.
        page.setStyleSheet(QStringLiteral("#page { background: %1; }")
                               .arg(cssColor(currentTheme().surfaceColor())));
        page.resize(300, 300);
        auto* column = new QVBoxLayout(&page);
        auto* tree = new QTreeWidget;
        tree->setHeaderHidden(true);
        new QTreeWidgetItem(tree, {QStringLiteral("Japan")});
        auto* list = new QListWidget;
        list->addItem(QStringLiteral("Canada"));
        // The layout gives both views to `page`, a local of the loop body, so they are destroyed
        // with it before the next brand is tried.
        column->addWidget(tree);
        column->addWidget(list);
        page.show();
        // Runs the pending show and layout events, so that the row positions read below agree with
        // the picture.
        QCoreApplication::processEvents();
        const QImage picture = page.grab().toImage();
        for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(tree),
                                        static_cast<QAbstractItemView*>(list)}) {
            // Below the last row, where a box of the view's own would show.
            const QRect row = view->visualRect(view->model()->index(0, 0));
            // The sample is taken 4 pixels above the viewport's lower edge. With the row ending
            // more than 8 pixels above that edge, the sample falls on empty space and not on the
            // row.
            ASSERT_LT(row.bottom() + 8, view->viewport()->height());
            // Viewport coordinates are mapped to the page because the picture covers the whole
            // page. Using them as pixel positions holds at a device pixel ratio of 1.
            const QPoint beside = view->viewport()->mapTo(
                &page, QPoint(view->viewport()->width() / 2, view->viewport()->height() - 4));
            EXPECT_EQ(picture.pixelColor(beside).rgb(), currentTheme().surfaceColor().rgb());
            EXPECT_EQ(view->palette().color(QPalette::Text), currentTheme().listTileTextColor());
        }
    }
    // The style sheet and the palette belong to the application and would outlive this test, so
    // both are put back to their defaults.
    application->setStyleSheet(QString());
    application->setPalette(QPalette());
}

TEST(ButtonColors, FocusWinsThenDisabledThenTheKindsOutline) {
    const auto light = selectTheme(QStringLiteral("brix"));
    const auto dark = selectTheme(QStringLiteral("quorvane"));
    struct Case {
        const char* name;
        ButtonStyle style;
        ButtonStates states;
        QRgb background;
        QRgb foreground;
        // Colours are 0xAARRGGBB, so an outline of 0x00000000 is fully transparent although its
        // width is still 1.0.
        QRgb outline;
        double width;
    };
    // Focus turns the background white and the text black and draws a 1.7 outline in the theme's
    // accent, even when the button is disabled too. Disabled alone changes no more than the
    // outline, and not for every kind: the light full-width button keeps its 0xFFF8B500 background
    // and gains a 0xFF9E9E9E outline, while the dark warning button looks the same as when idle.
    const Case cases[] = {
        {"light idle", fullWidthButtonStyle(*light), {}, 0xFFF8B500, 0xFF000000, 0x00000000, 1.0},
        {"dark idle", fullWidthButtonStyle(*dark), {}, 0xFF0EBA6C, 0xFFFFFFFF, 0xFF0EBA6C, 1.0},
        {"light disabled",
         fullWidthButtonStyle(*light),
         {.disabled = true},
         0xFFF8B500,
         0xFF000000,
         0xFF9E9E9E,
         1.0},
        {"focused and disabled",
         fullWidthButtonStyle(*dark),
         {.focused = true, .disabled = true},
         0xFFFFFFFF,
         0xFF000000,
         0xFF0EBA6C,
         1.7},
        {"light warning idle",
         warningButtonStyle(*light),
         {},
         0xFFEB363A,
         0xFF000000,
         0x00000000,
         1.0},
        {"dark warning idle",
         warningButtonStyle(*dark),
         {},
         0xFFF76525,
         0xFFFFFFFF,
         0x00000000,
         1.0},
        {"dark warning disabled",
         warningButtonStyle(*dark),
         {.disabled = true},
         0xFFF76525,
         0xFFFFFFFF,
         0x00000000,
         1.0},
        {"light warning focused",
         warningButtonStyle(*light),
         {.focused = true},
         0xFFFFFFFF,
         0xFF000000,
         0xFFF8B500,
         1.7},
        {"dark panel idle", panelButtonStyle(*dark), {}, 0xFF1F3044, 0xFFFFFFFF, 0xFF0EBA6C, 1.0},
        {"light compact idle",
         compactButtonStyle(*light),
         {},
         0xFFFFFFFF,
         0xFF000000,
         0x00000000,
         1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ButtonColors colors = resolveButtonColors(c.style, c.states);
        EXPECT_EQ(colors.background.rgba(), c.background);
        EXPECT_EQ(colors.foreground.rgba(), c.foreground);
        EXPECT_EQ(colors.outline.rgba(), c.outline);
        EXPECT_DOUBLE_EQ(colors.outlineWidth, c.width);
    }
}

TEST(ButtonStyles, SizesShapesAndSpacingByKind) {
    const auto light = selectTheme(QStringLiteral("brix"));
    const auto dark = selectTheme(QStringLiteral("quorvane"));
    EXPECT_EQ(fullWidthButtonStyle(*light).minimumWidth, ButtonStyle::kFullWidth);
    EXPECT_EQ(fullWidthButtonStyle(*light).shape, ButtonShape::RoundedRectangle);
    EXPECT_EQ(fullWidthButtonStyle(*dark).shape, ButtonShape::Stadium);
    EXPECT_EQ(panelButtonStyle(*light).minimumHeight, 50);
    EXPECT_EQ(compactButtonStyle(*light).minimumHeight, 42);
    EXPECT_EQ(compactButtonStyle(*light).padding, QMargins(5, 5, 5, 5));
    // QMargins takes left, top, right, bottom, so the dark button is wider at the sides by 5 on
    // each and equal in height padding.
    EXPECT_EQ(compactButtonStyle(*dark).padding, QMargins(10, 5, 10, 5));
    // Focus is written after disabled, so that it wins in the style sheet too.
    const QString sheet = buttonStyleSheet(fullWidthButtonStyle(*light), 50);
    // Qt takes the later of two style sheet rules of equal specificity, so the position in the
    // text decides how a button that is both disabled and focused looks.
    EXPECT_LT(sheet.indexOf(QStringLiteral(":disabled")), sheet.indexOf(QStringLiteral(":focus")));
}

TEST(TextStyles, HeadingAndInputDecoration) {
    const auto light = selectTheme(std::nullopt);
    // A key that names no known brand selects the dark theme, just as no key selects the light
    // one.
    const auto dark = selectTheme(QStringLiteral("x"));
    const TextStyle heading = headingTextStyle(*dark);
    EXPECT_EQ(heading.pixelSize, 18);
    EXPECT_EQ(heading.weight, QFont::Bold);
    EXPECT_EQ(heading.color, dark->accentColor());
    EXPECT_EQ(themedInputDecoration(*light, QStringLiteral("hint")).fill.rgba(), 0xFFFFFFFFu);
    // The fourth argument changes the fill from white to grey. The error colour below depends on
    // the theme: a deep red on light, a pale one on dark.
    EXPECT_EQ(themedInputDecoration(*light, {}, {}, true).fill.rgba(), 0xFFE0E0E0u);
    EXPECT_EQ(themedInputDecoration(*light, {}, QStringLiteral("bad")).errorColor.rgba(),
              0xFFC62828u);
    EXPECT_EQ(themedInputDecoration(*dark, {}, QStringLiteral("bad")).errorColor.rgba(),
              0xFFEF9A9Au);
}

TEST(AppFonts, CenturyGothicFallsBackToTheBundledAdventor) {
    loadAppFonts();
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("TeX Gyre Adventor")));
    // QFontInfo describes the font that was really matched, not the one asked for. That is Century
    // Gothic on a machine that has it and the bundled family elsewhere, so both names are
    // accepted.
    const QFontInfo info(appFont(14));
    const bool matched = info.family() == QStringLiteral("Century Gothic") ||
                         info.family() == QStringLiteral("TeX Gyre Adventor");
    EXPECT_TRUE(matched) << info.family().toStdString();
    const AppStyle style = buildAppTheme(*selectTheme(std::nullopt));
    EXPECT_EQ(style.palette.color(QPalette::Highlight), QColor::fromRgba(0xFFF8B500));
    EXPECT_TRUE(style.styleSheet.contains(QStringLiteral("Century Gothic")));
}

TEST(AppFonts, AFamilyIsTakenFromTheBundleOnlyWhenItCannotBeDrawnInEveryStyleAsked) {
    // Whether a family can be drawn depends on the fonts known by then, so the reading of the
    // system's fonts is waited for before the cases run.
    QCoro::waitFor(readSystemFonts());
    loadAppFonts();
    const QString absent = QStringLiteral(":/assets/fonts/no-such-font.otf");
    // This file is in the bundle but is no font, so it fails later than a path that does not
    // exist; both have to be reported as missing.
    const QString notAFont = QStringLiteral(":/assets/icons/material-codepoints.tsv");
    struct Case {
        const char* family;
        QStringList styles;
        QString path;
        QStringList missing;  // the bundle is tried only when the family is not drawable
    };
    // The result lists the bundle paths that were tried and could not be added. An empty result
    // with `absent` as the path therefore proves that the bundle was not tried at all, as for TeX
    // Gyre Adventor in Regular and Bold. Asking the same family for Bold and "Hairline Condensed"
    // does try it: one style that cannot be drawn is enough.
    const Case cases[] = {
        {"Kestro Absent Family", {QStringLiteral("Regular")}, absent, {absent}},
        {"Kestro Absent Family", {QStringLiteral("Regular")}, notAFont, {notAFont}},
        {"TeX Gyre Adventor", {QStringLiteral("Regular"), QStringLiteral("Bold")}, absent, {}},
        {"TeX Gyre Adventor", {QStringLiteral("Bold"), QStringLiteral("Hairline Condensed")},
         absent, {absent}},
        {"Material Icons", {QStringLiteral("Regular")}, absent, {}},
    };
    (void)MaterialIcons::font(12);
    // The icon font was asked for just above, so that the last case finds "Material Icons" already
    // drawable.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        EXPECT_EQ(provideFontFamily(QString::fromLatin1(c.family), c.styles, {c.path}), c.missing);
    }
}

TEST(AppFonts, BundledFontsAreDrawnFromTheLibraryItself) {
    // Kept uncompressed in the bundle, so that the font database can use them where they lie.
    for (const char* path :
         {":/assets/fonts/texgyreadventor-regular.otf", ":/assets/fonts/texgyreadventor-bold.otf",
          ":/assets/fonts/MaterialIcons-Regular.ttf"}) {
        SCOPED_TRACE(path);
        const QResource resource(QString::fromLatin1(path));
        // A resource that does not exist also reports no compression, so its validity has to be
        // established first.
        ASSERT_TRUE(resource.isValid());
        EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression);
    }
    struct Case {
        const char* path;
        bool font;
    };
    const Case cases[] = {
        {":/assets/fonts/texgyreadventor-bold.otf", true},
        {":/assets/fonts/no-such-font.otf", false},
        {":/assets/icons/material-codepoints.tsv", false},  // there, but no font
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const int id = addBundledFont(QString::fromLatin1(c.path));
        // A negative id means that the file could not be added; from 0 upwards it can be passed to
        // applicationFontFamilies().
        EXPECT_EQ(id >= 0, c.font);
        if (c.font) {
            // The bold file carries the plain family name, so bold is reached through the weight
            // of the font and not through a family of its own.
            EXPECT_EQ(QFontDatabase::applicationFontFamilies(id),
                      QStringList{QStringLiteral("TeX Gyre Adventor")});
        }
    }
    loadAppFonts();
    QFont bold(QStringLiteral("TeX Gyre Adventor"));
    bold.setPixelSize(16);
    bold.setBold(true);
    // The family shows that no other font was substituted, and bold() that the match has the
    // weight asked for.
    const QFontInfo drawn(bold);
    EXPECT_EQ(drawn.family(), QStringLiteral("TeX Gyre Adventor"));
    EXPECT_TRUE(drawn.bold());
    // A positive width shows that glyphs can be measured from the font, which a registered name
    // alone would not prove.
    EXPECT_GT(QFontMetrics(bold).horizontalAdvance(QStringLiteral("Connect")), 0);
}

}  // namespace
}  // namespace kestro::ui_kit
