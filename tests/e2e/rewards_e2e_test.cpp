/*
 * Takes a member through the rewards programme by its screens: points are redeemed for a plan, a
 * reseller wallet is saved, points are withdrawn to it, and the history lists the results. The
 * balance links the steps, going from 100 to 50 after the redemption and to 20 after the
 * withdrawal, so their order and amounts cannot be changed alone. The fixture sets the service's
 * score and referral link before the host starts, and its helpers wait for shown widgets and for
 * dialogs to close between steps.
 */
#include "app/account/user_model.h"
#include "app/core/routing/app_router.h"
#include "app/core/startup/shared_models.h"
#include "app/membership/pages/agent_page.h"
#include "app/membership/pages/link_qr_code.h"
#include "app/membership/pages/plan_tile.h"
#include "app/membership/pages/rewards_page.h"
#include "app/membership/pages/share_home_card.h"
#include "app/membership/store_model.h"
#include "tests/e2e/host_app_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kestro {
namespace {

using namespace std::chrono_literals;

// Typed once on the reseller page, then expected unchanged in the user model and on the withdraw
// tab.
const QString kRewardsWallet = QStringLiteral("TQn9Y2khEsLJW1ChVWFMSMeRDow5KcbLSE");

// The rewards programme through the real screens, after a sign-in through the login page,
// with the host and the test service.
class RewardsEndToEnd : public testing::HostAppEndToEnd {
protected:
    void SetUp() override {
        service.configContent().config.insert(
            QStringLiteral("en"), R"({"referral_link":"https://kestrovpn.example/invite"})");
        // Set before the host starts, so the sign-in cannot meet the account without this score.
        service.rewards().account(QStringLiteral("1001")).score = 1000;
        HostAppEndToEnd::SetUp();
        startHost();
        ASSERT_NO_FATAL_FAILURE(agreeToConsent());
        ASSERT_TRUE(reachedFirstScreen()) << logMessages().join('\n').toStdString();
    }

    // Gives an empty string while no such label is shown, so a wait for a text also waits for its
    // label. Of several labels the last one counts.
    QString shownText(const char* name) const {
        const auto labels = shown<QLabel>(name);
        return labels.isEmpty() ? QString() : labels.last()->text();
    }
    QStringList dialogTitles() const {
        QStringList out;
        for (auto* label : shown<QLabel>("dialogTitle")) out << label->text();
        for (auto* label : shown<QLabel>("confirmTitle")) out << label->text();
        return out;
    }
    void clickShown(const char* name) {
        QPushButton* button = nullptr;
        ASSERT_TRUE(testing::spinUntil([&] {
            const auto buttons = shown<QPushButton>(name);
            button = buttons.isEmpty() ? nullptr : buttons.last();
            // The button must be enabled too, since a click on a disabled one does nothing and the
            // test would then wait for a dialog that never comes.
            return button != nullptr && button->isEnabled();
        })) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Confirms the question titled `question`, then closes the message titled `result`.
    void confirmThenClose(const char* question, const char* result) {
        // The question has to be on screen before its button is looked for.
        ASSERT_TRUE(testing::spinUntil([&] { return dialogTitles().contains(question); }))
            << dialogTitles().join(',').toStdString();
        clickShown("confirm_delete_button");
        ASSERT_TRUE(testing::spinUntil([&] { return dialogTitles().contains(result); }))
            << dialogTitles().join(',').toStdString();
        clickShown("popup_dismiss_button");
        // Waits until the titles are gone, so that the next step cannot take this dialog for its
        // own.
        ASSERT_TRUE(testing::spinUntil([&] { return dialogTitles().isEmpty(); }));
    }
};

TEST_P(RewardsEndToEnd, RedeemsAppliesSavesAWalletWithdrawsAndListsItAll) {
    const auto& models = core::sharedModels();
    ASSERT_NO_FATAL_FAILURE(signInToHome(QStringLiteral("tester@example.com"),
                                         testservice::AccountStore::kSamplePassword));
    // The balance is awaited in the model first, because the rewards page's balance is later
    // checked without a wait.
    ASSERT_TRUE(testing::spinUntil([&] { return models.user->user()->point == 100; }));

    // The home screen's share card opens the rewards page where the home screen places it.
    const auto cards = shown<membership::ShareHomeCard>("shareHomeCard");
    if (cards.isEmpty()) {
        core::AppRouter::current()->push(QStringLiteral("/share"));
    } else {
        QTest::mouseClick(cards.first()->tile(), Qt::LeftButton);
    }
    ASSERT_TRUE(testing::spinUntil([&] { return shownText("rewardsReferralCode") == "1001"; }));
    const auto codes = shown<membership::LinkQrCode>("rewardsReferralQr");
    ASSERT_FALSE(codes.isEmpty());
    EXPECT_TRUE(codes.last()->showsCode());
    EXPECT_EQ(shownText("rewardsBalance"), "100");

    // A points plan for 50 points.
    ASSERT_TRUE(testing::spinUntil([&] { return models.store->pointsPlans().size() == 2; }));
    // The catalogue lists the week first; the day is the one the balance covers.
    const auto pickers = shown<QComboBox>("redeemPlanPicker");
    ASSERT_FALSE(pickers.isEmpty());
    // Matches a part of the item's text, so the item may say more than the plan's name. The result
    // is -1 when nothing matches, which the next check catches.
    const int day = pickers.last()->findText(QStringLiteral("VIP day"), Qt::MatchContains);
    ASSERT_GE(day, 0);
    // Setting the index in code does not send activated, the signal of a user's choice, so it is
    // sent by hand. The index comes first, so that a slot which reads the current item finds the
    // day.
    pickers.last()->setCurrentIndex(day);
    emit pickers.last()->activated(day);  // as a pick by the user
    clickShown("redeemButton");
    ASSERT_NO_FATAL_FAILURE(confirmThenClose("Redeem this plan?", "Plan redeemed"));
    // 100 points less the plan's 50.
    ASSERT_TRUE(testing::spinUntil([&] { return shownText("rewardsBalance") == "50"; }));

    // The application makes the user a reseller and opens the reseller page.
    clickShown("rewardsAgentButton");
    ASSERT_TRUE(testing::spinUntil([&] { return !shown<QLineEdit>("agentWalletEdit").isEmpty(); }));
    auto* wallet = shown<QLineEdit>("agentWalletEdit").last();
    // Empties the field first, so that the typed address is all it holds.
    wallet->clear();
    QTest::keyClicks(wallet, kRewardsWallet);
    clickShown("agentSaveButton");
    // Saving asks no question, so confirmThenClose does not fit here and the message is awaited
    // and closed directly.
    ASSERT_TRUE(testing::spinUntil([&] { return dialogTitles().contains("Saved"); }))
        << dialogTitles().join(',').toStdString();
    clickShown("popup_dismiss_button");
    ASSERT_TRUE(testing::spinUntil([&] { return dialogTitles().isEmpty(); }));
    // Checked before it is used below, as a user who is no reseller may have no such info.
    ASSERT_TRUE(models.user->agentInfo());
    EXPECT_EQ(models.user->agentInfo()->usdtWalletAddress, kRewardsWallet);

    // Back on the same rewards page, at the withdraw tab: 30 points for 3 USDT.
    clickShown("agentWithdrawButton");
    ASSERT_TRUE(testing::spinUntil([&] { return shown<membership::AgentPage>().isEmpty(); }));
    // Pages already given to deleteLater are destroyed now. The count that follows includes hidden
    // pages too, so a page still waiting for deletion would be counted, and a second rewards page
    // would show up as 2.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->findChildren<membership::RewardsPage*>().size(), 1);
    ASSERT_TRUE(
        testing::spinUntil([&] { return shownText("withdrawWalletAddress") == kRewardsWallet; }));
    clickShown("withdrawButton");
    ASSERT_NO_FATAL_FAILURE(confirmThenClose("Withdraw these points?", "Withdrawal requested"));
    // 50 points less the 30 withdrawn.
    ASSERT_TRUE(testing::spinUntil([&] { return shownText("rewardsBalance") == "20"; }));

    // The history lists the withdrawal, the redemption and the referral, newest first.
    clickShown("rewardsHistoryButton");
    QStringList points;
    ASSERT_TRUE(testing::spinUntil([&] {
        // Cleared on every poll, or labels from earlier polls would add up: a single row seen
        // three times would pass for three rows.
        points.clear();
        for (auto* label : shown<QLabel>("historyPoints")) points << label->text();
        return points.size() == 3;
    }));
    // The labels are compared in the order in which they are found, so this checks the sorting as
    // well as the signs and amounts.
    EXPECT_EQ(points, (QStringList{"-30", "-50", "20"}));
    QStringList activities;
    for (auto* label : shown<QLabel>("historyActivity")) activities << label->text();
    // value() gives an empty string for a missing row, so a short list fails the comparison
    // instead of reading past its end.
    EXPECT_EQ(activities.value(0), "Withdrawal");
    EXPECT_EQ(activities.value(1), "Redeemed VIP day");
    EXPECT_EQ(activities.value(2), "A friend signed up friend 1002");
}

INSTANTIATE_TEST_SUITE_P(Backends, RewardsEndToEnd,
                         ::testing::Values(testing::Backend::PacketTunnel), testing::backendName);

}  // namespace
}  // namespace kestro
