/*
 * Drives the check-in tile against a local test service and checks what the user sees, what is
 * sent and what is logged. The fixture puts a window, a page stack with a home page and a lazily
 * built card together, and its hooks record ads and account prompts in fields the tests read back.
 * A tap or a direct startCheckIn() leads to a request, then to counters on the user record, a
 * dialog on the stack and a "check_in" event. Remote config and the refetch time are process-wide,
 * so they are set before each test and extra keys are removed afterwards.
 */
#include "app/membership/pages/check_in_card.h"

#include "app/core/config/remote_config.h"
#include "app/core/routing/page_stack.h"
#include "app/membership/check_in.h"
#include "app/membership/pages/check_in_dialogs.h"
#include "app/membership/pages/plan_tile.h"
#include "app/ui_kit/app_page.h"
#include "membership_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace kestro::membership {
namespace {

using namespace std::chrono_literals;

const QString kCardCheckInPath = QStringLiteral("/api/v3/user/checkin");

// Base for the card tests. The card's hooks capture this fixture, so the card must not outlive it.
class CheckInCardTest : public MembershipTest {
protected:
    void SetUp() override {
        MembershipTest::SetUp();
        // The refetch time outlives a single test. Clearing it means that a value found later was
        // set by the check-in under test.
        checkInRefetchTime.set(std::nullopt);
        core::RemoteConfig::current().values["checkin_status"] = "on";
        window_.resize(420, 720);
        stack_ = std::make_unique<core::PageStack>(&window_);
        // A home page lies at the bottom so that popToFirst() has something to return to when a
        // test clears a dialog.
        stack_->push(new ui_kit::AppPage(new QLabel(QStringLiteral("home"))),
                     core::Route::Kind::Page);
        window_.show();
    }
    void TearDown() override {
        core::RemoteConfig::current().values.erase("checkin_status");
        // The card goes before the stack because its navigator hook hands out stack_.get().
        card_.reset();
        stack_.reset();
        MembershipTest::TearDown();
    }

    // Builds the card on first use, so a test can change the config or the user before the card
    // sees the model. Later calls return the same card with its state.
    CheckInCard& card() {
        if (!card_) {
            CheckInCardHooks hooks;
            hooks.showInterstitialAd = [this](const QString& place) { ads_ << place; };
            hooks.showAccountRequired = [this](QWidget*) { ++prompts_; };
            // Completes at once and changes nothing, so the "checkin_status" a test wrote stays in
            // force through the fetch.
            hooks.fetchRemoteConfig = []() -> QCoro::Task<> { co_return; };
            hooks.navigator = [this] { return stack_.get(); };
            card_ = std::make_unique<CheckInCard>(model_.get(), std::move(hooks));
        }
        return *card_;
    }
    QStringList shownTitles() const {
        QStringList out;
        // Dialog labels are found by object name anywhere under the window. isVisibleTo() then
        // drops those on hidden pages or in hidden parents, which findChildren() would still
        // return.
        for (auto* label : window_.findChildren<QLabel*>(QStringLiteral("dialogTitle"))) {
            if (label->isVisibleTo(&window_)) out << label->text();
        }
        return out;
    }
    QStringList shownParagraphs() const {
        QStringList out;
        for (auto* label : window_.findChildren<QLabel*>(QStringLiteral("dialogParagraph"))) {
            if (label->isVisibleTo(&window_)) out << label->text();
        }
        return out;
    }
    std::vector<Json> checkInEvents() const {
        std::vector<Json> out;
        for (const auto& event : analyticsLog_->events) {
            // An event without parameters still adds an entry, so the size of the list remains the
            // true number of logged check-ins.
            if (event.name == QStringLiteral("check_in"))
                out.push_back(event.parameters.value_or(Json()));
        }
        return out;
    }

