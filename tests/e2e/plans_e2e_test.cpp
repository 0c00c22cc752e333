/*
 * Takes a signed-in member through the plan screens with a running host and a test service: one
 * plan is made current in place of another, a check-in is made on a card of its own, and a logout
 * empties the shared models. The fixture prepares the service before the host starts, and its
 * helpers look widgets up afresh on every call, so the waits poll instead of holding on to a row
 * that may be replaced. The steps build on each other: the sign-in must come before the store is
 * loaded with the user's token, and the switch before its result is read from the user model.
 */
#include "app/account/pages/login_page.h"
#include "app/account/user_model.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/core/startup/shared_models.h"
#include "app/membership/access_model.h"
#include "app/membership/pages/check_in_card.h"
#include "app/membership/pages/plan_access_row.h"
#include "app/membership/pages/plan_tile.h"
#include "app/membership/plan_access.h"
#include "app/membership/store_model.h"
#include "app/membership/widgets/progress_button.h"
#include "tests/e2e/host_app_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kestro {
namespace {

using namespace std::chrono_literals;

// The plans through the real screens, after a sign-in through the login page, with the host
// and the test service.
class PlansEndToEnd : public testing::HostAppEndToEnd {
protected:
    void SetUp() override {
        // Put in before the host starts, so that the application cannot read the config without
        // it.
        service.configContent().config.insert(QStringLiteral("en"), R"({"checkin_status":"on"})");
        HostAppEndToEnd::SetUp();
        startHost();
        // A failed ASSERT inside a helper returns from that helper alone; this wrapper makes it
        // end the caller too.
        ASSERT_NO_FATAL_FAILURE(agreeToConsent());
        ASSERT_TRUE(reachedFirstScreen()) << logMessages().join('\n').toStdString();
    }

    // Types into the login page's fields as a user does and presses the button.
    void signIn() {
        ASSERT_NO_FATAL_FAILURE(signInToHome(QStringLiteral("tester@example.com"),
                                             testservice::AccountStore::kSamplePassword));
    }

