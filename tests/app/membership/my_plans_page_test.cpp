/*
 * Tests the page that lists a user's plans and switches between them, first the texts of a single
 * row and then the whole page in a window. The fixture ties the page, the access model and the
 * user record together, and a queued status answer tells the page how many devices are signed in.
 * A switch selects an entitlement, may ask for confirmation, sends one request and then updates
 * the record and the rows, or shows the reason. Tests either click through the dialog or call the
 * page's state directly, and must queue the status answer before opening the page.
 */
#include "app/membership/pages/my_plans_page.h"

#include "app/core/routing/page_stack.h"
#include "app/membership/access_model.h"
#include "app/membership/pages/plan_access_row.h"
#include "app/membership/plan_access.h"
#include "app/ui_kit/app_page.h"
#include "membership_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace kestro::membership {
namespace {

using namespace std::chrono_literals;

const QString kPageSwitchPath = QStringLiteral("/api/v3/user/plan/switch");
const QString kPageStatusPath = QStringLiteral("/api/v3/user/get");

// Needs no page or window, because the row's texts are made by static functions.
class PlanAccessRowTexts : public MembershipTest {};

TEST_F(PlanAccessRowTexts, DaysDevicesAndDates) {
    PlanAccess access;
    // Two days and five seconds: the part beyond whole days shows up as a plus sign, "2+".
    access.time = 2 * 86400 + 5;
    access.paytime = QDateTime(QDate(2026, 1, 10), QTime(8, 0));
    struct Case {
        qint64 remaining;
        PlanAccessRowKind kind;
        const char* days;
    };
    // Current and disabled rows count what remains: 90000 s is one day and 3600 s, hence "1+",
    // while 86400 s is exactly "1". The last case has nothing remaining, yet an enabled row shows
    // 2+ because it uses the plan's full time.
    const Case cases[] = {
        {90000, PlanAccessRowKind::Current, "1+ days left"},
        {86400, PlanAccessRowKind::Disabled, "1 days left"},
        {0, PlanAccessRowKind::Current, "0 days left"},
        {0, PlanAccessRowKind::Enabled, "2+ days left"},  // the others show their duration
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days);
        access.remainingSeconds = c.remaining;
        EXPECT_EQ(PlanAccessRow::daysText(access, c.kind), QString::fromLatin1(c.days));
    }
    access.link = 1;
    EXPECT_EQ(PlanAccessRow::devicesText(access), "1 device");
    // The singular is for exactly one device, so zero takes the plural.
    access.link = 0;
    EXPECT_EQ(PlanAccessRow::devicesText(access), "0 devices");
    EXPECT_EQ(PlanAccessRow::payDateText(access, PlanAccessRowKind::Enabled), "2026/01/10");
    EXPECT_EQ(PlanAccessRow::payDateText(access, PlanAccessRowKind::Current), "2026/01/10");
    // Disabled rows write the date with dashes, the other two kinds with slashes.
    EXPECT_EQ(PlanAccessRow::payDateText(access, PlanAccessRowKind::Disabled), "2026-01-10");
    access.paytime.reset();
    EXPECT_EQ(PlanAccessRow::payDateText(access, PlanAccessRowKind::Enabled), "N/A");
}

// Base for the page tests. The page works on access_ and the user model by pointer, so both must
// live as long as the stack that holds it.
class MyPlansPageTest : public MembershipTest {
protected:
    void SetUp() override {
        MembershipTest::SetUp();
        window_.resize(420, 720);
        stack_ = std::make_unique<core::PageStack>(&window_);
        window_.show();
        // Lets the user record look up its plan by oid in the same access model the page uses.
        // After a switch, the record's plan is therefore filled from here.
        account::accountHooks().findPlanAccess = [this](const QString& oid) {
            return std::optional<std::shared_ptr<const PlanAccess>>(access_.findAccess(oid));
        };
    }
    void TearDown() override {
        // Removes the stack with its pages while the window, the access model and the user model
        // they refer to still exist.
        stack_.reset();
        MembershipTest::TearDown();
    }

