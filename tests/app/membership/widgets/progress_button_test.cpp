/*
 * Checks a button that narrows into a spinner as an animation's value rises and widens again as it
 * falls. One test calls the static width function directly; the others share a fixture that puts
 * the button in a shown window, 420 wide, with an animation that is never started, only moved by
 * hand through setCurrentTime. Input events go to the button, and the outcome is read from its
 * getters and a press counter. The window must go before the animation, because the button is
 * given the animation as a bare pointer.
 */
#include "app/membership/widgets/progress_button.h"

#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/circular_spinner.h"
#include "tests/app/ui_kit/kit_fixture.h"

#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kestro::membership {
namespace {

TEST(ProgressButtonWidth, NarrowsOverTheFirstPartOfTheRun) {
    struct Case {
        double value;
        double width;
    };
    // The width falls in a straight line from 400 to 50 over the values 0 to 0.15: 0.075 is
    // halfway, so 400 - 350 / 2 = 225. Below 0 it stays at 400, and past 0.15 at 50.
    const Case cases[] = {{-0.1, 400}, {0, 400}, {0.075, 225}, {0.15, 50}, {0.5, 50}, {1, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_DOUBLE_EQ(ProgressButton::widthAt(c.value), c.width);
    }
}

// The page's 1 s animation, moved by hand: the button follows its value.
class ProgressButtonTest : public ui_kit::testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        controller_ = std::make_unique<QVariantAnimation>();
        controller_->setStartValue(0.0);
        controller_->setEndValue(1.0);
        controller_->setDuration(1000);
        window_ = std::make_unique<QWidget>();
        window_->resize(420, 200);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        button_ = new ProgressButton({.label = QStringLiteral("Sign in"),
                                      .onPressed = [this] { ++presses_; },
                                      .controller = controller_.get()},
                                     window_.get());
        layout->addWidget(button_);
        layout->addStretch();
        window_->show();
        // Handles the pending layout and show events, so the button has its real geometry before a
        // test clicks at fixed points. The spinner's isVisible() also needs the shown window,
        // since a child of a hidden window is never visible.
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        window_.reset();
        controller_.reset();
        KitTest::TearDown();
    }
    // Sends the event straight to the button, so the hover state can be set without moving the
    // real pointer.
    void hover(bool on) {
        if (on) {
            QEnterEvent enter(QPointF(210, 25), QPointF(210, 25), QPointF(210, 25));
            QApplication::sendEvent(button_, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(button_, &leave);
        }
    }

    std::unique_ptr<QVariantAnimation> controller_;
    std::unique_ptr<QWidget> window_;
    ProgressButton* button_ = nullptr;
    int presses_ = 0;
};

TEST_F(ProgressButtonTest, ShrinksToASpinnerAndWidensAgain) {
    struct Step {
        int ms;
        double width;
        bool label;
    };
    // Forward as the request starts, then backward as it ends.
    const Step steps[] = {{0, 400, true},
                          {100, 400 - 350 * 100 / 150.0, true},
                          {140, 400 - 350 * 140 / 150.0, false},
                          {150, 50, false},
                          {600, 50, false},
                          {1000, 50, false},
                          {120, 400 - 350 * 120 / 150.0, true},
                          {0, 400, true}};
    // All steps run on one button, so each starts from the state the last one left. At 140 ms the
    // value is 0.14 and the width 400 - 350 * 140 / 150 = 73.3, too narrow for the label; on the
    // way back 120 ms gives 120, wide enough again.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.ms);
        controller_->setCurrentTime(s.ms);
        EXPECT_NEAR(button_->currentWidth(), s.width, 1e-9);
        EXPECT_EQ(button_->showsLabel(), s.label);
        EXPECT_EQ(button_->spinner()->isVisible(), !s.label);
        EXPECT_EQ(button_->buttonRect().center().x(), button_->rect().center().x()) << "centred";
        EXPECT_EQ(button_->buttonRect().height(), 50);
    }
}