    // Labels of both names are gathered, message titles first and question titles after them, so
    // the order says nothing about which dialog is on top. An empty list is how the test knows
    // that the dialogs are gone.
    QStringList dialogTitles() const {
        QStringList out;
        for (auto* label : shown<QLabel>("dialogTitle")) out << label->text();
        for (auto* label : shown<QLabel>("confirmTitle")) out << label->text();
        return out;
    }
    // Matches on the plan's oid and gives null while no such row is shown, so wait for the row
    // before using the result.
    membership::PlanAccessRow* row(const QString& oid) const {
        for (auto* row : shown<membership::PlanAccessRow>()) {
            if (row->access()->oid == oid) return row;
        }
        return nullptr;
    }
    void clickShown(const char* name) {
        QPushButton* button = nullptr;
        ASSERT_TRUE(testing::spinUntil([&] {
            const auto buttons = shown<QPushButton>(name);
            // With several buttons of one name on screen, the last one found is taken.
            button = buttons.isEmpty() ? nullptr : buttons.last();
            return button != nullptr;
        })) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

TEST_P(PlansEndToEnd, SwitchesPlansChecksInAndEmptiesBothModelsOnSignOut) {
    const auto& models = core::sharedModels();
    // The sign-in loads the plans.
    ASSERT_NO_FATAL_FAILURE(signIn());
    // The plans may arrive after the sign-in has returned, hence the wait; the two are 1001-1 and
    // 1001-2, used below.
    ASSERT_TRUE(testing::spinUntil([&] { return models.access->enabledAccesses().size() == 2; }));
    ASSERT_TRUE(models.user->user()->plan);
    const QString token = models.user->user()->token;
    // Loaded here so that the store holds VIP plans, which gives the check for an empty store
    // after the sign-out something to prove.
    ASSERT_TRUE(testing::runTask(membership::loadStorePlans(*models.store, QString(), token)));
    ASSERT_FALSE(models.store->vipPlans().empty());

    // "myPlans": the other enabled plan becomes the current one.
    core::AppRouter::current()->push(QStringLiteral("/myPlans"));
    ASSERT_TRUE(testing::spinUntil([&] { return row(QStringLiteral("1001-2")) != nullptr; }));
    EXPECT_EQ(row(QStringLiteral("1001-1"))->kind(), membership::PlanAccessRowKind::Current);
    QTest::mouseClick(row(QStringLiteral("1001-2")), Qt::LeftButton);
    ASSERT_TRUE(
        testing::spinUntil([&] { return dialogTitles().contains("Switch to this plan?"); }));
    clickShown("confirm_delete_button");
    ASSERT_TRUE(testing::spinUntil([&] { return dialogTitles().contains("Plan switched"); }))
        << dialogTitles().join(',').toStdString();
    clickShown("popup_dismiss_button");
    // All of it must hold in the same poll: the row exists, is current and marked, and no dialog
    // is left. The row is looked up again each time, as a pointer from before the switch may be
    // stale.
    ASSERT_TRUE(testing::spinUntil([&] {
        auto* current = row(QStringLiteral("1001-2"));
        return current && current->kind() == membership::PlanAccessRowKind::Current &&
               current->marked() && dialogTitles().isEmpty();
    })) << [&] {
        // Runs only when the wait has failed, and tells which of the conditions was not met.
        auto* current = row(QStringLiteral("1001-2"));
        if (!current) return std::string("no row 1001-2");
        return "kind " + std::to_string(static_cast<int>(current->kind())) + ", marked " +
               std::to_string(current->marked()) + ", dialogs: " +
               dialogTitles().join(',').toStdString();
    }();
    // The switch moves the current state and leaves the earlier plan enabled, not disabled.
    EXPECT_EQ(row(QStringLiteral("1001-1"))->kind(), membership::PlanAccessRowKind::Enabled);
    EXPECT_EQ(models.user->user()->oid, "1001-2");

    // The home screen does not place the check-in tile yet: the tile on its own, with the
    // app's own hooks, shows its dialogs on the root navigator.
    core::AppRouter::current()->pop();
    // Lives on the stack, so it outlasts the sign-out below and is destroyed before the fixture's
    // TearDown.
    membership::CheckInCard card(models.user);
    card.show();
    QTest::mouseClick(card.tile(), Qt::LeftButton);
    ASSERT_TRUE(testing::spinUntil([&] { return dialogTitles().contains("Checked in"); }))
        << dialogTitles().join(',').toStdString();
    QStringList paragraphs;
    for (auto* label : shown<QLabel>("dialogParagraph")) paragraphs << label->text();
    // One click counts once: 1 of 3 in the dialog's sentence, and 1/3 on the tile.
    EXPECT_EQ(paragraphs, (QStringList{"You have checked in 1 of 3 times today."}));
    EXPECT_EQ(card.tile()->valueText(), QStringLiteral("1/3"));
    clickShown("popup_dismiss_button");

    // Sign-out empties both models.
    ASSERT_TRUE(testing::runTask(
        core::openRoute(QStringLiteral("logout"), core::AppRouter::current()->contextWidget())));
    // There is no wait here: the models must be empty by the time the logout route's task has
    // ended.
    EXPECT_FALSE(models.user->user());
    EXPECT_TRUE(models.access->enabledAccesses().empty());
    EXPECT_TRUE(models.access->disabledAccesses().empty());
    EXPECT_TRUE(models.store->vipPlans().empty());
    EXPECT_TRUE(models.store->pointsPlans().empty());
}

// A TEST_P runs only for the values listed here, so this one runs once, with the packet tunnel
// backend.
INSTANTIATE_TEST_SUITE_P(Backends, PlansEndToEnd, ::testing::Values(testing::Backend::PacketTunnel),
                         testing::backendName);

}  // namespace
}  // namespace kestro
