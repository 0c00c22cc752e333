/*
 * Tests the picture gallery from its parts up to a whole run. The first tests give the finders
 * small widget trees, or shots filled in by hand, and compare what they report: nameless controls,
 * raw text keys, missing content, the account prompt and texts of low contrast. The tests of route
 * names and screen plans install the start-up hooks inside an execution context of their own. The
 * GalleryRun tests share one rendered run, made once before the first of them, and read its
 * report, its pictures and its index page.
 */
#include "app/account/pages/account_required_dialog.h"
#include "app/account/user_model.h"
#include "app/core/base/execution_context.h"
#include "app/core/config/translator.h"
#include "app/core/routing/route_table.h"
#include "app/core/startup/shared_models.h"
#include "app/core/startup/startup_hooks.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "gallery/gallery_run.h"
#include "gallery/nameless_controls.h"
#include "gallery/picture_flags.h"
#include "gallery/sample_dialogs.h"
#include "gallery/screen_plans.h"
#include "gallery/text_contrast.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kestro::gallery {
namespace {

using namespace std::chrono_literals;

// The list starts empty in a context of the test's own, and the start-up hooks fill it. Names are
// compared together with their order, so a screen added to the start-up has to be entered at its
// place in both lists below.
TEST(RegisteredRouteScreenNames, ListsTheStartUpScreensInTableOrderThenOthers) {
    core::ExecutionContext context(QStringLiteral("gallery-names"));
    core::ExecutionContext::Scope scope(context);
    EXPECT_TRUE(core::registeredRouteScreenNames().isEmpty());
    core::installStartupHooks();
    EXPECT_EQ(core::registeredRouteScreenNames(), (QStringList{"init",
                                                               "home",
                                                               "login",
                                                               "code",
                                                               "register",
                                                               "nodes",
                                                               "menu",
                                                               "account",
                                                               "accountManage",
                                                               "share",
                                                               "shareHistory",
                                                               "sharePoster",
                                                               "agentPage",
                                                               "refer",
                                                               "contact",
                                                               "faq",
                                                               "checkIp",
                                                               "topSites",
                                                               "setting",
                                                               "routingMode",
                                                               "languages",
                                                               "country",
                                                               "unbind",
                                                               "about",
                                                               "webPage",
                                                               "myPlans",
                                                               "accountMenu",
                                                               "helpMenu",
                                                               "recoverUsername",
                                                               "inAppMessage",
                                                               "liveChatInApp",
                                                               "qrLoginScanner",
                                                               "qrLoginDisplay"}));

    // Three changes are made to the 33 names. A new name goes to the end, a name registered again
    // keeps its old place ("about" stays between "unbind" and "webPage"), and a null builder takes
    // its name off the list. One name added and one removed leave 33.
    const auto blank = [](const QVariantMap&) { return new QWidget; };
    core::registerRouteScreen(QStringLiteral("offTable"), blank);
    core::registerRouteScreen(QStringLiteral("about"), blank);
    core::registerRouteScreen(QStringLiteral("login"), nullptr);
    EXPECT_EQ(core::registeredRouteScreenNames(), (QStringList{"init",
                                                               "home",
                                                               "code",
                                                               "register",
                                                               "nodes",
                                                               "menu",
                                                               "account",
                                                               "accountManage",
                                                               "share",
                                                               "shareHistory",
                                                               "sharePoster",
                                                               "agentPage",
                                                               "refer",
                                                               "contact",
                                                               "faq",
                                                               "checkIp",
                                                               "topSites",
                                                               "setting",
                                                               "routingMode",
                                                               "languages",
                                                               "country",
                                                               "unbind",
                                                               "about",
                                                               "webPage",
                                                               "myPlans",
                                                               "accountMenu",
                                                               "helpMenu",
                                                               "recoverUsername",
                                                               "inAppMessage",
                                                               "liveChatInApp",
                                                               "qrLoginScanner",
                                                               "qrLoginDisplay",
                                                               "offTable"}));
}

// Eight controls and one label go in, and three controls are to come out. The others are left out
// for one reason each: readable text, an accessible name, a label that names the field, or not
// being visible.
TEST(NamelessControls, ListsVisibleControlsWithoutAReadableName) {
    QWidget root;
    auto* column = new QVBoxLayout(&root);
    // Returns the widget with its own type, so that calls such as setText() and setBuddy() can
    // follow directly. Adding it to the layout makes it a child of root, which deletes it at the
    // end of the test.
    const auto add = [&](auto* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        column->addWidget(widget);
        return widget;
    };
    const QString closeGlyph(QChar(0xE5CD));  // the icon font's "close"
    add(new QPushButton, "emptyButton");
    // The glyph is a character from Unicode's private use area: the button has a text, but not one
    // that can be read out, so it counts as nameless.
    add(new QToolButton, "glyphButton")->setText(closeGlyph);
    add(new QLineEdit, "bareField");
    add(new QPushButton(QStringLiteral("OK")), "textButton");
    auto* named = add(new QToolButton, "namedGlyphButton");
    named->setText(closeGlyph);
    // The same glyph as above, but the accessible name gives the control something to be read out
    // by.
    named->setAccessibleName(QStringLiteral("Close"));
    auto* labelled = add(new QLineEdit, "labelledField");
    // The field has no text or name of its own; the label reaches it through setBuddy(), which
    // makes "Email" its name. Without the buddy it would be listed like bareField.
    add(new QLabel(QStringLiteral("&Email")), "emailLabel")->setBuddy(labelled);
    add(new QCheckBox(QStringLiteral("Remember me")), "textCheckBox");
    // Hidden explicitly before root is shown, so root.show() leaves it hidden. Like emptyButton it
    // has no text, and only its visibility keeps it off the list.
    add(new QPushButton, "hiddenButton")->hide();
    root.show();

    QStringList found;
    for (const auto& control : findNamelessControls(&root)) {
        found << control.objectName;
        EXPECT_TRUE(control.path.endsWith(control.objectName)) << control.path.toStdString();
    }
    // The names come back in the order in which the controls were added.
    EXPECT_EQ(found, (QStringList{"emptyButton", "glyphButton", "bareField"}));
}

// Each widget shows its key in a different way: plain label, button, rich text, tab, placeholder.
// A key counts wherever it can be seen, and bundledKey tells whether it is among the texts the
// program carries.
TEST(PictureFlags, FindsVisibleTextKeysAndTellsBundledOnesApart) {
    QWidget root;
    auto* column = new QVBoxLayout(&root);
    const auto add = [&](auto* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        column->addWidget(widget);
        return widget;
    };
    add(new QLabel(QStringLiteral("login_title")), "bundledKeyLabel");
    add(new QPushButton(QStringLiteral("no_such_text_key")), "unknownKeyButton");
    // The key has to be found between the tags of the rich text, and it is reported without them.
    add(new QLabel(QStringLiteral("<b>acc_deletion_msg</b>")), "richKeyLabel");
    auto* tabs = add(new QTabBar, "keyTabs");
    tabs->addTab(QStringLiteral("Free"));
    // Only this tab is reported, under the name of the tab bar; "Free" beside it is ordinary text.
    tabs->addTab(QStringLiteral("vip_tab_title"));
    add(new QLineEdit, "keyHintField")->setPlaceholderText(QStringLiteral("email_hint_text"));
    // Not keys: a sentence, one word, capitals, a key inside a sentence, a value.
    add(new QLabel(QStringLiteral("Sign in")), "textLabel");
    add(new QLabel(QStringLiteral("cancel")), "oneWordLabel");
    add(new QLabel(QStringLiteral("Login_Title")), "capitalsLabel");
    add(new QLabel(QStringLiteral("see login_title here")), "sentenceLabel");
    // It has an underscore between lower-case parts just as a key has, so it guards against a rule
    // that looks at the underscore alone.
    add(new QLabel(QStringLiteral("x86_64")), "architectureLabel");
    add(new QLabel(QStringLiteral("login_title")), "hiddenKeyLabel")->hide();
    root.show();

    QStringList found;
    for (const RawTextKey& key : findRawTextKeys(&root)) {
        // A star marks a bundled key, so "login_title*" is a text the program has but did not look
        // up, while "no_such_text_key" has no bundled text at all.
        found << QStringLiteral("%1=%2%3").arg(key.objectName, key.text, key.bundledKey ? "*" : "");
    }
    EXPECT_EQ(found,
              (QStringList{"bundledKeyLabel=login_title*", "unknownKeyButton=no_such_text_key",
                           "richKeyLabel=acc_deletion_msg*", "keyTabs=vip_tab_title",
                           "keyHintField=email_hint_text"}));
}

TEST(PictureFlags, SeesTheAccountPromptOnlyWhileItShows) {
    QWidget root;
    root.resize(420, 720);
    root.show();
    EXPECT_FALSE(accountPromptShown(&root));
    auto* prompt = new account::AccountRequiredDialog(&root);
    prompt->show();
    EXPECT_TRUE(accountPromptShown(&root));
    // The dialog stays a child of root after hide(), so the last check fails if its presence in
    // the tree is taken for its being shown.
    prompt->hide();
    EXPECT_FALSE(accountPromptShown(&root));
}

TEST(PictureFlags, AScreenIsEmptyWhenNothingVisibleShowsTheExpectedContent) {
    QWidget root;
    auto* column = new QVBoxLayout(&root);
    auto* regions = new QTreeWidget;
    regions->setObjectName(QStringLiteral("regionRows"));
    column->addWidget(regions);
    auto* wallet = new QLineEdit;
    wallet->setObjectName(QStringLiteral("walletEdit"));
    column->addWidget(wallet);
    auto* hiddenRows = new QTreeWidget;
    hiddenRows->setObjectName(QStringLiteral("planRows"));
    // This tree has a row but is hidden further down, so it counts as missing until it is shown.
    // The region tree is the opposite case: visible, but without rows.
    new QTreeWidgetItem(hiddenRows, {QStringLiteral("VIP")});
    column->addWidget(hiddenRows);
    hiddenRows->hide();
    auto* card = new QWidget;
    // A plain widget has neither rows nor text to look at, so being visible is enough for it to
    // count as content.
    card->setObjectName(QStringLiteral("messageCard"));
    column->addWidget(card);
    root.show();
    // Each entry pairs the words used in the report with the object names that satisfy it. The
    // names are alternatives: no "otherCard" exists here, and "messageCard" alone fulfils the
    // entry. Nothing is named "siteTile", so that entry stays missing in both checks.
    const QList<ExpectedContent> expected = {
        {QStringLiteral("region rows"), {"regionRows"}},
        {QStringLiteral("wallet"), {"walletEdit"}},
        {QStringLiteral("plan rows"), {"planRows"}},
        {QStringLiteral("message cards"), {"otherCard", "messageCard"}},
        {QStringLiteral("site tiles"), {"siteTile"}},
    };

    EXPECT_EQ(findMissingContent(&root, expected),
              (QStringList{"region rows", "wallet", "plan rows", "site tiles"}));
    // One change for each gap: a row for the empty tree, a text for the empty field, and showing
    // the tree that already had its row.
    new QTreeWidgetItem(regions, {QStringLiteral("Japan")});
    wallet->setText(QStringLiteral("TXYZ"));
    hiddenRows->show();
    EXPECT_EQ(findMissingContent(&root, expected), (QStringList{"site tiles"}));
}

TEST(PictureFlags, ThePromptIsAFlagOnlyOnASignedInPicture) {
    struct Case {
        GalleryState state;
        bool prompt;
        bool flagged;
    };
    // The same prompt gives no flag when signed out, where it is to be expected, and gives one
    // when signed in or connected. The last case shows that being signed in raises no flag without
    // the prompt.
    for (const Case& c :
         {Case{GalleryState::SignedOut, true, false}, Case{GalleryState::SignedIn, true, true},
          Case{GalleryState::Connected, true, true}, Case{GalleryState::SignedIn, false, false}}) {
        SCOPED_TRACE(stateKey(c.state).toStdString());
        GalleryShot shot;
        shot.state = c.state;
        shot.accountPrompt = c.prompt;
        // Content is missing in each case, so the empty screen flag is always expected. That shows
        // the two flags do not displace each other, and fixes their order: the prompt comes first.
        shot.missingContent = {QStringLiteral("plan rows")};
        QList<FlagKind> kinds;
        for (const auto& flag : pictureFlags(shot)) kinds << flag.kind;
        QList<FlagKind> expected;
        if (c.flagged) expected << FlagKind::AccountPrompt;
        expected << FlagKind::EmptyScreen;
        EXPECT_EQ(kinds, expected);
    }
}

TEST(TextContrast, RatiosOfKnownPairs) {
    struct Case {
        QRgb first;
        QRgb second;
        double ratio;
    };
    // The ratio is (lighter + 0.05) / (darker + 0.05) over relative luminance. Black on white
    // gives 1.05 / 0.05 = 21, the largest possible, and a colour on itself gives 1, the smallest.
    for (const Case& c : {Case{0xFF000000, 0xFFFFFFFF, 21.0}, Case{0xFFFFFFFF, 0xFFFFFFFF, 1.0},
                          Case{0xFFF8B500, 0xFFF2F2F7, 1.62}, Case{0xFFF8B500, 0xFFFFFFFF, 1.81},
                          Case{0xFF767676, 0xFFFFFFFF, 4.54}}) {
        EXPECT_NEAR(contrastRatio(QColor::fromRgba(c.first), QColor::fromRgba(c.second)), c.ratio,
                    0.01);
        // The order of the two colours must not matter, so each pair is measured the other way
        // round as well.
        EXPECT_NEAR(contrastRatio(QColor::fromRgba(c.second), QColor::fromRgba(c.first)), c.ratio,
                    0.01);
    }
    // The two ends of blending: with alpha 0 the background comes through unchanged, with alpha
    // 255 the upper colour replaces it.
    EXPECT_EQ(composited(QColor(255, 255, 255, 0), QColor(10, 20, 30)), QColor(10, 20, 30));
    EXPECT_EQ(composited(QColor(255, 255, 255, 255), QColor(10, 20, 30)), QColor(255, 255, 255));
}

// Texts measured against what is painted behind them: a label's own colour, a row's painted
// colour, a large title's lower need, and nothing under a barrier that covers it.
TEST(TextContrast, MeasuresShownTextsAgainstThePaintedBackground) {
    QWidget root;
    root.resize(300, 400);
    // The selector names root by its id, so the white background is not passed down to the labels;
    // they are measured against what root paints behind them.
    root.setStyleSheet(QStringLiteral("QWidget#root { background: #FFFFFF; }"));
    root.setObjectName(QStringLiteral("root"));
    root.setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(&root);
    const auto label = [&](const char* name, const char* text, const char* style) {
        auto* made = new QLabel(QString::fromLatin1(text));
        made->setObjectName(QString::fromLatin1(name));
        made->setStyleSheet(QString::fromLatin1(style));
        column->addWidget(made);
        return made;
    };
    label("readable", "Readable text", "color: #000000; font-size: 14px;");
    label("whiteOnWhite", "Hello, visitor", "color: #FFFFFF; font-size: 14px;");
    // Amber on white is 1.81, as in the table of the test above, too low even for a large title.
    // It still fails the survey, and isContrastException() then sorts it out as a pair that is
    // kept.
    label("amberTitle", "Title", "color: #F8B500; font-size: 26px; font-weight: bold;");
    // The same grey on white comes to about 3.03 in both labels. That is enough at 26px and too
    // little at 14px, so only the small one is expected to fail.
    label("greyLarge", "Large grey", "color: #949494; font-size: 26px;");
    label("greySmall", "Small grey", "color: #949494; font-size: 14px;");
    // The glyph is set afterwards because the helper reads its text as Latin-1, which cannot hold
    // this character.
    label("glyph", "", "color: #FFFFFF; font-size: 24px;")->setText(QString(QChar(0xE5CD)));
    // A list paints its rows on the viewport inside it and not on a child widget for each row,
    // which is why the failure carries the path "rows/qt_scrollarea_viewport".
    auto* rows = new QListWidget;
    rows->setObjectName(QStringLiteral("rows"));
    rows->setStyleSheet(QStringLiteral("QListWidget { background: #FFFFFF; color: #FFFFFF; }"));
    rows->addItem(QStringLiteral("Japan"));
    column->addWidget(rows);
    auto* covered = label("covered", "Under the barrier", "color: #FFFFFF; font-size: 14px;");
    root.show();
    // Made after root.show(), when the layout has given the covered label its place. As the
    // youngest child of root it is stacked above the label and hides it completely.
    auto* barrier = new QWidget(&root);
    barrier->setGeometry(QRect(covered->mapTo(&root, QPoint(0, 0)), covered->size()));
    barrier->setStyleSheet(QStringLiteral("background: #000000;"));
    barrier->show();
    QCoreApplication::processEvents();

    // The survey gets the widgets and a picture of them taken at the same moment; a change between
    // the two would measure texts against the wrong pixels.
    const ContrastSurvey survey = surveyTextContrast(&root, root.grab().toImage());
    QStringList failed;
    QStringList kept;
    for (const TextContrast& text : survey.failed) {
        (isContrastException(text) ? kept : failed) << text.path;
    }
    EXPECT_EQ(failed, (QStringList{"whiteOnWhite", "greySmall", "rows/qt_scrollarea_viewport"}));
    EXPECT_EQ(kept, QStringList{"amberTitle"});
    // The readable, the two greys, the title, white on white and the row; not the glyph, nor
    // the text below the barrier.
    EXPECT_EQ(survey.checked, 6);
}

TEST(ScreenPlans, EveryStartUpScreenHasARowAndTheSignInScreensAreSignedOut) {
    core::ExecutionContext context(QStringLiteral("gallery-plans"));
    core::ExecutionContext::Scope scope(context);
    core::installStartupHooks();
    QStringList planned;
    for (const ScreenPlan& plan : screenPlans()) {
        planned << plan.name;
        EXPECT_FALSE(plan.states.isEmpty()) << plan.name.toStdString();
    }
    // Checked in one direction only: each registered screen needs a plan, while a plan for a name
    // that is not registered passes.
    for (const QString& name : core::registeredRouteScreenNames()) {
        EXPECT_TRUE(planned.contains(name)) << name.toStdString();
    }
    for (const char* name : {"login", "code", "register", "recoverUsername"}) {
        EXPECT_EQ(screenPlan(QLatin1String(name)).states,
                  QList<GalleryState>{GalleryState::SignedOut})
            << name;
    }
    EXPECT_EQ(screenPlan(QStringLiteral("home")).states, allGalleryStates());
    // A sample dialog is pictured over its host screen, so the host must have a plan and that plan
    // must include the state the dialog asks for.
    for (const SampleDialog& dialog : sampleDialogs()) {
        SCOPED_TRACE(dialog.name.toStdString());
        EXPECT_TRUE(planned.contains(dialog.host));
        EXPECT_TRUE(screenPlan(dialog.host).states.contains(dialog.state));
    }
}

// Tells a drawn picture from a blank one by comparing each pixel with the top left one; a single
// different pixel is enough. The image must have at least one pixel.
bool hasMoreThanOneColour(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) return true;
        }
    }
    return false;
}

