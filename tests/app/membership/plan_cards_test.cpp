/*
 * Drives the membership cards with answers the test controls and checks the text, colours, tickers
 * and disconnect requests that follow. The state objects read their sources during an update, and
 * the tests call tick() by hand, so no test has to wait for a real second or minute. Where a whole
 * card is built, its tile is read after each update to show that the state reached the widget. The
 * popup tests work differently: they open a dialog on a page stack, click a button and then run
 * the returned task to get the answer.
 */
#include "app/core/routing/page_stack.h"
#include "app/membership/pages/plan_status_card.h"
#include "app/membership/pages/plan_summary_card.h"
#include "app/membership/pages/plan_tile.h"
#include "app/membership/pages/share_and_earn_dialog.h"
#include "app/ui_kit/app_page.h"
#include "membership_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace kestro::membership {
namespace {

using namespace std::chrono_literals;

// Sources whose answers the test sets, and a count of the disconnects asked for.
struct ManualPlan {
    std::chrono::milliseconds left{0};
    QString traffic = QStringLiteral("1 GB");
    bool hostReady = true;
    int disconnects = 0;
    std::optional<account::UserAccount> user;

    // Each function captures this, so a field changed later is seen at the next update without new
    // sources. The ManualPlan must therefore stay in place and outlive the state or card that was
    // given its sources.
    PlanCardSources sources() {
        PlanCardSources s;
        s.remainingPlanTime = [this] { return left; };
        s.remainingTraffic = [this] { return traffic; };
        // The pointer leads into the optional itself, so it is good only until user is reset or
        // assigned. Null stands for no account.
        s.user = [this]() -> const account::UserAccount* { return user ? &*user : nullptr; };
        s.apiHostReady = [this] { return hostReady; };
        s.disconnectVpn = [this] { ++disconnects; };
        return s;
    }
};

class PlanCardsTest : public MembershipTest {};

TEST_F(PlanCardsTest, StatusTextByTimeLeft) {
    struct Case {
        std::chrono::seconds left;
        const char* text;
        bool ticking;
    };
    // Whole days show from 24 hours up, with a plus when something is left over: 48h + 1s gives
    // "2+ days", 48h exactly "2 days". Below a day the text is a clock and the ticker runs, except
    // at zero, where there is nothing left to count.
    const Case cases[] = {
        {48h + 1s, "2+ days", false}, {48h, "2 days", false}, {23h + 59min + 59s, "23:59:59", true},
        {59s, "0:00:59", true},       {0s, "0:00:00", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ManualPlan plan;
        plan.left = c.left;
        PlanStatusCardState state(plan.sources());
        state.updatePlanStatusText();
        EXPECT_EQ(state.timeLeftText(), QString::fromLatin1(c.text));
        EXPECT_EQ(state.tickerRunning(), c.ticking);
        // Expiry means less than one whole second left, which of these cases only 0s meets. That
        // single update also asks for the disconnect, once.
        EXPECT_EQ(state.timeExpired(), c.left < 1s);
        EXPECT_EQ(plan.disconnects, c.left < 1s ? 1 : 0);
    }
}

TEST_F(PlanCardsTest, TheSecondTickerCountsDownAndARefreshKeepsIt) {
    ManualPlan plan;
    plan.left = 23h + 59min + 59s;
    PlanStatusCardState state(plan.sources());
    state.updatePlanStatusText();
    // Ticks count down from the state's own value, not from the source: plan.left still says
    // 23:59:59 while two ticks bring the text to 23:59:57.
    state.tick();
    state.tick();
    EXPECT_EQ(state.timeLeftText(), QStringLiteral("23:59:57"));
    plan.left = 20h;  // a refresh while the ticker runs changes nothing
    state.updatePlanStatusText();
    EXPECT_TRUE(state.tickerRunning());
    EXPECT_EQ(state.timeLeftText(), QStringLiteral("23:59:57"));

    // A day or more again stops it.
    plan.left = 30h;
    state.updatePlanStatusText();
    EXPECT_FALSE(state.tickerRunning());
    EXPECT_EQ(state.timeLeftText(), QStringLiteral("1+ days"));

    // The last second runs out at the tick that finds less than one left.
    plan.left = 1500ms;
    state.updatePlanStatusText();
    EXPECT_EQ(state.timeLeftText(), QStringLiteral("0:00:01"));
    state.tick();
    EXPECT_EQ(state.timeLeftText(), QStringLiteral("0:00:00"));
    // The first tick uses up the whole second and only brings the clock to zero. The expiry, the
    // stopped ticker and the one disconnect come with the second tick, so a clock at zero is not
    // yet an expired plan.
    EXPECT_FALSE(state.timeExpired());
    EXPECT_EQ(plan.disconnects, 0);
    state.tick();
    EXPECT_TRUE(state.timeExpired());
    EXPECT_FALSE(state.tickerRunning());
    EXPECT_FALSE(state.showDataTile());
    EXPECT_EQ(plan.disconnects, 1);
}

TEST_F(PlanCardsTest, NoDataLeftAsksForADisconnectEvenWithTheTunnelOff) {
    ManualPlan plan;
    plan.left = 72h;
    plan.traffic = kNoTrafficText;
    // Building the card already runs an update, which is why a disconnect is counted before the
    // test calls anything. With a null model the answers come from the given sources alone.
    PlanStatusCard card(nullptr, plan.sources());
    EXPECT_EQ(plan.disconnects, 1);
    EXPECT_TRUE(card.state().dataExhausted());
    // Used-up data puts the data on the tile by itself, although three days of time remain.
    EXPECT_TRUE(card.state().showDataTile());
    EXPECT_EQ(card.tile()->labelText(), QStringLiteral("Data left"));
    EXPECT_EQ(card.tile()->valueText(), kNoTrafficText);
    EXPECT_EQ(card.tile()->valueColor(), QColor::fromRgba(0xFFF44336));

    // A tap shows the time again; no host answering, no disconnect asked for.
    QTest::mouseClick(card.tile(), Qt::LeftButton);
    EXPECT_EQ(card.tile()->labelText(), QStringLiteral("Time left"));
    EXPECT_EQ(card.tile()->valueText(), QStringLiteral("3 days"));
    // The data is still used up here; only the host check holds the request back, so the count
    // stays at the 1 from construction.
    plan.hostReady = false;
    card.state().updatePlanStatusText();
    EXPECT_EQ(plan.disconnects, 1);

    // Both run out: both red, the tile keeps its choice.
    plan.hostReady = true;
    plan.left = 0ms;
    card.state().updatePlanStatusText();
    EXPECT_TRUE(card.state().timeExpired());
    EXPECT_TRUE(card.state().dataExhausted());
    // Expiry alone leaves showDataTile() false, as the countdown test shows with 1 GB left; the
    // used-up data makes the difference here.
    EXPECT_TRUE(card.state().showDataTile());
    EXPECT_EQ(card.tile()->valueColor(), QColor::fromRgba(0xFFF44336));
}

TEST_F(PlanCardsTest, TheCardFollowsTheAccountModel) {
    // No sources are passed, so the card takes its answers from the model and must react to the
    // model's notification, without an update call from the test.
    PlanStatusCard card(model_.get());
    EXPECT_EQ(card.tile()->labelText(), QStringLiteral("Time left"));
    EXPECT_TRUE(card.tile()->valueText().endsWith(QStringLiteral("days")));
    auto ending = signedInUser();
    ending.endTime = QDateTime::currentDateTime().addSecs(3600);
    model_->setUser(ending);
    model_->notifyListeners();
    EXPECT_TRUE(card.state().tickerRunning());
    // The time left is measured against the real clock, so a few milliseconds usually turn the
    // 3600 seconds into 0:59:59. The full hour is accepted for a run that loses no time.
    EXPECT_TRUE(card.tile()->valueText().startsWith(QStringLiteral("0:59:")) ||
                card.tile()->valueText() == QStringLiteral("1:00:00"));
}

TEST_F(PlanCardsTest, TheSummaryTurnsRedAtTheFirstTickUnder61Seconds) {
    ManualPlan plan;
    plan.left = 30min;
    PlanSummaryCardState state(plan.sources());
    state.updatePlanSummary();
    EXPECT_TRUE(state.tickerRunning());
    // Each tick here takes off a minute: 30 minutes less 29 ticks leaves 60 seconds. The limit is
    // checked at a tick, so those 60 seconds count as expired only when the thirtieth tick finds
    // them.
    for (int i = 0; i < 29; ++i) state.tick();
    EXPECT_FALSE(state.expired());
    EXPECT_EQ(state.remainingTime(), 60s);
    state.tick();
    EXPECT_TRUE(state.expired());
    EXPECT_FALSE(state.tickerRunning());

    // Renewed: the next refresh shows it in the normal colour.
    plan.left = 240h;
    state.updatePlanSummary();
    EXPECT_FALSE(state.expired());
    EXPECT_FALSE(state.tickerRunning());
}

TEST_F(PlanCardsTest, TheSummaryShowsTheEndAndThePoints) {
    ManualPlan plan;
    plan.left = 240h;
    plan.user = signedInUser();
    plan.user->point = 125;
    // The tile prints this date and not one worked out from plan.left; the 240 hours only keep the
    // summary from being expired.
    plan.user->endTime = QDateTime(QDate(2026, 3, 4), QTime(5, 6));
    PlanSummaryCard card(nullptr, plan.sources());
    EXPECT_EQ(card.timeTile()->labelText(), QStringLiteral("Expires"));
    EXPECT_EQ(card.timeTile()->valueText(), QStringLiteral("2026-03-04 05:06"));
    // No colour set means the tile keeps its normal one; the red appears only after expiry, below.
    EXPECT_EQ(card.timeTile()->valueColor(), std::nullopt);
    EXPECT_EQ(card.pointsTile()->labelText(), QStringLiteral("My points"));
    EXPECT_EQ(card.pointsTile()->valueText(), QStringLiteral("125"));
    EXPECT_EQ(card.timeTile()->accessibleName(), QStringLiteral("Expires: 2026-03-04 05:06"));

    // Two things change at once: without a user the texts fall back to N/A and 0, and with no time
    // left the value turns red.
    plan.user.reset();
    plan.left = 0ms;
    card.state().updatePlanSummary();
    EXPECT_EQ(card.timeTile()->valueText(), QStringLiteral("N/A"));
    EXPECT_EQ(card.timeTile()->valueColor(), QColor::fromRgba(0xFFF44336));
    EXPECT_EQ(card.pointsTile()->valueText(), QStringLiteral("0"));
}

// Holds a shown window with a page stack and one plain page, so that a popup has something to lie
// on. The stack is declared after the window it points to and is thus destroyed first.
class PlanPopupTest : public MembershipTest {
protected:
    void SetUp() override {
        MembershipTest::SetUp();
        window_.resize(420, 720);
        stack_ = std::make_unique<core::PageStack>(&window_);
        stack_->push(new ui_kit::AppPage(new QLabel(QStringLiteral("below"))),
                     core::Route::Kind::Page);
        window_.show();
    }
    // Collects the titles of all dialogs still in the window, including a closed one whose
    // deletion is pending, so the tests can tell that exactly one popup is there.
    QStringList titles() const {
        QStringList out;
        for (auto* label : window_.findChildren<QLabel*>(QStringLiteral("dialogTitle"))) {
            out << label->text();
        }
        return out;
    }

    QWidget window_;
    std::unique_ptr<core::PageStack> stack_;
};

TEST_F(PlanPopupTest, TheExpiredPopupTriesTheGuestKeysFirstAndAnswersShare) {
    // The popup is already on screen when this call returns; the task is kept and run only after
    // the click, to fetch the answer.
    auto shown = planExpiredPopup(*stack_, false);
    // The guest keys have texts: the guest title shows.
    EXPECT_EQ(titles(), (QStringList{"Your free time is up"}));
    auto* share = window_.findChild<QPushButton*>(QStringLiteral("shareAndEarnButton"));
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(share->text(), QStringLiteral("Share and earn"));
    QTest::mouseClick(share, Qt::LeftButton);
    const auto result = runTask(std::move(shown));
    // The answer sits two layers deep, so both are checked before it is read.
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->toString(), QStringLiteral("share"));
    // Closed dialogs may be waiting for deferred deletion. Carrying it out now keeps the first
    // title out of the list that titles() returns for the second popup.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    auto signedIn = planExpiredPopup(*stack_, true);
    EXPECT_EQ(titles(), (QStringList{"Your plan has ended"}));
    QTest::mouseClick(window_.findChild<QPushButton*>(QStringLiteral("popup_dismiss_button")),
                      Qt::LeftButton);
    const auto dismissed = runTask(std::move(signedIn));
    ASSERT_TRUE(dismissed);
    EXPECT_EQ(**dismissed, QVariant(true));
}

}  // namespace
}  // namespace kestro::membership