    // Declared before the stack and the card, so it is destroyed after them.
    QWidget window_;
    std::unique_ptr<core::PageStack> stack_;
    std::unique_ptr<CheckInCard> card_;
    QStringList ads_;
    int prompts_ = 0;
};

TEST_F(CheckInCardTest, ACheckInShowsTheSuccessAndTheCountAgainstTheLimit) {
    // With no counters on the record yet, the tile has no value to show.
    EXPECT_TRUE(card().tile()->findChild<QLabel*>(QStringLiteral("planTileValue"))->isHidden());
    QTest::mouseClick(card().tile(), Qt::LeftButton);
    // The ad is requested within the click itself, so no event loop turn is needed before this
    // check. The dialog needs one, since it waits for the answer.
    EXPECT_EQ(ads_, (QStringList{"checkin"}));
    ASSERT_TRUE(testing::spinUntil([&] { return shownTitles().contains("Checked in"); }));
    // One check-in so far against the test service's limit of 3 gives "1 of 3" here and "1/3" on
    // the tile.
    EXPECT_EQ(shownParagraphs(), (QStringList{"You have checked in 1 of 3 times today."}));
    EXPECT_FALSE(card().busy());
    EXPECT_EQ(model_->user()->checkedInCount, 1);
    EXPECT_EQ(card().tile()->valueText(), QStringLiteral("1/3"));
    EXPECT_EQ(card().tile()->accessibleName(), QStringLiteral("Check in: 1/3"));
    ASSERT_EQ(checkInEvents().size(), 1u);
    // The event's value is 1 for a check-in that went through and 0 for a refused one.
    EXPECT_EQ(checkInEvents()[0]["value"], 1);
    ASSERT_TRUE(checkInRefetchTime.get());
}

TEST_F(CheckInCardTest, ASecondTapWhileOneRunsDoesNothing) {
    // The answer is held back for 300 ms so that the first check-in is surely still running when
    // the second one starts.
    service_.queue(
        kCardCheckInPath,
        {200,
         core::dumpJson(Json{{"data", service_.plans().checkInData("1001", false)}}).toUtf8(),
         {},
         300ms});
    auto first = card().startCheckIn();
    // The task runs up to its first wait as soon as it is called, so the card is busy before any
    // event is processed.
    EXPECT_TRUE(card().busy());
    auto second = card().startCheckIn();
    // A task that is ready straight away returned without waiting for anything, so it never got as
    // far as a request.
    EXPECT_TRUE(second.isReady());
    ASSERT_TRUE(runTask(std::move(first)));
    EXPECT_EQ(service_.hits(kCardCheckInPath), 1);
    EXPECT_FALSE(card().busy());
}

TEST_F(CheckInCardTest, WithCheckInOffTheTapStillAsksForTheAdThenSaysSo) {
    core::RemoteConfig::current().values["checkin_status"] = "off";
    QTest::mouseClick(card().tile(), Qt::LeftButton);
    // The ad comes before the config is looked at, so it is recorded even though no check-in
    // follows.
    EXPECT_EQ(ads_, (QStringList{"checkin"}));
    ASSERT_TRUE(testing::spinUntil([&] { return shownTitles().contains("Check-in is off"); }));
    EXPECT_EQ(shownParagraphs(), (QStringList{"Daily check-in is not available right now."}));
    EXPECT_EQ(service_.hits(kCardCheckInPath), 0);
    EXPECT_FALSE(card().busy());

    // The server's own text wins; a missing value counts as off too.
    stack_->popToFirst();
    // The key is erased rather than set to "off", to show that a missing value closes check-in as
    // well.
    core::RemoteConfig::current().values.erase("checkin_status");
    core::RemoteConfig::current().values["checkin_off_msg"] = "Back tomorrow";
    ASSERT_TRUE(runTask(card().startCheckIn()));
    ASSERT_TRUE(testing::spinUntil([&] { return shownParagraphs().contains("Back tomorrow"); }));
    // TearDown() erases "checkin_status" but not this key, which would otherwise reach later
    // tests.
    core::RemoteConfig::current().values.erase("checkin_off_msg");
    EXPECT_EQ(service_.hits(kCardCheckInPath), 0);
}

TEST_F(CheckInCardTest, SignedOutAsksForAnAccountAndSendsNothing) {
    model_->setUser(std::nullopt);
    QTest::mouseClick(card().tile(), Qt::LeftButton);
    EXPECT_EQ(ads_, (QStringList{"checkin"}));
    // The prompt is counted right after the click: the missing user is noticed without any request
    // or wait.
    EXPECT_EQ(prompts_, 1);
    EXPECT_EQ(service_.hits(kCardCheckInPath), 0);
}

// Feeds refusal data straight to describeCheckInFailure(), without a request or a dialog, and
// checks title, warning and log type for each kind of reason.
TEST_F(CheckInCardTest, TheAlreadyCheckedInLadder) {
    struct Case {
        const char* name;
        Json data;
        // Title keys in order of preference: the specific one first, the general one as fallback.
        QStringList titleKeys;
        bool warning;
        std::optional<QString> type;
    };
    // The device count is above the user count, so the record must end up with 3, the larger of
    // the two.
    const Json counters{{"current_device_checkin_count", 3},
                        {"current_user_checkin_count", 2},
                        {"total_checkin_limit", 3}};
    auto with = [&](Json data) {
        data.update(counters);
        return data;
    };
    std::vector<Case> cases;
    cases.push_back({"prefix and next time",
                     with({{"reason", "already checkin"},
                           {"error_key", "vip"},
                           {"next_available_checkin_time", "2099-01-02 08:30:00"}}),
                     {"vip_checked_in_title", "checked_in_title"},
                     true,
                     "checked in"});
    // The year-one time stands for no time at all. Without a time to show, the "vip" prefix is
    // dropped and the general title is left alone.
    cases.push_back({"prefix without a usable time",
                     with({{"reason", "already checkin"},
                           {"error_key", "vip"},
                           {"next_available_checkin_time", "0001-01-01 00:00:00"}}),
                     {"checked_in_title"},
                     true,
                     "checked in"});
    cases.push_back({"no prefix",
                     with({{"reason", "already checkin"},
                           {"next_available_checkin_time", "2099-01-02 08:30:00"}}),
                     {"checked_in_title"},
                     true,
                     "checked in"});
    cases.push_back({"not access",
                     with({{"reason", "not access"}}),
                     {"checkin_not_needed_title"},
                     true,
                     "not needed"});
    // This case carries no counters, so the count check at the end of the loop passes it over. Its
    // type is empty because the reason is not one of the known ones.
    cases.push_back({"anything else",
                     Json{{"reason", "maintenance"}},
                     {"checkin_failed_title"},
                     false,
                     std::nullopt});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model_->setUser(signedInUser());
        const auto failure =
            describeCheckInFailure(*model_, service::apiExceptionFromError(c.data));
        EXPECT_EQ(failure.titleKeys, c.titleKeys);
        EXPECT_EQ(failure.warning, c.warning);
        EXPECT_EQ(failure.type, c.type);
        if (c.data.contains("total_checkin_limit")) {
            EXPECT_EQ(model_->user()->checkedInCount, 3);
        }
    }
    // The service's time text carries no zone and is read as UTC, then shown in local time.
    // Converting here the same way keeps the test valid in any time zone.
    const QDateTime next =
        QDateTime::fromString(QStringLiteral("2099-01-02T08:30:00Z"), Qt::ISODate);
    const auto ladder =
        describeCheckInFailure(*model_, service::apiExceptionFromError(cases[0].data));
    EXPECT_EQ(ladder.message,
              QStringLiteral("You have checked in 3 of 3 times. Next check-in: %1.")
                  .arg(next.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    // A refusal without a message of its own shows its reason.
    const auto reasoned = describeCheckInFailure(
        *model_, service::ApiException(Json{{"reason", "maintenance"}}, QString(), {}));
    EXPECT_EQ(reasoned.message, "maintenance");
}

TEST_F(CheckInCardTest, ARefusalShowsItsDialogAndLogsItsType) {
    auto& account = service_.plans().account("1001");
    // Three check-ins reach the limit of 3, so the service answers the next one with "already
    // checkin".
    account.userCheckIns = 3;
    account.errorKey = QStringLiteral("vip");
    ASSERT_TRUE(runTask(card().startCheckIn()));
    ASSERT_TRUE(testing::spinUntil([&] { return shownTitles().contains("Already checked in"); }));
    EXPECT_NE(window_.findChild<QWidget*>(QStringLiteral("alertIcon")), nullptr);
    // A refusal's counters are applied too: the record had none before, and the tile now reads
    // "3/3".
    EXPECT_EQ(model_->user()->checkedInCount, 3);
    EXPECT_EQ(card().tile()->valueText(), QStringLiteral("3/3"));
    ASSERT_EQ(checkInEvents().size(), 1u);
    EXPECT_EQ(checkInEvents()[0]["value"], 0);
    EXPECT_EQ(checkInEvents()[0]["type"], "checked in");
    EXPECT_FALSE(card().busy());
    // "share_and_earn" opens the rewards page through the share route.
    EXPECT_NE(window_.findChild<QPushButton*>(QStringLiteral("shareAndEarnButton")), nullptr);
}

TEST_F(CheckInCardTest, WithoutANavigatorARefusalStillEndsAndIsLogged) {
    service_.plans().account("1001").userCheckIns = 3;
    CheckInCardHooks hooks;
    hooks.showInterstitialAd = [this](const QString& place) { ads_ << place; };
    hooks.fetchRemoteConfig = []() -> QCoro::Task<> { co_return; };
    // Built by hand because card() always sets a navigator. This card has no place to show a
    // dialog.
    CheckInCard bare(model_.get(), std::move(hooks));
    ASSERT_TRUE(runTask(bare.startCheckIn()));
    ASSERT_TRUE(testing::spinUntil([&] { return checkInEvents().size() == 1; }));
    EXPECT_EQ(checkInEvents()[0]["value"], 0);
    EXPECT_FALSE(bare.busy());
    // The refusal ends in the log alone: nothing was shown, yet the card is free for another try.
    EXPECT_TRUE(shownTitles().isEmpty());
}

}  // namespace
}  // namespace kestro::membership