// The whole way, once for the suite: host window, application and the test service's world;
// the home screen signed out and signed in, the account screen signed in, and the dialogs over
// their screens, in one variant that differs from the start-up's look and language.
class GalleryRun : public ::testing::Test {
protected:
    // A run is costly, so it is made once and kept in static members. The tests only read it and
    // may run in any order. The temporary directory must live as long as the report, since the
    // pictures are opened from it later.
    static void SetUpTestSuite() {
        out_ = new QTemporaryDir;
        GalleryOptions options;
        options.outputDirectory = out_->path();
        options.screens = {QStringLiteral("home"), QStringLiteral("account")};
        options.variants = {{ui_kit::ThemeKind::Dark, QStringLiteral("zh_hans")}};
        options.states = {GalleryState::SignedOut, GalleryState::SignedIn};
        options.limits.settle = 50ms;
        options.limits.quiet = 2s;
        report_ = new GalleryReport(runGallery(options));
    }
    // Deleting the QTemporaryDir removes the pictures from the disk. The pointers are cleared so
    // that nothing is left pointing at freed objects.
    static void TearDownTestSuite() {
        delete report_;
        report_ = nullptr;
        delete out_;
        out_ = nullptr;
    }
    // The pointer leads into the shared report, so it holds until the suite is torn down. An
    // unknown row gives null, which callers have to check.
    static const GalleryShot* shotOf(const QString& row) {
        for (const auto& shot : report_->shots) {
            if (shot.row == row) return &shot;
        }
        return nullptr;
    }