    // The status answer of the account with `devices` signed-in devices.
    void answerStatusWith(int devices) {
        Json tokens = Json::array();
        // The ids start at 1, so the first device matches the id of the account's own token in
        // this answer.
        for (int i = 0; i < devices; ++i) tokens.push_back({{"id", i + 1}, {"device", "d"}});
        const Json data{{"status", "ok"},
                        {"token", {{"token", core::toStd(token_)}, {"id", 1}}},
                        {"user",
                         {{"uid", "1001"},
                          {"name", "ada"},
                          {"oid", "1001-1"},
                          {"access", {{"type", "vip"}}},
                          {"endtime", "2099-01-01 00:00:00"}}},
                        {"tokens", tokens}};
        service_.queue(kPageStatusPath, {200, core::dumpJson(Json{{"data", data}}).toUtf8()});
    }

    // Opens the page and returns once it is ready for clicks. That takes a finished load, the two
    // enabled entitlements and a known device count, which arrive from separate requests. The wait
    // is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    MyPlansPage* open() {
        auto* page = new MyPlansPage({model_.get(), &access_, [this] { return stack_.get(); }});
        stack_->push(page, core::Route::Kind::Page);
        EXPECT_TRUE(testing::spinUntil([&] {
            return !access_.loading() && access_.enabledAccesses().size() == 2 &&
                   page->state().signedInDevices() > 0;
        }));
        return page;
    }
    QList<PlanAccessRow*> rows() const {
        // Rows that were replaced may still await deletion with deleteLater(). Flushing those
        // events first keeps the search from returning old rows next to new ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<PlanAccessRow*> visible;
        for (auto* row : window_.findChildren<PlanAccessRow*>()) {
            if (!row->isHidden()) visible << row;
        }
        return visible;
    }
    // Finds the row anew on each call. Do not keep the pointer across a switch, since the list may
    // have been rebuilt; the result is null when no row has this oid.
    PlanAccessRow* rowOf(const QString& oid) const {
        for (auto* row : rows()) {
            if (row->access()->oid == oid) return row;
        }
        return nullptr;
    }
    QStringList dialogTitles() const {
        QStringList out;
        // Notices and confirmation questions name their title labels differently, so both names
        // are searched.
        for (const char* name : {"dialogTitle", "confirmTitle"}) {
            for (auto* label : window_.findChildren<QLabel*>(QLatin1String(name))) {
                if (label->isVisibleTo(&window_)) out << label->text();
            }
        }
        return out;
    }
    void click(const char* name) {
        auto* button = window_.findChild<QPushButton*>(QLatin1String(name));
        // A failed ASSERT leaves this helper only. The test that called it continues.
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Declared before the window and the stack, so it is destroyed after them.
    AccessModel access_;
    QWidget window_;
    std::unique_ptr<core::PageStack> stack_;
};

TEST_F(MyPlansPageTest, ListsTheEntitlementsWithTheCurrentOneMarked) {
    answerStatusWith(1);
    MyPlansPage* page = open();
    EXPECT_EQ(page->state().currentAccessId(), "1001-1");
    const auto shown = rows();
    // Stops here on a wrong size, since the checks below index the list directly.
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0]->access()->oid, "1001-2");
    EXPECT_EQ(shown[0]->kind(), PlanAccessRowKind::Enabled);
    EXPECT_FALSE(shown[0]->marked());
    // Of the three rows, just the enabled one can be clicked. There is nothing to switch to on the
    // current plan, and the disabled one cannot be chosen.
    EXPECT_TRUE(shown[0]->isEnabled());
    EXPECT_EQ(shown[1]->kind(), PlanAccessRowKind::Current);
    EXPECT_TRUE(shown[1]->marked());
    EXPECT_FALSE(shown[1]->isEnabled());
    EXPECT_EQ(shown[2]->kind(), PlanAccessRowKind::Disabled);
    EXPECT_FALSE(shown[2]->isEnabled());
    auto* name = shown[0]->findChild<QLabel*>(QStringLiteral("planRowName"));
    EXPECT_EQ(name->text(), "VIP quarterly");
    // No plus sign, so this plan's duration is a whole number of days.
    EXPECT_EQ(shown[0]->findChild<QLabel*>(QStringLiteral("planRowDays"))->text(), "90 days left");
    EXPECT_EQ(shown[0]->findChild<QLabel*>(QStringLiteral("planRowDevices"))->text(), "2 devices");
    EXPECT_EQ(shown[2]->findChild<QLabel*>(QStringLiteral("planRowDevices"))->text(), "1 device");
    EXPECT_EQ(shown[2]->findChild<QLabel*>(QStringLiteral("planRowDays"))->text(), "0 days left");

    // A further change of the account does not load again while the user stays valid.
    const int loads = service_.hits(QStringLiteral("/api/v3/user/access/get"));
    model_->notifyListeners();
    EXPECT_EQ(service_.hits(QStringLiteral("/api/v3/user/access/get")), loads);
}

