/*
 * Drives the dialogs as a user would, with clicks and keys sent to real widgets, and checks both
 * the answer a dialog gives and whether it leaves the page stack. In the fixture tests a dialog is
 * pushed on a stack that already holds one page, and the show call returns a task that ends when
 * the dialog closes. A test therefore starts the dialog, finds its widgets by object name, acts on
 * them, and then runs the task for the result. Content tests build an AppDialog directly, and the
 * HTML tests call looksLikeHtml by itself.
 */
#include "app/core/routing/page_stack.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/confirm_dialog.h"
#include "app/ui_kit/html_paragraph.h"
#include "app/ui_kit/loading_guard.h"
#include "app/ui_kit/pages/country_page.h"
#include "kit_fixture.h"
#include "tests/support/run_task.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace kestro::ui_kit {
namespace {

using kestro::testing::spinUntil;

// A window with one page on the root navigator, as the app root has it.
class DialogTest : public testing::KitTest {
protected:
    // The base fixture comes first, since the page is built in the environment it prepares. The
    // stack then holds one page, so in these tests a depth of 1 means no dialog and 2 means one is
    // open.
    void SetUp() override {
        KitTest::SetUp();
        window_ = std::make_unique<QWidget>();
        window_->resize(420, 720);
        stack_ = std::make_unique<core::PageStack>(window_.get());
        auto* body = new QLabel(QStringLiteral("page below"));
        stack_->push(new AppPage(body, {.titleText = QStringLiteral("Home")}),
                     core::Route::Kind::Page);
        window_->show();
    }
    // Reverse order of SetUp: the stack was built on the window and must go before it, and the
    // base fixture goes last.
    void TearDown() override {
        stack_.reset();
        window_.reset();
        KitTest::TearDown();
    }

    template <typename T>
    T* find(const char* name) const {
        // Closed dialogs may still wait for their deferred deletion. Without this flush a search
        // could return the button of the dialog before instead of the one now open.
        flushDeletes();
        return window_->findChild<T*>(QLatin1String(name));
    }
    QList<QWidget*> named(const char* name) const {
        return window_->findChildren<QWidget*>(QLatin1String(name));
    }

    std::unique_ptr<QWidget> window_;
    std::unique_ptr<core::PageStack> stack_;
};

TEST_F(DialogTest, MainButtonClosesWithTrueAndTheCrossWithNothing) {
    // The dialog is on the stack as soon as the call returns, before anything waits for the task.
    // That is why the depth and the button can be checked right away.
    auto answered = showAppDialog(*stack_, {.title = QStringLiteral("Hello"), .showClose = true});
    ASSERT_EQ(stack_->depth(), 2);
    auto* button = find<QPushButton>("popup_dismiss_button");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    // Two optionals are nested here. The outer one is empty if the task did not finish, and the
    // inner one is the dialog's answer: true for the main button, nothing for a dismissal.
    auto result = kestro::testing::runTask(std::move(answered));
    ASSERT_TRUE(result) << "dialog did not close";
    EXPECT_EQ(*result, std::optional<bool>(true));
    EXPECT_EQ(stack_->depth(), 1);

    auto crossed = showAppDialog(*stack_, {.title = QStringLiteral("Again"), .showClose = true});
    ASSERT_TRUE(spinUntil([&] { return find<QToolButton>("dialogCloseButton") != nullptr; }));
    // The cross is a font glyph: its name is the translated word.
    EXPECT_EQ(find<QToolButton>("dialogCloseButton")->accessibleName(), QStringLiteral("Close"));
    QTest::mouseClick(find<QToolButton>("dialogCloseButton"), Qt::LeftButton);
    result = kestro::testing::runTask(std::move(crossed));
    ASSERT_TRUE(result) << "dialog did not close";
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(stack_->depth(), 1);
}

TEST_F(DialogTest, EscapeClosesWithNothing) {
    auto answered = showAppDialog(*stack_, {.title = QStringLiteral("Hello")});
    auto* overlay = find<DialogOverlay>("dialogOverlay");
    ASSERT_NE(overlay, nullptr);
    // The key goes straight to the overlay widget, so the test does not depend on which widget has
    // the keyboard focus.
    QTest::keyClick(overlay, Qt::Key_Escape);
    const auto result = kestro::testing::runTask(std::move(answered));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::nullopt);
}

