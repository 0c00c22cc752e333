#include "app/account/user_model.h"
#include "app/core/routing/app_router.h"
#include "app/core/startup/shared_models.h"
#include "app/engagement/home_notice_dialog.h"
#include "app/membership/pages/plan_access_row.h"
#include "app/membership/pages/plan_tile.h"
#include "app/membership/plan_access.h"
#include "app/ui_kit/menu_row.h"
#include "tests/e2e/host_app_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QToolButton>

namespace kestro {
namespace {

using membership::PlanAccessRowKind;

// The member account of the shared world through the real screens: the host, the test
// service serving the world, and a sign-in through the login page.
class WorldMembershipEndToEnd : public testing::HostAppEndToEnd {
protected:
    void SetUp() override {
        HostAppEndToEnd::SetUp();
        // Once the service listens: the world's links name its address.
        QString error;
        ASSERT_TRUE(service.useWorld(&error)) << error.toStdString();
        startHost();
        ASSERT_NO_FATAL_FAILURE(agreeToConsent());
        ASSERT_TRUE(reachedFirstScreen()) << logMessages().join('\n').toStdString();
    }

    QString shownText(const char* name) const {
        const auto labels = shown<QLabel>(name);
        return labels.isEmpty() ? QString() : labels.last()->text();
    }
    // The trailing text of the account menu's row for `route`.
    QString menuTrailing(const char* route) const {
        const QString name = QStringLiteral("menu_") + QLatin1String(route);
        for (auto* tile : shown<ui_kit::MenuTile>()) {
            if (tile->objectName() == name) return tile->look().trailingText.value_or(QString());
        }
        return {};
    }
    membership::PlanAccessRow* row(const QString& oid) const {
        for (auto* row : shown<membership::PlanAccessRow>()) {
            if (row->access()->oid == oid) return row;
        }
        return nullptr;
    }
};

TEST_P(WorldMembershipEndToEnd, TheMembersPlansAndPointsShowWhereAPersonLooks) {
    const auto& models = core::sharedModels();
    ASSERT_NO_FATAL_FAILURE(
        signInToHome(QStringLiteral("member"), testservice::AccountStore::kSamplePassword));
    ASSERT_NO_FATAL_FAILURE(closeHomeNotice());

    // The home's time line counts the days to the plan's end; a click shows the traffic left.
    const QDateTime end(QDate(2036, 12, 1), QTime(0, 0), Qt::UTC);
    const qint64 days = QDateTime::currentDateTimeUtc().secsTo(end) / 86400;
    const auto statusTiles = shown<membership::PlanTile>("planStatusTile");
    ASSERT_FALSE(statusTiles.isEmpty());
    auto* status = statusTiles.last();
    ASSERT_TRUE(testing::spinUntil([&] {
        return status->labelText() == "Time left" &&
               status->valueText().startsWith(QString::number(days));
    })) << status->valueText().toStdString();
    QTest::mouseClick(status, Qt::LeftButton);
    EXPECT_EQ(status->labelText(), "Data left");
    EXPECT_EQ(status->valueText(), "37 GB");

    // The account menu names the plan's end and the points.
    clickShown<QToolButton>("bottomBarItem_accountMenu");
    ASSERT_TRUE(testing::spinUntil([&] {
        return menuTrailing("myPlans") == "2036-12-01" && menuTrailing("share") == "490";
    })) << menuTrailing("myPlans").toStdString()
        << " " << menuTrailing("share").toStdString();

    // My plans: the current plan, the two stacked ones newest first, the two that are over.
    clickShown<ui_kit::MenuTile>("menu_myPlans");
    ASSERT_TRUE(testing::spinUntil([&] { return shown<membership::PlanAccessRow>().size() == 5; }));
    EXPECT_EQ(shownTexts("planRowName"), (QStringList{"VIP week", "SVIP yearly", "VIP quarterly",
                                                      "SVIP monthly", "Free trial"}));
    EXPECT_EQ(shownTexts("planRowDate"),
              (QStringList{"2026/12/01", "2026/11/20", "2026/10/05", "2026-06-01", "2025-09-01"}));
    EXPECT_EQ(row(QStringLiteral("1003-1"))->kind(), PlanAccessRowKind::Current);
    EXPECT_EQ(row(QStringLiteral("1003-2"))->kind(), PlanAccessRowKind::Enabled);
    EXPECT_EQ(row(QStringLiteral("1003-3"))->kind(), PlanAccessRowKind::Enabled);
    EXPECT_EQ(row(QStringLiteral("1003-4"))->kind(), PlanAccessRowKind::Disabled);
    EXPECT_EQ(models.user->user()->oid, "1003-1");

    // Back home (the plans page took the menu's place, and its back arrow leads nowhere yet),
    // the menu's points open the rewards page: the balance, the referral code, the points
    // plans to redeem.
    core::AppRouter::current()->pop();
    ASSERT_TRUE(testing::spinUntil(
        [] { return core::AppRouter::current()->currentRouteName() == QLatin1String("home"); }));
    clickShown<QToolButton>("bottomBarItem_accountMenu");
    clickShown<ui_kit::MenuTile>("menu_share");
    ASSERT_TRUE(testing::spinUntil([&] { return shownText("rewardsBalance") == "490"; }))
        << shownText("rewardsBalance").toStdString();
    EXPECT_EQ(shownText("rewardsReferralCode"), "1003");
    QComboBox* picker = nullptr;
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            const auto pickers = shown<QComboBox>("redeemPlanPicker");
            picker = pickers.isEmpty() ? nullptr : pickers.last();
            return picker && picker->count() == 3;
        },
        std::chrono::seconds(20)))
        << "plans in the picker: " << (picker ? picker->count() : -1);
    EXPECT_GE(picker->findText(QStringLiteral("VIP week"), Qt::MatchContains), 0);
    EXPECT_GE(picker->findText(QStringLiteral("SVIP day"), Qt::MatchContains), 0);

    // The history, newest first.
    clickShown<QPushButton>("rewardsHistoryButton");
    ASSERT_TRUE(testing::spinUntil([&] { return shownTexts("historyPoints").size() == 11; }));
    EXPECT_EQ(shownTexts("historyPoints").value(0), "160");
    EXPECT_EQ(shownTexts("historyActivity").value(0), "A friend made a purchase SVIP quarterly");
    EXPECT_EQ(shownTexts("historyActivity").value(2), "Redeemed VIP week");
}

INSTANTIATE_TEST_SUITE_P(Backends, WorldMembershipEndToEnd,
                         ::testing::Values(testing::Backend::PacketTunnel), testing::backendName);

}  // namespace
}  // namespace kestro