TEST_F(MyPlansPageTest, TheQuestionWarnsOnlyWhenThePlanAllowsFewerDevices) {
    // Three signed-in devices against the plan's limit of two is what brings up the warning.
    answerStatusWith(3);
    MyPlansPage* page = open();
    EXPECT_EQ(page->state().signedInDevices(), 3);
    QTest::mouseClick(rowOf(QStringLiteral("1001-2")), Qt::LeftButton);
    ASSERT_TRUE(testing::spinUntil([&] { return !dialogTitles().isEmpty(); }));
    EXPECT_EQ(dialogTitles(), (QStringList{"Switch to this plan?"}));
    // This label is the warning in the question. The test with two devices expects it to be
    // absent.
    EXPECT_NE(window_.findChild<QLabel*>(QStringLiteral("switchPlanConfirmBody")), nullptr);
    click("cancelButton");
    ASSERT_TRUE(testing::spinUntil([&] { return dialogTitles().isEmpty(); }));
    EXPECT_EQ(service_.hits(kPageSwitchPath), 0);
    // Cancelling must also forget the choice, or a later switch could act on a plan the user
    // turned down.
    EXPECT_EQ(page->state().selectedAccessId(), std::nullopt);
}

TEST_F(MyPlansPageTest, ASwitchMakesTheOtherPlanCurrent) {
    // Two devices just fit the limit of two, so the question appears without the warning.
    answerStatusWith(2);
    MyPlansPage* page = open();
    QTest::mouseClick(rowOf(QStringLiteral("1001-2")), Qt::LeftButton);
    ASSERT_TRUE(testing::spinUntil([&] { return !dialogTitles().isEmpty(); }));
    EXPECT_EQ(window_.findChild<QLabel*>(QStringLiteral("switchPlanConfirmBody")), nullptr);
    click("confirm_delete_button");
    ASSERT_TRUE(testing::spinUntil([&] { return dialogTitles().contains("Plan switched"); }));
    EXPECT_EQ(service_.hits(kPageSwitchPath), 1);
    EXPECT_FALSE(page->state().busy());
    EXPECT_EQ(page->state().currentAccessId(), "1001-2");
    EXPECT_EQ(model_->user()->oid, "1001-2");
    ASSERT_TRUE(model_->user()->plan);
    // The switched record has its plan again, found through the findPlanAccess hook by the new
    // oid.
    EXPECT_EQ(model_->user()->plan->access->link, 2);
    // The rows are looked up again after the switch, and the two plans have traded places: the old
    // one is enabled and can be chosen again.
    EXPECT_EQ(rowOf(QStringLiteral("1001-2"))->kind(), PlanAccessRowKind::Current);
    EXPECT_TRUE(rowOf(QStringLiteral("1001-2"))->marked());
    EXPECT_EQ(rowOf(QStringLiteral("1001-1"))->kind(), PlanAccessRowKind::Enabled);
    const auto body = core::parseJson(service_.requests().last().body);
    // Reading the last request works because nothing else is sent after the switch. A new request
    // in that path would break this check.
    EXPECT_EQ(body->value("oid", ""), "1001-2");
    const auto& events = analyticsLog_->events;
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const auto& e) { return e.name == QStringLiteral("switch_plan"); }));
}

TEST_F(MyPlansPageTest, ASecondSwitchWhileOneRunsDoesNothing) {
    answerStatusWith(2);
    MyPlansPage* page = open();
    // Holds the answer back for 300 ms, so the second call meets a switch that is still running.
    // The outcome of the first does not matter here, and a plain failure ends it.
    service_.queue(
        kPageSwitchPath,
        {200,
         core::dumpJson(Json{{"data", {{"status", "fail"}, {"reason", "slow"}}}}).toUtf8(),
         {},
         300ms});
    // Selecting through the state skips the confirmation dialog and leaves the switch itself as
    // the thing tested.
    page->state().setSelectedAccessId(QStringLiteral("1001-2"));
    auto first = page->state().switchPlan();
    EXPECT_TRUE(page->state().busy());
    auto second = page->state().switchPlan();
    // Ready at once means the call returned without waiting. The single hit below confirms that it
    // sent nothing.
    EXPECT_TRUE(second.isReady());
    ASSERT_TRUE(runTask(std::move(first)));
    EXPECT_EQ(service_.hits(kPageSwitchPath), 1);
    EXPECT_FALSE(page->state().busy());
}