// A press and release where `at` lies in `overlay`, on whatever the window shows there.
void tapAt(QWidget* overlay, QPoint at) {
    // childAt gives the innermost visible child at that point, or null where the overlay itself is
    // bare. QTest delivers the click to exactly the widget it is given, so both the target and the
    // position in its own coordinates have to be worked out here.
    QWidget* below = overlay->childAt(at);
    QWidget* target = below ? below : overlay;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(overlay, at));
}

// A tap on the barrier beside a dialog's card closes a dismissible dialog with nothing; a
// tap on the card, or beside a dialog that is not dismissible, leaves it open.
TEST_F(DialogTest, ATapBesideTheCardClosesADismissibleDialog) {
    // One way to open a dialog, with the outcome expected from a tap beside it.
    struct Case {
        const char* name;
        std::function<QCoro::Task<bool>(core::Navigator&)> open;  // true once closed
        bool dismissible;
    };
    // The dialogs' tasks may carry different result types. This wrapper waits for any of them and
    // answers true, so all cases fit one function signature. The task is a by-value parameter and
    // is therefore kept in the coroutine's own frame, and the lambda captures nothing the
    // coroutine could outlive.
    const auto closed = [](auto task) -> QCoro::Task<bool> {
        const auto result = co_await task;
        Q_UNUSED(result);
        co_return true;
    };
    const std::vector<Case> cases = {
        {"message",
         [closed](core::Navigator& navigator) {
             return closed(showAppDialog(navigator, {.title = QStringLiteral("Hello"),
                                                     .message = QStringLiteral("Body text")}));
         },
         true},
        {"question",
         [closed](core::Navigator& navigator) {
             // The body is created inside the opener, so a new label is made when the case runs
             // and not while the table is being built.
             auto* body = new QLabel(QStringLiteral("Sure?"));
             return closed(showConfirmDialog(
                 navigator, {.title = QStringLiteral("Delete"), .content = {body}}));
         },
         true},
        {"country sheet",
         [closed](core::Navigator& navigator) {
             return closed(DialogOverlay::present(navigator, new CountryPickerSheet));
         },
         true},
        {"undismissible message",
         [closed](core::Navigator& navigator) {
             return closed(showAppDialog(navigator, {.title = QStringLiteral("Wait")},
                                         {.barrierDismissible = false}));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto shown = c.open(*stack_);
        auto* overlay = find<DialogOverlay>("dialogOverlay");
        ASSERT_NE(overlay, nullptr);
        // Laid out once the window has run its layouts.
        ASSERT_TRUE(spinUntil([&] {
            // The card needs a size and a gap above it before the points below can be computed.
            // With top at 0, the point beside the card would fall on its first row.
            const QRect card = overlay->cardArea().boundingRect();
            return !card.isEmpty() && card.top() > 0;
        }));
        const QRegion cards = overlay->cardArea();
        const QRect card = cards.boundingRect();
        EXPECT_TRUE(overlay->rect().contains(card));
        // One point in the middle column, 4 pixels below the card's upper edge, and one halfway
        // between the overlay's top and the card. With a card that starts at y = 300 they lie at y
        // = 304 and y = 150.
        const QPoint onCard(card.center().x(), card.top() + 4);
        const QPoint beside(overlay->width() / 2, card.top() / 2);
        ASSERT_FALSE(cards.contains(beside));

        // The tap on the card comes first because the dialog has to survive it for the second tap
        // to mean anything.
        tapAt(overlay, onCard);
        EXPECT_EQ(stack_->depth(), 2) << "a tap on the card closed it";
        tapAt(overlay, beside);
        if (c.dismissible) {
            const auto result = kestro::testing::runTask(std::move(shown));
            ASSERT_TRUE(result) << "a tap beside the card did not close it";
            EXPECT_EQ(stack_->depth(), 1);
        } else {
            EXPECT_EQ(stack_->depth(), 2);
            // This dialog ignored the tap, so its task is still waiting. Popping the route ends it
            // and brings the stack back to one page for what follows.
            stack_->pop();
            kestro::testing::runTask(std::move(shown));
        }
        // Removes this case's overlay before the next round looks up dialogOverlay by the same
        // name.
        flushDeletes();
    }
}

// A sheet lies along the bottom edge, the full width of the window and short of its top.
TEST_F(DialogTest, TheCountryPickerStandsAsABottomSheet) {
    auto shown = DialogOverlay::present(*stack_, new CountryPickerSheet);
    auto* overlay = find<DialogOverlay>("dialogOverlay");
    ASSERT_NE(overlay, nullptr);
    auto* sheet = find<QWidget>("countryPicker");
    ASSERT_NE(sheet, nullptr);
    // QRect::bottom() is y + height - 1 on both sides, so the two numbers are equal exactly when
    // the lower edges meet.
    EXPECT_EQ(sheet->geometry().bottom(), overlay->rect().bottom());
    EXPECT_EQ(sheet->width(), overlay->width());
    // The limit is three quarters of the overlay: for a height of 720 the sheet may take up to
    // 540.
    EXPECT_LE(sheet->height(), overlay->height() * 3 / 4);
    EXPECT_GT(sheet->y(), 0);
    stack_->pop();
    kestro::testing::runTask(std::move(shown));
}

// The table fixes how options become widgets. Dividers stand between paragraphs, so three
// paragraphs have two and a single one has none. The button is there even when no label is given
// and goes away just with hideButton, while a title widget exists only for the case that sets a
// title.
TEST(AppDialogContent, ParagraphsDividersAndButton) {
    struct Case {
        const char* name;
        AppDialogOptions options;
        int paragraphs;
        int dividers;
        bool title;
        bool button;
    };
    std::vector<Case> cases;
    cases.push_back({"button only", {.buttonLabel = QStringLiteral("OK")}, 0, 0, false, true});
    cases.push_back({"empty message dropped", {.message = QString()}, 0, 0, false, true});
    cases.push_back({"one paragraph",
                     {.title = QStringLiteral("T"), .message = QStringLiteral("m")},
                     1,
                     0,
                     true,
                     true});
    cases.push_back({"message first, then two",
                     {.message = QStringLiteral("m"), .paragraphs = {"a", "b"}},
                     3,
                     2,
                     false,
                     true});
    cases.push_back(
        {"hidden button",
         {.paragraphs = {"a", "b"}, .buttonLabel = QStringLiteral("OK"), .hideButton = true},
         2,
         1,
         false,
         false});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built without a stack or a window: the child widgets exist after the constructor, so
        // they can be counted without showing the dialog.
        AppDialog dialog(c.options);
        EXPECT_EQ(dialog.findChildren<QWidget*>(QStringLiteral("dialogParagraph")).size(),
                  c.paragraphs);
        EXPECT_EQ(dialog.findChildren<QWidget*>(QStringLiteral("paragraphDivider")).size(),
                  c.dividers);
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("dialogTitle")) != nullptr, c.title);
        EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("popup_dismiss_button")) != nullptr,
                  c.button);
    }
    // The message is put in front of the listed paragraphs, so m and a come out in that order.
    EXPECT_EQ(AppDialog::paragraphsOf({.message = QStringLiteral("m"), .paragraphs = {"a"}}),
              QStringList({"m", "a"}));
}