    // Pointers rather than objects, so that the work begins in SetUpTestSuite and not during
    // static initialisation, before main().
    static QTemporaryDir* out_;
    static GalleryReport* report_;
};

QTemporaryDir* GalleryRun::out_ = nullptr;
GalleryReport* GalleryRun::report_ = nullptr;

TEST_F(GalleryRun, RendersEachScreenInItsStatesAndTheDialogsToPicturesTheIndexShows) {
    ASSERT_TRUE(report_->rendered) << report_->error.toStdString();
    EXPECT_TRUE(report_->notes.isEmpty()) << report_->notes.join('\n').toStdString();
    // The run leaves its look and language set. With a single variant these are dark and zh_hans,
    // which differ from the start-up's, so they show that the variant was really applied.
    EXPECT_TRUE(ui_kit::currentTheme().isDark());
    EXPECT_EQ(core::Translator::instance().language(), QStringLiteral("zh_hans"));

    // Home signed out and in, the account signed in, every dialog in its one state.
    ASSERT_EQ(report_->shots.size(), static_cast<size_t>(3 + report_->dialogs.size()));
    // The count above does not say which pictures were made. These rows name the three screen
    // pictures and one dialog for each of the two states.
    for (const char* row :
         {"screen home (signed out)", "screen home (signed in)", "screen account (signed in)",
          "dialog loginFailedDialog (signed out)", "dialog appDialog (signed in)"}) {
        EXPECT_NE(shotOf(QLatin1String(row)), nullptr) << row;
    }
    QFile index(report_->indexPath);
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(index.readAll());
    for (const auto& shot : report_->shots) {
        SCOPED_TRACE(shot.row.toStdString());
        ASSERT_FALSE(shot.fileName.isEmpty());
        // The picture is read back from the disk, so the checks cover the file that was written
        // and not just the entry in the report.
        const QImage image(QDir(out_->path()).filePath(shot.fileName));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(420, 720));
        EXPECT_TRUE(hasMoreThanOneColour(image));
        // The index refers to a picture by its bare file name, relative to the page.
        EXPECT_TRUE(page.contains(QStringLiteral("src=\"%1\"").arg(shot.fileName)));
    }
}