TEST_F(MyPlansPageTest, ARefusedSwitchKeepsTheRecordAndShowsTheReason) {
    answerStatusWith(2);
    MyPlansPage* page = open();
    // Makes the service refuse the switch with this text, which has no special meaning to the page
    // and so is shown as it is.
    service_.plans().switchRefusal = QStringLiteral("plan locked");
    page->state().setSelectedAccessId(QStringLiteral("1001-2"));
    ASSERT_TRUE(runTask(page->state().switchPlan()));
    ASSERT_TRUE(testing::spinUntil([&] { return dialogTitles().contains("Plan not switched"); }));
    const auto paragraphs = window_.findChildren<QLabel*>(QStringLiteral("dialogParagraph"));
    ASSERT_FALSE(paragraphs.isEmpty());
    // The paragraph checked is the last one found, the one holding the reason.
    EXPECT_EQ(paragraphs.last()->text(), "plan locked");
    EXPECT_EQ(model_->user()->oid, "1001-1");
    EXPECT_EQ(page->state().currentAccessId(), "1001-1");
    // The selection is cleared after a refusal as well, so the next attempt starts from a new
    // choice.
    EXPECT_EQ(page->state().selectedAccessId(), std::nullopt);
    EXPECT_FALSE(page->state().busy());
    EXPECT_EQ(rowOf(QStringLiteral("1001-1"))->kind(), PlanAccessRowKind::Current);
}

// Covers the two refusals that still count as a switch. The answer's status is "fail", but its
// user record carries the new oid, so it is installed, the connection is dropped and no error
// dialog appears.
TEST_F(MyPlansPageTest, ASwitchToAPlanThatRanOutInstallsItAndDisconnects) {
    int disconnects = 0;
    account::accountHooks().disconnectVpn = [&disconnects]() -> QCoro::Task<> {
        ++disconnects;
        co_return;
    };
    for (const char* reason : {"not time", "not flow"}) {
        SCOPED_TRACE(reason);
        // Puts the record back on plan 1001-1, since the previous round left it on 1001-2.
        model_->setUser(signedInUser());
        disconnects = 0;
        // Every round opens a new page, which needs its own status answer for the device count.
        answerStatusWith(2);
        MyPlansPage* page = open();
        // The token object has an id but no token text, which makes the record depend on the token
        // that was sent.
        const Json data{{"status", "fail"},
                        {"reason", reason},
                        {"token", {{"id", 1}}},
                        {"user",
                         {{"uid", "1001"},
                          {"name", "ada"},
                          {"oid", "1001-2"},
                          {"access", {{"type", "vip"}}},
                          {"endtime", "2099-01-01 00:00:00"}}}};
        service_.queue(kPageSwitchPath, {200, core::dumpJson(Json{{"data", data}}).toUtf8()});
        page->state().setSelectedAccessId(QStringLiteral("1001-2"));
        ASSERT_TRUE(runTask(page->state().switchPlan()));
        ASSERT_TRUE(model_->user());
        EXPECT_EQ(model_->user()->oid, "1001-2");
        EXPECT_EQ(model_->user()->token, token_);  // the sent token completes the record
        // The disconnect may come after the switch task has finished, so it is waited for. The
        // exact count also requires that it has run once by then.
        EXPECT_TRUE(testing::spinUntil([&] { return disconnects == 1; }));
        EXPECT_FALSE(dialogTitles().contains("Plan not switched"));
        EXPECT_FALSE(page->state().busy());
    }
}

TEST_F(MyPlansPageTest, AnInvalidTokenOnSwitchSignsOutAndEndsTheSwitch) {
    answerStatusWith(2);
    MyPlansPage* page = open();
    // Unlike an ordinary refusal, this reason leads to a forced sign-out.
    service_.plans().switchRefusal = QStringLiteral("invalid token");
    page->state().setSelectedAccessId(QStringLiteral("1001-2"));
    ASSERT_TRUE(runTask(page->state().switchPlan()));
    // The sign-out hook gets the reason as its message and is called once. In the fixture it only
    // records the text, so the page is still there to be checked.
    EXPECT_EQ(forcedLogouts_, (QStringList{"invalid token"}));
    EXPECT_FALSE(page->state().busy());
    // The sign-out takes the place of the usual notice, so the user does not get both.
    EXPECT_FALSE(dialogTitles().contains("Plan not switched"));
}

}  // namespace
}  // namespace kestro::membership