TEST(AppDialogContent, HtmlOnlyForParagraphsWithAClosingTag) {
    // The second text has both angle brackets but no closing tag, so it has to stay a plain label
    // and show its comparison signs as written.
    AppDialog dialog({.paragraphs = {"<b>bold</b> text", "1 < 2 and 3 > 2"}});
    const auto paragraphs = dialog.findChildren<QWidget*>(QStringLiteral("dialogParagraph"));
    ASSERT_EQ(paragraphs.size(), 2);
    // Reading by index relies on findChildren listing the paragraphs in the order in which the
    // dialog added them.
    EXPECT_NE(qobject_cast<HtmlParagraph*>(paragraphs[0]), nullptr);
    EXPECT_NE(qobject_cast<QLabel*>(paragraphs[1]), nullptr);
}

TEST_F(DialogTest, CheckboxRowFlipsAndReports) {
    // The callback below holds a reference to this vector, so it is declared before the dialog and
    // outlives it.
    std::vector<bool> seen;
    AppDialog dialog({.checkboxValue = false,
                      .checkboxLabel = QStringLiteral("Do not show again"),
                      .onCheckboxChanged = [&](bool on) { seen.push_back(on); }});
    auto* row = dialog.findChild<QWidget*>(QStringLiteral("dialogCheckboxRow"));
    ASSERT_NE(row, nullptr);
    // Screen readers announce the box by the label drawn beside it.
    auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("dialogCheckbox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->accessibleName(), QStringLiteral("Do not show again"));
    dialog.show();
    // The clicks are sent to the row near its corner and not to the box, which shows that the row
    // itself toggles. Starting from false, the first click reports true and the second false.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    // Without its callback there is no row.
    AppDialog plain({.checkboxValue = false, .checkboxLabel = QStringLiteral("x")});
    EXPECT_EQ(plain.findChild<QWidget*>(QStringLiteral("dialogCheckboxRow")), nullptr);
}

// What counts is a closing tag: a space inside it or an attribute holding a bracket does not
// matter, but an opening tag such as <br> or loose comparison signs are not enough.
TEST(LooksLikeHtml, ClosingTagsByPatternOrServerPattern) {
    struct Case {
        const char* text;
        bool want;
    };
    const Case cases[] = {{"<b>x</b>", true},      {"a </span> b", true}, {"a < b > c", false},
                          {"plain", false},        {"", false},           {"<br>", false},
                          {"</a title='>'>", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(looksLikeHtml(QLatin1String(c.text)), c.want);
    }
}

TEST_F(DialogTest, ServerPatternReplacesTheBuiltInOne) {
    QString pattern = QStringLiteral("<br>");
    // The callback reads pattern by reference, so each assignment below changes what the next call
    // to looksLikeHtml sees. The test passes only if the configured value is looked up again and
    // not kept from the first call.
    kitEnvironment().remoteConfigValue = [&](const QString& key) -> std::optional<QString> {
        if (key == QStringLiteral("html_check_regex")) return pattern;
        return std::nullopt;
    };
    // With the pattern <br> in force the verdicts turn round: a line break now counts as HTML and
    // a closing bold tag does not.
    EXPECT_TRUE(looksLikeHtml(QStringLiteral("a<br>b")));
    EXPECT_FALSE(looksLikeHtml(QStringLiteral("<b>x</b>")));
    pattern = QString();
    EXPECT_FALSE(looksLikeHtml(QStringLiteral("<b>x</b>")));
    pattern = QStringLiteral("([unclosed");  // does not compile: the built-in one is used
    EXPECT_TRUE(looksLikeHtml(QStringLiteral("<b>x</b>")));
}

TEST_F(DialogTest, ConfirmDialogHonoursItsCheck) {
    // Captured by reference, so the test can change the check's verdict while the dialog is open
    // and count how often it was asked.
    bool allow = false;
    int asked = 0;
    auto answered =
        showConfirmDialog(*stack_, {.title = QStringLiteral("Delete?"), .confirmCheck = [&] {
                                        ++asked;
                                        return allow;
                                    }});
    auto* confirm = find<QPushButton>("confirm_delete_button");
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    // A dialog that stays open gives no event to wait for. The event loop gets 20 ms in which a
    // wrong close would show up in the depth below.
    kestro::testing::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(stack_->depth(), 2) << "a refused check keeps the dialog";
    allow = true;
    // The same button pointer is still good because the refused check left the dialog in place.
    QTest::mouseClick(confirm, Qt::LeftButton);
    const auto result = kestro::testing::runTask(std::move(answered));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::optional<bool>(true));

    auto cancelled = showConfirmDialog(*stack_, {.title = QStringLiteral("Delete?")});
    QTest::mouseClick(find<QPushButton>("cancelButton"), Qt::LeftButton);
    const auto none = kestro::testing::runTask(std::move(cancelled));
    ASSERT_TRUE(none);
    // Cancelling answers with nothing, the same as a dismissal, and not with false. Callers have
    // to test for true.
    EXPECT_EQ(*none, std::nullopt);
}

TEST_F(DialogTest, LargeScreensLimitTheDialogWidth) {
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large);
        // Captured by value, since the environment keeps this function beyond the end of the loop
        // round.
        kitEnvironment().isLargeScreen = [large] { return large; };
        window_->resize(900, 700);
        // A run of 300 letters without a space cannot be wrapped at a word, so the message asks
        // for more width than either limit allows and the limit decides.
        auto answered = showAppDialog(
            *stack_, {.title = QStringLiteral("Wide"), .message = QString(300, QLatin1Char('w'))});
        QWidget* frame = nullptr;
        // The frame gets its width when the layouts run. The lambda writes to the outer pointer,
        // so after the wait it points at the frame that was measured.
        ASSERT_TRUE(spinUntil([&] {
            frame = find<QWidget>("dialogFrame");
            return frame && frame->width() > 0;
        }));
        if (large) {
            EXPECT_LE(frame->width(), 400);
        } else {
            EXPECT_GT(frame->width(), 400);
            // In a window 900 wide at least 80 must stay free, so the frame may take 820 at most.
            // Being wider than 400 shows that the limit for large screens is not applied here.
            EXPECT_LE(frame->width(), 900 - 80);
        }
        stack_->pop();
        kestro::testing::runTask(std::move(answered));
    }
}