TEST_F(ProgressButtonTest, TapsCountOnlyOnTheButton) {
    QTest::mouseClick(button_, Qt::LeftButton, {}, QPoint(210, 25));
    EXPECT_EQ(presses_, 1);
    controller_->setCurrentTime(1000);
    // The narrowed button is 50 wide and centred on 210, so it spans about 185 to 235 and x = 20
    // misses it. At full width, from 10 to 410, the same point would have hit.
    QTest::mouseClick(button_, Qt::LeftButton, {}, QPoint(20, 25));
    EXPECT_EQ(presses_, 1) << "beside the narrowed button";
    QTest::mouseClick(button_, Qt::LeftButton, {}, QPoint(210, 25));
    EXPECT_EQ(presses_, 2) << "the spinner still takes taps; the page ignores them while busy";
    button_->setFocus();
    // Return and the keypad's Enter are separate key codes, and each must press once: 2 + 2 = 4.
    QTest::keyClick(button_, Qt::Key_Return);
    QTest::keyClick(button_, Qt::Key_Enter);
    EXPECT_EQ(presses_, 4);
}

TEST_F(ProgressButtonTest, LookFollowsThemeAndHover) {
    const QColor amber = QColor::fromRgba(0xFFF8B500);
    // Neither the pointer (wherever the platform puts it) nor focus on it: both look alike.
    hover(false);
    button_->clearFocus();
    ASSERT_FALSE(button_->hasFocus());
    ProgressButtonDecoration look = button_->currentDecoration();
    EXPECT_EQ(look.fill, amber);
    EXPECT_EQ(look.borderWidth, 0);
    EXPECT_EQ(look.shape, ui_kit::ButtonShape::RoundedRectangle);
    EXPECT_EQ(look.cornerRadius, 8);
    EXPECT_EQ(button_->contentColor(), QColor(Qt::black));

    hover(true);
    ASSERT_TRUE(button_->isHovered());
    look = button_->currentDecoration();
    EXPECT_EQ(look.fill, QColor(Qt::white));
    EXPECT_DOUBLE_EQ(look.borderWidth, 1.7);
    EXPECT_EQ(look.border, amber);
    EXPECT_EQ(button_->contentColor(), QColor(Qt::black));
    // The spinner's colour swaps with the fills checked above: amber when the fill is white, white
    // when it is amber.
    controller_->setCurrentTime(1000);
    EXPECT_EQ(button_->spinner()->color(), amber) << "a hovered spinner is in the accent";
    hover(false);
    EXPECT_EQ(button_->spinner()->color(), QColor(Qt::white));
    EXPECT_DOUBLE_EQ(button_->spinner()->strokeWidth(), 4);
}

TEST_F(ProgressButtonTest, DarkLookAndGivenOptions) {
    useBrand(QStringLiteral("quorvane"));
    ASSERT_TRUE(ui_kit::currentTheme().isDark());
    ProgressButton dark({.label = QStringLiteral("Go"), .controller = controller_.get()});
    const ProgressButtonDecoration look = dark.currentDecoration();
    EXPECT_EQ(look.fill, QColor::fromRgba(0xFF0EBA6C));
    EXPECT_EQ(look.shape, ui_kit::ButtonShape::Stadium);
    EXPECT_DOUBLE_EQ(look.borderWidth, 1.0);
    EXPECT_EQ(dark.contentColor(), QColor(Qt::white));

    const ProgressButtonDecoration given{.fill = QColor(Qt::red), .borderWidth = 2};
    ProgressButton custom({.label = QStringLiteral("Go"),
                           .controller = controller_.get(),
                           .decoration = given,
                           .labelColor = QColor(Qt::blue)});
    EXPECT_EQ(custom.currentDecoration().fill, QColor(Qt::red));
    EXPECT_EQ(custom.contentColor(), QColor(Qt::blue));

    ProgressButton idle({.label = QStringLiteral("Go")});
    EXPECT_EQ(idle.currentWidth(), 400) << "no controller: the full width";
    // Drawn for a person to look at, never compared.
    custom.resize(420, 50);
    // grab() paints the widget without showing it, so the paint code runs here too.
    EXPECT_FALSE(custom.grab().isNull());
}

}  // namespace
}  // namespace kestro::membership
