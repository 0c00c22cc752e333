/*
 * Exercises the widgets and painters of the UI kit on their own and checks what a user would see:
 * visibility, text, sizes and single pixels. The KitTest cases steer shared state through
 * kitEnvironment(), useBrand() and brandAssetCache(), while the painter test needs no fixture and
 * draws into plain images. Animations, image lookups and coroutines finish later, so checks on
 * their results come after a spinUntil, spinFor or runTask. To play a missing asset, a test
 * replaces the assetExists hook and clears the cache before it builds the widget.
 */
#include "app/platform/clipboard.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/bullet_text.h"
#include "app/ui_kit/clipboard_copy.h"
#include "app/ui_kit/edge_hint_scroll_view.h"
#include "app/ui_kit/future_asset_image.h"
#include "app/ui_kit/glow_button.h"
#include "app/ui_kit/line_elide.h"
#include "app/ui_kit/painters.h"
#include "app/ui_kit/plan_badge.h"
#include "app/ui_kit/snack_bar.h"
#include "app/ui_kit/spinning_ring.h"
#include "app/ui_kit/theme_images.h"
#include "app/ui_kit/tier_icons.h"
#include "kit_fixture.h"
#include "tests/support/run_task.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

namespace kestro::ui_kit {
namespace {

using kestro::testing::runTask;
using kestro::testing::spinFor;
using kestro::testing::spinUntil;
using testing::KitTest;

// In-memory clipboard: reading and writing share `text`, so a test can inspect the last write
// directly. The field stays nullopt until the first write, which keeps "nothing written" apart
// from an empty string.
class FakeClipboard : public platform::Clipboard {
public:
    QCoro::Task<core::Result<std::optional<QString>>> readText() override { co_return text; }
    void writeText(const QString& value) override { text = value; }
    std::optional<QString> text;
};

TEST_F(KitTest, EdgeHintsFollowTheScrollPosition) {
    auto* tall = new QWidget;
    tall->setMinimumHeight(2000);
    EdgeHintScrollView view(20, tall);
    view.resize(300, 400);
    view.show();
    // The scroll range is 0 until the layout has run. Without this wait all three steps below
    // would land on position 0.
    ASSERT_TRUE(spinUntil([&] { return view.verticalScrollBar()->maximum() > 0; }));
    auto* top = view.findChild<QLabel*>(QStringLiteral("topArrow"));
    auto* bottom = view.findChild<QLabel*>(QStringLiteral("bottomArrow"));
    struct Step {
        const char* name;
        int position;  // -1 top, 0 middle, 1 end
        bool top;
        bool bottom;
    };
    const Step steps[] = {
        {"top", -1, false, true}, {"middle", 0, true, true}, {"end", 1, true, false}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        QScrollBar* bar = view.verticalScrollBar();
        // Turns the sign code into a scroll value: with a maximum of 1600, -1 gives 0, 0 gives 800
        // and 1 gives 1600. The maximum is read afresh in each step.
        bar->setValue(s.position < 0 ? 0 : s.position == 0 ? bar->maximum() / 2 : bar->maximum());
        EXPECT_EQ(top->isVisible(), s.top);
        EXPECT_EQ(bottom->isVisible(), s.bottom);
    }

    EdgeHintScrollView shortView(20, new QLabel(QStringLiteral("short")));
    shortView.resize(300, 400);
    shortView.show();
    // There is no condition to wait for when nothing is expected to appear, so the loop runs for a
    // fixed time to let an unwanted arrow show itself.
    spinFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(shortView.findChild<QLabel*>(QStringLiteral("topArrow"))->isVisible());
    EXPECT_FALSE(shortView.findChild<QLabel*>(QStringLiteral("bottomArrow"))->isVisible());
}

TEST_F(KitTest, SpinningRingFreezesAndContinues) {
    SpinningRing ring({.color = Qt::white, .size = 80, .spinning = true});
    EXPECT_TRUE(ring.isTurning());
    // Freezing only after the angle has passed -3.0 means the stop is tested on a ring that has
    // begun its turn.
    ASSERT_TRUE(spinUntil([&] { return ring.angle() > -3.0; }));
    ring.setSpinning(false);
    const double frozen = ring.angle();
    // Gives a ring that is still animating 60 ms to move; only a stopped one keeps the same angle
    // afterwards.
    spinFor(std::chrono::milliseconds(60));
    EXPECT_DOUBLE_EQ(ring.angle(), frozen);
    EXPECT_FALSE(ring.isTurning());

    // The direction is changed while the ring stands still, so the next angle shows the mirroring
    // itself: a ring frozen at -2.9 should resume near 2.9. The tolerance of 0.2 leaves room for a
    // little movement.
    ring.setReverse(true);
    ring.setSpinning(true);
    EXPECT_TRUE(ring.isTurning());
    // Same point of the turn, now mirrored by the reversed direction.
    EXPECT_NEAR(ring.angle(), -frozen, 0.2);
    const double resumed = ring.angle();
    ASSERT_TRUE(spinUntil([&] { return ring.angle() < resumed; }))
        << "reversed: the angle decreases";
}

TEST_F(KitTest, CopyShowsTheNoticeOnlyWhileThePageIsShown) {
    FakeClipboard clipboard;
    auto page = std::make_unique<QWidget>();
    page->resize(420, 720);
    page->show();
    ASSERT_TRUE(runTask(
        copyToClipboard(clipboard, page.get(), QStringLiteral("ABC123"), QStringLiteral("code"))));
    EXPECT_EQ(clipboard.text, QStringLiteral("ABC123"));
    auto* bar = page->findChild<QLabel*>(QStringLiteral("snackBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->text().contains(QStringLiteral("code")));

    // QCoro tasks start when they are called, so the copy is already under way here with a raw
    // pointer to the page. Finishing it after the page is destroyed must neither touch that page
    // nor lose the text. No notice is looked for, since its parent is gone.
    auto gone = copyToClipboard(clipboard, page.get(), QStringLiteral("XYZ"));
    page.reset();  // the page closes before the copy is confirmed
    ASSERT_TRUE(runTask(std::move(gone)));
    EXPECT_EQ(clipboard.text, QStringLiteral("XYZ"));
}

// How many lines `text` takes as a word-wrapped label of `width`.
int wrappedLines(const QString& text, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    // The height of 100000 is only a generous bound, so the width alone decides where the text
    // wraps. Wrapping anywhere lets a word wider than the label break as well.
    const QRect box = metrics.boundingRect(QRect(0, 0, width, 100000),
                                           Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
    // Integer division drops any fraction: with a line spacing of 20, a box 40 high counts as 2
    // lines.
    return box.height() / metrics.lineSpacing();
}

TEST_F(KitTest, TextsAreCutWithAnEllipsisToTheirLines) {
    const QFont font = appFont(14);
    const QString word = QStringLiteral("poster ");
    struct Case {
        QString text;
        int width;
        int lines;
        bool cut;
    };
    // Explicit line breaks count towards the limit as wrapped lines do: "one\ntwo" just fits into
    // 2 lines, while a third line forces a cut.
    const Case cases[] = {
        {QStringLiteral("Saved"), 200, 2, false},
        {word.repeated(60), 200, 2, true},
        {word.repeated(60), 200, 3, true},
        {word.repeated(60), 200, 1, true},
        {QStringLiteral("one\ntwo\nthree"), 200, 2, true},
        {QStringLiteral("one\ntwo"), 200, 2, false},
        {QString(400, QLatin1Char('x')), 150, 2, true},  // a single word wraps anywhere
        {word.repeated(60), 200, 0, false},              // no limit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.left(20).toStdString() + " lines " + std::to_string(c.lines));
        const QString shown = elideToLines(c.text, font, c.width, c.lines);
        // Text that fits, or that has no limit, must come back unchanged, without an ellipsis.
        if (!c.cut) {
            EXPECT_EQ(shown, c.text);
            continue;
        }
        EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
        // An upper bound only: the cut may leave part of the last line unused, but the ellipsis
        // must not push the text onto a further line.
        EXPECT_LE(wrappedLines(shown, font, c.width), c.lines);
        // Dropping the final ellipsis must leave an exact beginning of the input, so "one\ntwo…"
        // is checked as "one\ntwo". This rules out trimmed or altered characters before the cut.
        EXPECT_TRUE(c.text.startsWith(shown.chopped(1)));
    }
}

TEST_F(KitTest, ASnackBarWithALineLimitCutsItsText) {
    QWidget window;
    window.resize(420, 720);
    window.show();
    const QString longText = QStringLiteral("could not share the poster ").repeated(20);
    auto* bar = SnackBar::show(&window, longText, std::chrono::seconds(4), {.maxLines = 3});
    EXPECT_TRUE(bar->text().endsWith(QChar(0x2026)));
    // Same window and same text but no options, so the difference in height below comes from the
    // line limit alone.
    auto* whole = SnackBar::show(&window, longText);
    EXPECT_EQ(whole->text(), longText);
    EXPECT_LT(bar->height(), whole->height());
}

TEST_F(KitTest, BulletTextOpensItselfWithoutAnEvent) {
    QStringList opened;
    // Each call appends two entries, the link and the event. One click therefore has to give
    // exactly two, the second one empty; opening the link twice would give four.
    kitEnvironment().openLink = [&](const QString& link, const QString& event) {
        opened << link << event;
    };
    BulletText bullet(QStringLiteral("https://example.com/help"), Qt::black);
    bullet.show();
    QTest::mouseClick(bullet.findChild<QLabel*>(QStringLiteral("bulletLabel")), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList({"https://example.com/help", ""}));
}

TEST_F(KitTest, GlowButtonTapsAndAnimatesItsGlow) {
    int taps = 0;
    GlowButton button(QSize(120, 50), Qt::green, 20, new QLabel(QStringLiteral("Go")),
                      [&] { ++taps; });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    button.setGlow(QSize(140, 60), Qt::red, 0);
    // The comparison is exact, so sizes passed through during the animation keep the wait going
    // until 140 by 60 is reached.
    ASSERT_TRUE(spinUntil([&] { return button.size() == QSize(140, 60); }));
}

TEST(Painters, DrawInsideTheirBox) {
    QImage image(100, 40, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Clearing it first makes alpha 0 mean that nothing was
    // painted there.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        DashedLinePainter(Qt::black).paint(painter, image.size());
    }
    // Dashes of 4 every 8 along the middle line.
    EXPECT_NE(image.pixelColor(1, 20).alpha(), 0);
    // The first dash covers x 0 to 3 and the gap 4 to 7, so x 6 is empty while 1 and 9 are
    // painted.
    EXPECT_EQ(image.pixelColor(6, 20).alpha(), 0);
    EXPECT_NE(image.pixelColor(9, 20).alpha(), 0);
    EXPECT_EQ(image.pixelColor(1, 5).alpha(), 0);

    QImage logo(60, 60, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    {
        QPainter painter(&logo);
        SearchEngineLogoPainter().paint(painter, logo.size());
    }
    // rgb() drops the alpha value, so this compares colour only. An unpainted pixel would read as
    // black and fail.
    EXPECT_EQ(logo.pixelColor(45, 30).rgb(), QColor::fromRgba(0xFF2196F3).rgb()) << "the bar";
}

TEST_F(KitTest, ThemeImages) {
    std::unique_ptr<QWidget> alert(alertIcon());
    EXPECT_EQ(alert->objectName(), QStringLiteral("alertIcon"));
    std::unique_ptr<QWidget> placeholder(errorPlaceholderIcon());
    EXPECT_EQ(placeholder->size(), QSize(60, 60));
    // The dark look's error picture shows in red, drawn through its transparency.
    useBrand(QStringLiteral("quorvane"));
    std::unique_ptr<QWidget> error(currentTheme().errorImage(nullptr));
    auto* picture = qobject_cast<FutureAssetImage*>(error.get());
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !picture->isPending(); }));
    ASSERT_TRUE(picture->showsImage());
    // No layout sizes this parentless widget, and grab() captures it at its current size, so it
    // takes its size hint first.
    picture->resize(picture->sizeHint());
    const QImage shot = picture->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(60, 60));
    EXPECT_EQ(shot.pixelColor(30, 3).rgb(), QColor::fromRgba(0xFFF44336).rgb()) << "the ring";
    EXPECT_EQ(shot.pixelColor(30, 30).rgb(), QColor::fromRgba(0xFFF44336).rgb()) << "the cross";
    // Without it, the placeholder shows once the lookup has ended.
    kitEnvironment().assetExists = [](const QString&) { return false; };
    // The lookup that succeeded above may be cached; clearing it makes the new hook decide.
    brandAssetCache().clear();
    std::unique_ptr<QWidget> missing(currentTheme().errorImage(nullptr));
    ASSERT_TRUE(spinUntil([&] {
        return missing->findChild<QWidget*>(QStringLiteral("errorPlaceholderIcon")) != nullptr;
    }));
}

TEST_F(KitTest, PicturesClosedBeforeTheirImageIsDecodedLeaveTheOthersToShowTheirs) {
    // Screens closed at once (a person going back straight away) while their pictures are
    // still being decoded; the pictures of the screen that stays show as ever.
    useBrand(QStringLiteral("quorvane"));
    for (int i = 0; i < 4; ++i) {
        // Nothing in the loop body runs the event loop, so both widgets are destroyed before this
        // thread can deliver a finished image to them.
        std::unique_ptr<QWidget> gone(currentTheme().errorImage(nullptr));
        PlanBadge goneBadge(QStringLiteral("vip"), 28);
    }
    std::unique_ptr<QWidget> error(currentTheme().errorImage(nullptr));
    auto* picture = qobject_cast<FutureAssetImage*>(error.get());
    ASSERT_NE(picture, nullptr);
    // Same type and size as the destroyed badges, so the survivor asks for the very picture whose
    // earlier requests were abandoned.
    PlanBadge badge(QStringLiteral("vip"), 28);
    ASSERT_TRUE(spinUntil([&] { return !picture->isPending() && !badge.isPending(); }));
    EXPECT_TRUE(picture->showsImage());
    EXPECT_TRUE(badge.showsImage());
    picture->resize(picture->sizeHint());
    EXPECT_EQ(picture->grab().toImage().pixelColor(30, 30).rgb(),
              QColor::fromRgba(0xFFF44336).rgb());
}

TEST_F(KitTest, PlanBadgeShowsItsImageOrTheTierIconWhileTheBrandHasNone) {
    // The bundle holds every badge; a brand without them is played by an empty one.
    for (const char* type : {"vip", "regular", "free"}) {
        SCOPED_TRACE(type);
        PlanBadge badge(QLatin1String(type), 28);
        badge.show();
        ASSERT_TRUE(spinUntil([&] { return !badge.isPending(); }));
        EXPECT_TRUE(badge.showsImage());
        // The tier icon still exists when the image has loaded; it is only hidden.
        EXPECT_FALSE(badge.icon()->isVisible());
    }
    kitEnvironment().assetExists = [](const QString&) { return false; };
    brandAssetCache().clear();
    struct Case {
        const char* type;
        const char* icon;
        const char* templ;
    };
    // "trial" has no picture or icon of its own and falls back to those of "free". The templates
    // keep {{theme}} unreplaced, because badgeTemplate returns the pattern and not a resolved
    // path.
    const Case cases[] = {
        {"vip", "vipTierIcon", "assets/images/themes/{{theme}}/vip_badge.png"},
        {"regular", "regularTierIcon", "assets/images/themes/{{theme}}/regular_badge.png"},
        {"free", "freeTierIcon", "assets/images/themes/{{theme}}/free_badge.png"},
        {"trial", "freeTierIcon", "assets/images/themes/{{theme}}/free_badge.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(PlanBadge::badgeTemplate(QLatin1String(c.type)), QLatin1String(c.templ));
        PlanBadge badge(QLatin1String(c.type), 28);
        badge.show();
        ASSERT_NE(badge.icon(), nullptr);
        EXPECT_EQ(badge.icon()->objectName(), QLatin1String(c.icon));
        EXPECT_TRUE(badge.icon()->isVisible());  // shown while the image is looked up
        ASSERT_TRUE(spinUntil([&] { return !badge.isPending(); }));
        EXPECT_FALSE(badge.showsImage());
        EXPECT_TRUE(badge.icon()->isVisible());
        EXPECT_EQ(badge.size(), QSize(28, 28));
    }
}

TEST_F(KitTest, TierIconsUseTheirSizesAndColours) {
    const AppTheme& theme = currentTheme();
    std::unique_ptr<QLabel> free(freeTierIcon(theme));
    std::unique_ptr<QLabel> regular(regularTierIcon(theme));
    // Only this icon is given a size; the other two are checked at their defaults of 28 and 20.
    std::unique_ptr<QLabel> vip(vipTierIcon(theme, 50));
    EXPECT_EQ(free->font().pixelSize(), 28);
    EXPECT_EQ(regular->font().pixelSize(), 20);
    EXPECT_EQ(vip->font().pixelSize(), 50);
    EXPECT_FALSE(free->text().isEmpty());
    EXPECT_FALSE(regular->text().isEmpty());
    EXPECT_FALSE(vip->text().isEmpty());
    // The colour is searched without regard to case because hex digits may be written either way;
    // -1 means it was not found.
    EXPECT_NE(vip->styleSheet().indexOf(QStringLiteral("f6814c"), 0, Qt::CaseInsensitive), -1)
        << vip->styleSheet().toStdString();
}

}  // namespace
}  // namespace kestro::ui_kit