TEST_F(DialogTest, DialogFrameWrapsOnlyOnLargeScreens) {
    auto* view = new QLabel(QStringLiteral("content"));
    // On a small screen the function hands back the very widget it was given, with no box around
    // it. Nothing else owns the label then, so the test deletes it at the end.
    EXPECT_EQ(dialogFrame(view), view);
    kitEnvironment().isLargeScreen = [] { return true; };
    // On a large screen the result is a new outer widget, and the unique_ptr frees it.
    std::unique_ptr<QWidget> boxed(dialogFrame(new QLabel(QStringLiteral("content"))));
    EXPECT_EQ(boxed->maximumSize(), QSize(415, 415));
    delete view;
}

// Leaves a picture of a page with a dialog open, for a person to look at.
TEST_F(DialogTest, GrabsAPageWithADialogOpen) {
    for (const char* brand : {"brix", "quorvane"}) {
        useBrand(QString::fromLatin1(brand));
        // A second stack on the fixture's window, created anew for each brand after the brand is
        // set, so the page and the dialog are both built under it.
        core::PageStack stack(window_.get());
        stack.push(new AppPage(new QLabel(QStringLiteral("Page content")),
                               {.titleText = QStringLiteral("Settings")}),
                   core::Route::Kind::Page);
        auto answered =
            showAppDialog(stack, {.title = QStringLiteral("Connection failed"),
                                  .message = QStringLiteral("The server did not answer in time."),
                                  .paragraphs = {QStringLiteral("<b>Tip:</b> try another node.")},
                                  .showClose = true});
        // Gives the window time to lay out and paint before it is grabbed.
        kestro::testing::spinFor(std::chrono::milliseconds(50));
        // The brand is part of the name, so the two pictures do not overwrite each other, while a
        // later run replaces both.
        const QString path = QDir::temp().filePath(
            QStringLiteral("kestro_ui_kit_dialog_%1.png").arg(QLatin1String(brand)));
        EXPECT_TRUE(window_->grab().save(path));
        std::cout << "dialog picture: " << path.toStdString() << std::endl;
        // Closes the dialog so that its task can finish while this local stack still exists.
        stack.popToFirst();
        kestro::testing::runTask(std::move(answered));
    }
}

}  // namespace
}  // namespace kestro::ui_kit
