/*
 * Drives the rewards page and its neighbours (the reseller page, the refer-app page and the home
 * share card) as real widgets in a window, with the fake service behind them. The fixture puts a
 * home page on a page stack, open() pushes the rewards page over it and waits for the points
 * plans, and the tests then click, type or change the model and wait for the visible result. The
 * page builds its widgets anew when its data changes, so the helpers look widgets up by object
 * name each time. Remote config, the brand style and the route screens are shared by the whole
 * process, so what a test sets there is put back.
 */
#include "app/membership/pages/rewards_page.h"

#include "app/core/config/remote_config.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/page_stack.h"
#include "app/core/routing/route_redirect.h"
#include "app/core/routing/route_table.h"
#include "app/membership/pages/agent_page.h"
#include "app/membership/pages/link_qr_code.h"
#include "app/membership/pages/plan_tile.h"
#include "app/membership/pages/refer_app_page.h"
#include "app/membership/pages/rewards_page_state.h"
#include "app/membership/pages/share_home_card.h"
#include "app/membership/store_model.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/kit_environment.h"
#include "membership_fixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>

namespace kestro::membership {
namespace {

using namespace std::chrono_literals;

const QString kPageRedeemPath = QStringLiteral("/api/v3/points/redeem");
const QString kPageAgentStatusPath = QStringLiteral("/api/v3/user/agent/status");

class RewardsPageTest : public MembershipTest {
protected:
    void SetUp() override {
        // The base fixture comes first, since open() uses its model and service, and the referral
        // link has to be in the config before a page is opened.
        MembershipTest::SetUp();
        core::RemoteConfig::current().values =
            Json{{"referral_link", "https://kestrovpn.example/invite"}};
        window_.resize(420, 720);
        stack_ = std::make_unique<core::PageStack>(&window_);
        // A page below the rewards page, so that the stack is never left with the tested page as
        // its only one.
        stack_->push(new ui_kit::AppPage(new QLabel(QStringLiteral("home"))),
                     core::Route::Kind::Page);
        window_.show();
    }
    void TearDown() override {
        // The pages hold plain pointers to the model and the store, so the stack goes before the
        // base fixture is taken down.
        stack_.reset();
        core::RemoteConfig::current().values = Json::object();
        MembershipTest::TearDown();
    }