TEST_F(GalleryRun, ASignedInScreenIsShownSignedInWithoutTheAccountPrompt) {
    ASSERT_TRUE(report_->rendered) << report_->error.toStdString();
    const GalleryShot* account = shotOf(QStringLiteral("screen account (signed in)"));
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->state, GalleryState::SignedIn);
    EXPECT_FALSE(account->accountPrompt);
    // The member is still signed in after the run, so the shared models can confirm that the
    // pictures show a real session and not merely a state written in the report.
    auto* user = core::sharedModels().user;
    ASSERT_TRUE(user && user->isLoggedInAndValid());
    EXPECT_EQ(user->user()->uid, QStringLiteral("1003"));
    for (const auto& shot : report_->shots) {
        SCOPED_TRACE(shot.row.toStdString());
        for (const auto& flag : pictureFlags(shot)) {
            EXPECT_NE(flag.kind, FlagKind::AccountPrompt);
        }
    }
    // The world's home tour was skipped as a person skips it: no screen stands below it.
    for (const auto& shot : report_->shots) {
        EXPECT_FALSE(shot.tourShown) << shot.row.toStdString();
    }
    // The sample of the prompt itself, signed out, is seen and is no flag.
    const GalleryShot* prompt = shotOf(QStringLiteral("dialog accountRequiredDialog (signed out)"));
    // Here accountPrompt is true, yet the loop above found no such flag on any shot: the flag
    // depends on the state as well as on the prompt being seen.
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(prompt->accountPrompt);
}

TEST_F(GalleryRun, TheLookOnTheApplicationIsTheProgramsOwn) {
    ASSERT_TRUE(report_->rendered) << report_->error.toStdString();
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    // Builds the style afresh from the theme the run left behind and compares it with what the
    // application carries. A style sheet, window colour or font of the gallery's own, or one left
    // from another look, would show here.
    const ui_kit::AppStyle style = ui_kit::buildAppTheme(ui_kit::currentTheme());
    EXPECT_EQ(application->styleSheet(), style.styleSheet);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              style.palette.color(QPalette::Window));
    EXPECT_EQ(QApplication::font().family(), style.font.family());
}

}  // namespace
}  // namespace kestro::gallery