    // Opens the page as the app would, except that ads and account prompts are only recorded.
    // Returning means that both points plans are in the store and the widgets replaced by that
    // load are gone. The wait uses EXPECT because ASSERT cannot be used in a function that returns
    // a value.
    RewardsPage* open(const QString& scrollTo = {}) {
        RewardsPageContext context;
        context.user = model_.get();
        context.store = &store_;
        context.scrollTo = scrollTo;
        context.navigator = [this] { return stack_.get(); };
        context.showInterstitialAd = [this](const QString& region) { ads_ << region; };
        context.showAccountRequired = [this](QWidget*) { ++prompts_; };
        auto* page = new RewardsPage(std::move(context));
        stack_->push(page, core::Route::Kind::Page);
        EXPECT_TRUE(testing::spinUntil([&] { return store_.pointsPlans().size() == 2; }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page;
    }
    // Finds the visible widget of that name, or null. Replaced widgets wait for deferred deletion
    // under the same name, so they are deleted first; otherwise an old one could be found. This
    // also means that a pointer from an earlier call may dangle after the next call if the page
    // was rebuilt in between.
    template <typename Widget = QWidget>
    Widget* shown(const char* name) const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (auto* widget : window_.findChildren<Widget*>(QLatin1String(name))) {
            if (widget->isVisibleTo(&window_)) return widget;
        }
        return nullptr;
    }
    // Covers both kinds of dialog title. The list is ordered by label name, not by which dialog
    // opened first.
    QStringList dialogTitles() const {
        QStringList out;
        for (const char* name : {"dialogTitle", "confirmTitle"}) {
            for (auto* label : window_.findChildren<QLabel*>(QLatin1String(name))) {
                if (label->isVisibleTo(&window_)) out << label->text();
            }
        }
        return out;
    }
    // A missing button fails the test, but the assertion returns from this helper only, so the
    // lines after the call still run.
    void click(const char* name) {
        auto* button = shown<QPushButton>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Declared before the window and the stack, so it is destroyed after them and outlives the
    // pages that point to it.
    StoreModel store_;
    QWidget window_;
    std::unique_ptr<core::PageStack> stack_;
    QStringList ads_;
    int prompts_ = 0;
};

TEST_F(RewardsPageTest, ShowsTheReferralCodeWithItsQrCodeAndTheBalance) {
    auto user = signedInUser();
    user.point = 37;
    model_->setUser(user);
    RewardsPage* page = open();
    // The link is the configured address with the user's uid added as the u parameter.
    EXPECT_EQ(page->state().referralLink(), "https://kestrovpn.example/invite?u=1001");
    ASSERT_NE(shown<QLabel>("rewardsReferralCode"), nullptr);
    EXPECT_EQ(shown<QLabel>("rewardsReferralCode")->text(), "1001");
    auto* qr = shown<LinkQrCode>("rewardsReferralQr");
    ASSERT_NE(qr, nullptr);
    EXPECT_TRUE(qr->showsCode());
    EXPECT_LE(qr->width(), 160);
    EXPECT_EQ(shown<QLabel>("rewardsBalance")->text(), "37");
    EXPECT_EQ(shown<QLabel>("rewardsAgentTitle")->text(), "Become a reseller");
    // Redeem and withdraw; with withdrawal switched off in the config only one tab is left, as a
    // later test checks.
    EXPECT_EQ(shown<QTabBar>("rewardsPointsTabs")->count(), 2);
    // No reseller rules from the server: no rules tabs, the built-in explanation.
    EXPECT_EQ(shown("rewardsRulesTabs"), nullptr);
    EXPECT_NE(shown("rewardsBuiltInRules"), nullptr);
}

TEST_F(RewardsPageTest, SignedOutShowsNoReferralAndAsksForAnAccountBeforeRedeeming) {
    model_->setUser(std::nullopt);
    RewardsPage* page = open();
    EXPECT_FALSE(page->state().referralCode());
    EXPECT_EQ(shown("rewardsReferralCode"), nullptr);
    EXPECT_NE(shown("rewardsShareButton"), nullptr);
    EXPECT_EQ(shown<QLabel>("rewardsBalance")->text(), "0");
    // The ad for redeeming is requested although nobody is signed in, and the prompt may follow
    // later, hence the wait. The reseller button below prompts at once.
    click("redeemButton");
    ASSERT_TRUE(testing::spinUntil([&] { return prompts_ == 1; }));
    EXPECT_EQ(ads_, (QStringList{"redeem_point"}));
    click("rewardsAgentButton");
    EXPECT_EQ(prompts_, 2);
    // Neither button may reach the server without an account, and opening the page signed out must
    // not ask for the reseller status either.
    EXPECT_EQ(service_.hits(kPageRedeemPath), 0);
    EXPECT_EQ(service_.hits(kPageAgentStatusPath), 0);
}

TEST_F(RewardsPageTest, ALowBalanceWarnsWithoutAsking) {
    open();  // no points yet; the first plan needs 50
    click("redeemButton");
    ASSERT_TRUE(testing::spinUntil([&] { return !dialogTitles().isEmpty(); }));
    EXPECT_EQ(dialogTitles(), (QStringList{"Not enough points"}));
    EXPECT_EQ(service_.hits(kPageRedeemPath), 0);
}

TEST_F(RewardsPageTest, ASecondRedemptionWhileOneRunsSendsNothing) {
    // 5000 tenths are 500 points and plan 31 costs 50, so one redemption leaves 450. A second
    // would leave 400, which the balance check below would catch even without the hit count.
    service_.rewards().account(QStringLiteral("1001")).score = 5000;
    RewardsPage* page = open();
    // Called directly, with no wait between the two calls, so the second comes while the first is
    // still running.
    page->redeemSelectedPlan(QStringLiteral("31"), QStringLiteral("plan"));
    page->redeemSelectedPlan(QStringLiteral("31"), QStringLiteral("plan"));
    ASSERT_TRUE(testing::spinUntil([&] { return dialogTitles().contains("Plan redeemed"); }));
    // The busy mark has to be cleared once the redemption is over, or the page would refuse later
    // ones as well.
    EXPECT_FALSE(page->state().busy());
    EXPECT_EQ(service_.hits(kPageRedeemPath), 1);
    EXPECT_EQ(model_->user()->point, 450);
}

TEST_F(RewardsPageTest, PointsPlansWithoutAPidAreChosenByTheirIds) {
    // Taken from the fake's catalogue before the page loads it, so the page never sees a pid for
    // these plans.
    for (auto& plan : service_.plans().catalogue()) {
        if (plan.value("method", "") == "point") plan.erase("pid");
    }
    auto user = signedInUser();
    // Enough for either plan, so the low-balance warning cannot take the place of the
    // confirmation.
    user.point = 1000;
    model_->setUser(user);
    open();
    ASSERT_NE(shown("redeemButton"), nullptr);  // the first plan is the choice
    auto* picker = shown<QComboBox>("redeemPlanPicker");
    ASSERT_NE(picker, nullptr);
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Down);
    // Choosing a plan can rebuild the page, so the picker is looked up again on each try instead
    // of using the pointer from above.
    ASSERT_TRUE(testing::spinUntil([&] {
        auto* shownPicker = shown<QComboBox>("redeemPlanPicker");
        return shownPicker && shownPicker->currentIndex() == 1;
    }));
    click("redeemButton");
    // The second plan costs 3000 tenths: 300 points.
    ASSERT_TRUE(testing::spinUntil([&] {
        auto* body = shown<QLabel>("redeemConfirmBody");
        return body && body->text().contains(QStringLiteral("300"));
    }));
}

TEST_F(RewardsPageTest, AnOpenPlanListSurvivesAReloadAndThePageCatchesUpAfter) {
    open();
    // A QPointer turns null when its widget is deleted, which is how this test tells a picker that
    // was kept from one that was rebuilt.
    QPointer<QComboBox> picker = shown<QComboBox>("redeemPlanPicker");
    ASSERT_TRUE(picker);
    QTest::mouseClick(picker, Qt::LeftButton);
    ASSERT_TRUE(testing::spinUntil([&] { return picker && picker->view()->isVisible(); }));

    // The catalogue and the account notify while the list is open.
    StoreLoadOptions reload;
    // The plans were loaded a moment ago; an age limit of zero makes the store fetch them again
    // anyway.
    reload.ageLimit = 0ms;
    ASSERT_TRUE(runTask(loadStorePlans(store_, QStringLiteral("point"), token_, reload)));
    model_->notifyListeners();
    // Had the page dropped the picker during the reload, its deletion would be waiting here.
    // Running it now makes the check below meaningful.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->view()->isVisible());

    // Closed: the page is built again from what it now knows.
    QTest::keyClick(picker->view(), Qt::Key_Escape);
    EXPECT_TRUE(testing::spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !picker;
    }));
    EXPECT_NE(shown<QComboBox>("redeemPlanPicker"), nullptr);
}

TEST_F(RewardsPageTest, WithdrawTargetWithoutWithdrawalStaysOnRedeem) {
    // The value is a text holding JSON, not a nested object.
    core::RemoteConfig::current().values["agent_feature_status"] = R"({"withdraw": false})";
    RewardsPage* page = open(QStringLiteral("withdraw"));
    // The test expects that nothing moves, so there is no condition to wait for; the pause gives a
    // late jump to the withdraw section time to happen.
    testing::spinFor(50ms);
    EXPECT_FALSE(page->state().withdrawalOffered());
    EXPECT_EQ(shown<QTabBar>("rewardsPointsTabs")->count(), 1);
    EXPECT_EQ(page->state().pointsTab(), 0);
    EXPECT_NE(shown("redeemPointsSection"), nullptr);
    EXPECT_EQ(shown("withdrawSection"), nullptr);
}

TEST_F(RewardsPageTest, TheAgentTargetScrollsThereAndFadesItsHighlightInAndOut) {
    RewardsPage* page = open();
    std::vector<double> levels;
    // Reads the current highlight and notes every change of it. The waits below call this again
    // and again, so the steps of the fade collect in levels as a side effect. A missing block
    // reads as -1, which counts neither as lit nor as faded out.
    const auto level = [&] {
        auto* block = shown("rewardsAgentBlock");
        const double value = block ? block->property("highlightLevel").toDouble() : -1;
        if (levels.empty() || levels.back() != value) levels.push_back(value);
        return value;
    };
    EXPECT_EQ(level(), 0.0);
    page->scrollToSection(QStringLiteral("agent"));
    ASSERT_TRUE(testing::spinUntil([&] { return level() == 1.0; }));
    EXPECT_TRUE(page->state().agentHighlighted());
    // Seen on the way: the fade passes through the colours between.
    EXPECT_TRUE(std::any_of(levels.begin(), levels.end(), [](double v) { return v > 0 && v < 1; }));
    auto* bar = shown<QScrollArea>("rewardsScroll")->verticalScrollBar();
    // The page opened at the top, so any offset shows that it scrolled towards the block.
    EXPECT_GT(bar->value(), 0);
    ASSERT_TRUE(testing::spinUntil([&] { return level() == 0.0; }));
    EXPECT_FALSE(page->state().agentHighlighted());
}

TEST_F(RewardsPageTest, TheResellerPageHandsWithdrawBackAndStacksItsButtonsWhenNarrow) {
    QStringList sections;
    AgentPageContext context;
    context.user = model_.get();
    context.navigator = [this] { return stack_.get(); };
    // Takes the place of the rewards page: it only notes which section the reseller page asks to
    // return to.
    context.onBack = [&](const QString& section) { sections << section; };
    auto* page = new AgentPage(std::move(context));
    stack_->push(page, core::Route::Kind::Page);
    ASSERT_TRUE(testing::spinUntil([&] { return page->isVisible(); }));
    auto* share = shown<QPushButton>("agentShareButton");
    auto* withdraw = shown<QPushButton>("agentWithdrawButton");
    ASSERT_TRUE(share && withdraw);
    // The row is the page less its margins: 380 leaves 340, below 350, so the two stack.
    for (const auto& [width, stacked] : {std::pair{420, false}, std::pair{380, true}}) {
        SCOPED_TRACE(width);
        window_.resize(width, 720);
        ASSERT_TRUE(testing::spinUntil([&] { return page->width() == width; }));
        // Lets pending layout work run before the positions are compared. At 420 the row keeps 420
        // - 40 = 380, which is not below 350, so the buttons share one line and their y is equal.
        QCoreApplication::processEvents();
        EXPECT_EQ(share->y() != withdraw->y(), stacked);
    }
    // Opened from the rewards page: withdraw goes back there, to its withdraw section (the
    // router closes the page; the end-to-end test sees that).
    click("agentWithdrawButton");
    EXPECT_EQ(sections, (QStringList{"withdraw"}));
}

TEST_F(RewardsPageTest, TheResellerPagesShareButtonTakesItsPlaceAndKeepsThePagesBelow) {
    // This test needs named routes, so it uses a router in a window of its own instead of the
    // fixture's page stack. The shown() helper searches only the fixture's window, which is why
    // the button is looked up by hand below.
    QWidget window;
    window.resize(420, 720);
    auto* router = new core::AppRouter(&window, &window);
    core::appInitialized().fire();
    for (const char* name : {"home", "share", "sharePoster"}) {
        const QString route = QString::fromLatin1(name);
        // The route name is captured by value, because the builder runs later, after this pass of
        // the loop has ended.
        core::registerRouteScreen(route, [route](const QVariantMap&) {
            auto* page = new QLabel(route);
            page->setObjectName(route + QStringLiteral("Screen"));
            return page;
        });
    }
    core::registerRouteScreen(QStringLiteral("agentPage"), [this](const QVariantMap&) {
        AgentPageContext context;
        context.user = model_.get();
        return new AgentPage(std::move(context));
    });
    router->goNamed(QStringLiteral("home"));
    window.show();
    router->pushNamed(QStringLiteral("share"));
    router->pushNamed(QStringLiteral("agentPage"));
    ASSERT_EQ(router->currentRouteName(), QStringLiteral("agentPage"));
    QPushButton* share = nullptr;
    ASSERT_TRUE(testing::spinUntil([&] {
        for (auto* button : window.findChildren<QPushButton*>(QStringLiteral("agentShareButton")))
            if (button->isVisibleTo(&window)) share = button;
        return share != nullptr;
    }));
    // The stack is home, share, agentPage. The button replaces the top one, giving home, share,
    // sharePoster, so a single pop lands on share.
    QTest::mouseClick(share, Qt::LeftButton);
    ASSERT_TRUE(testing::spinUntil(
        [&] { return router->currentRouteName() == QLatin1String("sharePoster"); }));
    // Back from the poster: the rewards page the person came from, not home.
    ASSERT_TRUE(router->pop());
    EXPECT_EQ(router->currentRouteName(), QStringLiteral("share"));
    // The screen registry is not tied to this router, so the builders are removed here; the one
    // for agentPage holds a pointer to this fixture.
    for (const char* name : {"home", "share", "sharePoster", "agentPage"})
        core::unregisterRouteScreen(QString::fromLatin1(name));
}

TEST_F(RewardsPageTest, TheChosenWithdrawalOptionFollowsWhatTheServerSaysOfItNow) {
    // The state is used without a page, so the test calls afterWithdrawalOptions() itself each
    // time the list changes.
    RewardsPageState state(model_.get(), &store_);
    const auto option = [](const char* id, qint64 points) {
        account::WithdrawalOption made;
        made.id = QString::fromLatin1(id);
        made.points = points;
        // Whole-number division: 30 points make 3, and 90 make 9, the amount expected after the
        // reload.
        made.amount = points / 10;
        return made;
    };
    model_->setWithdrawalOptions({option("7", 30), option("8", 60)});
    state.afterWithdrawalOptions();
    ASSERT_TRUE(state.selectedOption());
    // The second option is chosen on purpose: falling back to the first would otherwise look the
    // same as keeping the choice.
    state.setSelectedOption(option("8", 60));

    // Reloaded: the chosen option now costs more, and stays chosen at its new price.
    model_->setWithdrawalOptions({option("7", 30), option("8", 90)});
    state.afterWithdrawalOptions();
    ASSERT_TRUE(state.selectedOption());
    EXPECT_EQ(state.selectedOption()->id, "8");
    EXPECT_EQ(state.selectedOption()->points, 90);
    EXPECT_EQ(state.selectedOption()->amount, 9);

    // No longer offered: the first option is the choice.
    model_->setWithdrawalOptions({option("7", 30)});
    state.afterWithdrawalOptions();
    ASSERT_TRUE(state.selectedOption());
    EXPECT_EQ(state.selectedOption()->id, "7");
}

TEST_F(RewardsPageTest, TheDarkHomeShareCardTurnsItsTextBlackWhileFocused) {
    // The brand key belongs to the whole process and the style is built from it, so both the key
    // and the style are set back at the end.
    const auto previousBrand = ui_kit::kitEnvironment().brandKey;
    ui_kit::kitEnvironment().brandKey = [] {
        return std::optional<QString>(QStringLiteral("quorvane"));
    };
    ui_kit::createBrandStyle();
    auto* card = new ShareHomeCard(&window_);
    card->move(100, 400);  // away from the pointer, so that only the focus counts
    // A child added to a window that is already visible stays hidden until it is shown itself.
    card->show();
    // A widget gets keyboard focus only in the active window, so the test waits for that before it
    // moves the focus.
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    auto* label = card->findChild<QLabel*>(QStringLiteral("planTileLabel"));
    ASSERT_NE(label, nullptr);
    const auto textIs = [&](const char* colour) {
        return label->styleSheet().contains(QLatin1String(colour), Qt::CaseInsensitive);
    };
    // Colours are written with the alpha first: this is opaque white, and ff000000 is opaque
    // black.
    EXPECT_TRUE(textIs("#ffffffff")) << label->styleSheet().toStdString();
    card->tile()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(card->tile()->hasFocus());
    EXPECT_TRUE(textIs("#ff000000"));
    card->tile()->clearFocus();
    EXPECT_TRUE(textIs("#ffffffff"));
    // Masked so that only the horizontal part is compared, whatever the vertical alignment is.
    EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    ui_kit::kitEnvironment().brandKey = previousBrand;
    ui_kit::createBrandStyle();
}

TEST_F(RewardsPageTest, AnotherUserStartsTheRulesOverAndIgnoresFreshness) {
    // With a reseller rule from the server the rules tabs exist, so there is a second tab to
    // choose. The wrapper stops the test if the helper fails inside.
    ASSERT_NO_FATAL_FAILURE(loadServerTexts(Json{{"rule_agent_body", "Resellers earn more."}}));
    RewardsPage* page = open();
    ASSERT_TRUE(testing::spinUntil([&] { return service_.hits(kPageAgentStatusPath) == 1; }));
    // Moved off the first tab, so that the reset to 0 below can be seen.
    page->state().setRulesTab(1);
    ASSERT_NE(shown<QTabBar>("rewardsRulesTabs"), nullptr);

    auto other = signedInUser();
    other.uid = QStringLiteral("1002");
    other.token = service_.accounts().issueToken(QStringLiteral("crowded"), QStringLiteral("d2"));
    model_->setUser(other);
    model_->notifyListeners();
    EXPECT_EQ(page->state().rulesTab(), 0);
    EXPECT_EQ(page->state().referralCode(), "1002");
    // The first status answer is far younger than 60 s, so this second request shows that the age
    // limit was set aside for the new user. Afterwards the limit is back at 60 s.
    ASSERT_TRUE(testing::spinUntil([&] { return service_.hits(kPageAgentStatusPath) == 2; }));
    EXPECT_EQ(page->state().maxAge(), 60s);
}

// The keys are tried in the order refer_app_link, computer_refer_mobile, official_web_domain. A
// key that is present wins even when its value is empty: the second case gives no link although
// the next key holds one.
TEST_F(RewardsPageTest, ReferAppLinkTakesTheFirstPresentKey) {
    struct Case {
        Json values;
        const char* link;
    };
    const Case cases[] = {
        {Json{{"computer_refer_mobile", "https://m.kestrovpn.example"},
              {"official_web_domain", "https://kestrovpn.example"}},
         "https://m.kestrovpn.example"},
        {Json{{"refer_app_link", ""}, {"computer_refer_mobile", "https://m.kestrovpn.example"}},
         ""},
        {Json{{"official_web_domain", "https://kestrovpn.example"}}, "https://kestrovpn.example"},
        {Json::object(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // Set before the page is constructed, since the link is read straight after that; the
        // fixture clears the config at the end.
        core::RemoteConfig::current().values = c.values;
        ReferAppPage page;
        EXPECT_EQ(page.link(), QString::fromLatin1(c.link));
        // Without a link the page leaves out both the copy button and the code, but the message
        // stays.
        const bool linked = !page.link().isEmpty();
        EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("referAppCopyButton")) != nullptr,
                  linked);
        EXPECT_EQ(page.findChild<LinkQrCode*>() != nullptr, linked);
        EXPECT_NE(page.findChild<QLabel*>(QStringLiteral("referAppMessage")), nullptr);
    }
}

}  // namespace
}  // namespace kestro::membership
