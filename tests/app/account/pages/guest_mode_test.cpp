/*
 * Tests guest mode from the choice of dialog to the installed guest account. The choice itself is
 * a pure function checked over all its inputs; the rest runs offerGuestMode and startGuestMode
 * against a fake home screen and a test service. The offer fetches the configuration again and
 * picks a dialog from the switches, the stored guest mark and the current user. The start asks for
 * a guest account while a guard on the home screen turns further taps away, then reports the
 * result or connects. Configuration lives in two places, the current values and what the service
 * will serve, and most tests must keep them equal.
 */
#include "app/account/pages/guest_mode.h"

#include "app/account/pages/account_required_dialog.h"
#include "app/account/pages/guest_dialogs.h"
#include "app/connection/node_controller.h"
#include "app/core/config/config_ports.h"
#include "app/core/config/remote_config.h"
#include "app/service/api_result.h"
#include "app/service/config_port_road.h"
#include "app/ui_kit/loading_guard.h"
#include "tests/app/account/pages/pages_fixture.h"

namespace kestro::account {
namespace {

using core::Json;
using testing::runTask;
using testing::spinUntil;
using namespace std::chrono_literals;

TEST(GuestOfferTable, DecidesWhatTheWayInShows) {
    struct Row {
        bool statusOn, hadGuest, repeatOn, connectAfter, invalidRecord;
        GuestOffer shown;
    };
    constexpr auto W = GuestOffer::Welcome;
    constexpr auto A = GuestOffer::AccountRequired;
    constexpr auto S = GuestOffer::GuestStatus;
    // "Any" columns are tried both ways.
    const std::vector<std::pair<std::array<int, 5>, GuestOffer>> rows = {
        {{1, 0, -1, -1, -1}, W}, {{1, 1, 1, -1, -1}, W}, {{1, 1, 0, 1, -1}, A},
        {{1, 1, 0, 0, 1}, S},    {{1, 1, 0, 0, 0}, A},   {{0, -1, 1, -1, -1}, A},
        {{0, -1, 0, 1, -1}, A},  {{0, -1, 0, 0, 1}, S},  {{0, -1, 0, 0, 0}, A},
    };
    for (const auto& [pattern, shown] : rows) {
        // Five yes-or-no facts give 32 variants, bit i holding column i. Variant 19 is 1 + 2 + 16,
        // that is status, guest and invalid record set; it fits only {1, 1, 0, 0, 1} and so
        // expects GuestStatus.
        for (int variant = 0; variant < 32; ++variant) {
            std::array<bool, 5> values{};
            bool matches = true;
            for (int i = 0; i < 5; ++i) {
                values[i] = (variant >> i) & 1;
                if (pattern[i] != -1 && pattern[i] != int(values[i])) matches = false;
            }
            if (!matches) continue;
            // The order has to match the columns of the patterns above, since the values are
            // passed by position.
            const GuestOfferFacts facts{values[0], values[1], values[2], values[3], values[4]};
            EXPECT_EQ(guestOfferFor(facts), shown)
                << "status " << values[0] << " guest " << values[1] << " repeat " << values[2]
                << " connect " << values[3] << " invalid record " << values[4];
        }
    }
}

// The home screen as the guest flow sees it.
class FakeGuestHome : public GuestFlowHome {
public:
    FakeGuestHome(QWidget* context, UserModel* model, connection::NodeController* nodes)
        : context_(context), model_(model), nodes_(nodes) {}
    // The home never goes away here, so the flow is not cut short on that account.
    [[nodiscard]] bool mounted() const override { return true; }
    [[nodiscard]] QWidget* context() const override { return context_; }
    [[nodiscard]] UserModel* userModel() const override { return model_; }
    [[nodiscard]] connection::NodeController* nodeController() const override { return nodes_; }
    // Handed out by reference: the flow stores its guard in this object and clears it there, which
    // lets tests see whether a start is under way.
    [[nodiscard]] std::shared_ptr<ui_kit::LoadingGuard>& guestGuard() override { return guard_; }
    QCoro::Task<> connectForGuest() override {
        ++connects;
        // Runs at the very moment of connecting, so a test can record what was true then and not
        // merely afterwards.
        if (onConnect) onConnect();
        co_return;
    }

    int connects = 0;
    std::function<void()> onConnect;

private:
    // Borrowed, not owned. The node controller may be null, as it is in the default setup.
    QWidget* context_;
    UserModel* model_;
    connection::NodeController* nodes_;
    std::shared_ptr<ui_kit::LoadingGuard> guard_;
};

class GuestModeTest : public AccountPagesTest {
protected:
    void SetUp() override {
        // Comes first because the fake home below needs the top page and the model.
        AccountPagesTest::SetUp();
        // The configuration is fetched from the test service, as the application does it.
        core::configPortHooks() = service::configPortRoad();
        // Fixed values take the place of a live tunnel lookup.
        accountHooks().tunnelProperties = []() -> QCoro::Task<TunnelProperties> {
            co_return TunnelProperties{QStringLiteral("sv-1"), QStringLiteral("sign-1")};
        };
        home_ = std::make_unique<FakeGuestHome>(topPage(), model_.get(), nullptr);
        // Guest mode is on unless a test sets other switches.
        setSwitches(Json{{"guest_mode_status", "1"}});
    }
    void TearDown() override {
        core::RemoteConfig::current().values = Json::object();
        AccountPagesTest::TearDown();
    }
    // The remote values, as the configuration endpoint serves them and as they stand now.
    void setSwitches(const Json& values) {
        // Both copies are written because an offer fetches the configuration again: a change to
        // the current values alone would be overwritten by what the service returns. The whole set
        // is replaced, so a switch that is not named is gone.
        core::RemoteConfig::current().values = values;
        service_.configContent().config.insert(QStringLiteral("en"),
                                               core::dumpJson(values).toUtf8());
    }
    template <typename Dialog>
    [[nodiscard]] ui_kit::DialogOverlay* shown() const {
        for (auto* dialog : dialogs()) {
            if (dialog->findChild<Dialog*>()) return dialog;
        }
        return nullptr;
    }
    template <typename Dialog>
    ui_kit::DialogOverlay* waitFor() {
        ui_kit::DialogOverlay* found = nullptr;
        // An ASSERT cannot be used in a function that returns a value. After a timeout the result
        // is null, so callers check it before pressing anything.
        EXPECT_TRUE(spinUntil([&] { return (found = shown<Dialog>()) != nullptr; }));
        return found;
    }
    [[nodiscard]] std::vector<Json> guestEvents() const {
        std::vector<Json> events;
        for (const auto& event : analyticsLog_->events) {
            if (event.name == QLatin1String("guest_mode")) {
                // An event without parameters is kept as a null value, so it still counts in the
                // comparisons.
                events.push_back(event.parameters.value_or(Json()));
            }
        }
        return events;
    }
    [[nodiscard]] bool hadGuest() {
        // A mark that was never stored reads as false.
        return preferences().getPreferenceBool(QStringLiteral("guest")).value_or(false);
    }
    [[nodiscard]] static QString paragraphOf(const ui_kit::DialogOverlay* dialog) {
        auto* paragraph = dialog->findChild<QLabel*>(QStringLiteral("dialogParagraph"));
        return paragraph ? paragraph->text() : QString();
    }

    std::unique_ptr<FakeGuestHome> home_;
};

TEST_F(GuestModeTest, ErrorTextsFollowTheReason) {
    const QString off = text("guest_mode_off_msg");
    const QString limit = text("guest_mode_limit_reached");
    // Known reasons fall into two texts, and an unknown message is shown as it came. Only "over
    // limit guest" also marks the guest as used, though the two "invalid" reasons share its text.
    const struct {
        const char* message;
        QString shown;
        bool marksGuest;
    } cases[] = {
        {"not connect redis", off, false},
        {"not found pid", off, false},
        {"record not found", off, false},
        {"invalid client ip", limit, false},
        {"invalid request", limit, false},
        {"over limit guest", limit, true},
        {"the network is down", QStringLiteral("the network is down"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const GuestErrorText result = guestErrorTextFor(QLatin1String(c.message));
        EXPECT_EQ(result.text, c.shown);
        EXPECT_EQ(result.marksGuest, c.marksGuest);
    }
}

TEST_F(GuestModeTest, TheTrialInstallsAGuestAndSaysSo) {
    auto offer = offerGuestMode(home_.get());
    auto* panel = waitFor<GuestWelcomePanel>();
    ASSERT_NE(panel, nullptr);
    press(panel, "guestTrialButton");
    // The offer ends without waiting for the success dialog to be closed, so that dialog is looked
    // for afterwards.
    ASSERT_TRUE(runTask(std::move(offer)));
    ASSERT_NE(waitFor<GuestSuccessDialog>(), nullptr);
    ASSERT_TRUE(model_->user());
    // The installed token must be the one the service issued.
    EXPECT_EQ(model_->user()->token, service_.guests().tokens.at(0));
    EXPECT_TRUE(hadGuest());
    EXPECT_EQ(guestEvents(), (std::vector<Json>{Json{{"value", 1}}}));
    EXPECT_FALSE(home_->guestGuard());
    // The offer was made without asking to connect, so a success leaves the connection alone.
    EXPECT_EQ(home_->connects, 0);
    // The configuration was fetched afresh before the panel was offered.
    EXPECT_GE(service_.hits(QStringLiteral("/api/v3/configurations")), 1);
}

TEST_F(GuestModeTest, SwitchedOffInTheFreshConfigurationMeansOff) {
    // Here the two copies differ on purpose, which setSwitches cannot do. The current value says
    // on and the served one off, so the account prompt shows that the fetched value decides.
    core::RemoteConfig::current().values = Json{{"guest_mode_status", "1"}};
    service_.configContent().config.insert(
        QStringLiteral("en"), core::dumpJson(Json{{"guest_mode_status", "0"}}).toUtf8());
    auto offer = offerGuestMode(home_.get(), true);
    auto* prompt = waitFor<AccountRequiredDialog>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(shown<GuestWelcomePanel>(), nullptr);
    press(prompt, "dialogCloseButton");
    ASSERT_TRUE(runTask(std::move(offer)));
}

TEST_F(GuestModeTest, AGuestRecordWithoutRepeatGetsTheStatusPrompt) {
    // The mark has to be stored before the offer reads it.
    ASSERT_TRUE(runTask(preferences().setPreferenceBool(QStringLiteral("guest"), true)));
    // A user with a token and little else. With the status on, an earlier guest, no repeat and no
    // connecting, the table gives GuestStatus only for an invalid record.
    UserAccount guest;
    guest.token = QStringLiteral("old-guest");
    model_->setUser(guest);
    auto offer = offerGuestMode(home_.get());
    auto* status = waitFor<GuestStatusDialog>();
    ASSERT_NE(status, nullptr);
    press(status, "guestLoginButton");
    ASSERT_TRUE(runTask(std::move(offer)));
    EXPECT_EQ(routeName(), QStringLiteral("login"));
}

TEST_F(GuestModeTest, TwoTapsMakeOneRequest) {
    auto first = startGuestMode(home_.get(), false);
    // The guard is in place as soon as the call returns, before the event loop runs; otherwise a
    // second tap could slip in.
    ASSERT_TRUE(home_->guestGuard());
    auto second = startGuestMode(home_.get(), false);
    // The short limit shows that the second call gives up and does not queue behind the first.
    EXPECT_TRUE(runTask(std::move(second), 1s));
    ASSERT_TRUE(runTask(std::move(first)));
    EXPECT_EQ(service_.guests().requests.size(), 1u);
    // Once the first has ended, another may start.
    ASSERT_TRUE(runTask(startGuestMode(home_.get(), false)));
    EXPECT_EQ(service_.guests().requests.size(), 2u);
}

TEST_F(GuestModeTest, OverTheLimitShowsTheLimitAndEndsTheOffer) {
    service_.guests().refusal = QStringLiteral("over limit guest");
    // Called with the wish to connect, which a refusal must cancel: the connect count stays at 0.
    ASSERT_TRUE(runTask(startGuestMode(home_.get(), true)));
    auto* failed = waitFor<GuestFailedDialog>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(paragraphOf(failed), text("guest_mode_limit_reached"));
    // Polled because the mark may be stored later than the dialog appears.
    EXPECT_TRUE(spinUntil([this] { return hadGuest(); }));
    // A failure is logged with value 0 and the server's reason, a success with value 1 alone.
    EXPECT_EQ(guestEvents(), (std::vector<Json>{Json{{"value", 0}, {"type", "over limit guest"}}}));
    EXPECT_FALSE(model_->user());  // nothing was installed
    EXPECT_FALSE(home_->guestGuard());
    EXPECT_EQ(home_->connects, 0);
    press(failed, "popup_dismiss_button");  // register
    EXPECT_TRUE(spinUntil([this] { return routeName() == QLatin1String("code"); }));
    router_->pop();

    // The next tap on connect no longer offers the trial.
    auto offer = offerGuestMode(home_.get(), true);
    // The stored mark is what changes the outcome. With the status on, no earlier guest means
    // Welcome; with one, no repeat and connecting afterwards, the table gives AccountRequired.
    auto* prompt = waitFor<AccountRequiredDialog>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(shown<GuestWelcomePanel>(), nullptr);
    press(prompt, "dialogCloseButton");
    ASSERT_TRUE(runTask(std::move(offer)));
}

TEST_F(GuestModeTest, SwitchedOffWhenChosenShowsTheOffNotice) {
    // The new set has no guest_mode_status, which counts as off, and its own message replaces the
    // built-in text.
    setSwitches(Json{{"guest_mode_off_msg", "Come back tomorrow"}});
    auto start = startGuestMode(home_.get(), false);
    auto* off = waitFor<GuestModeOffDialog>();
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(paragraphOf(off), QStringLiteral("Come back tomorrow"));
    press(off, "popup_dismiss_button");
    ASSERT_TRUE(runTask(std::move(start)));
    // The switch is checked before the service is asked, so no guest account is used up.
    EXPECT_TRUE(service_.guests().requests.empty());
}

TEST_F(GuestModeTest, FromTheConnectButtonItConnectsOnceTheNodesAreIn) {
    connection::NodeController nodes(&vpn());
    // Replaces the home from SetUp, whose node controller is null, so that there are nodes to
    // fetch.
    home_ = std::make_unique<FakeGuestHome>(topPage(), model_.get(), &nodes);
    // Both starting values would fail the checks below, so a hook that never ran cannot pass
    // unnoticed.
    int nodeRequestsAtConnect = -1;
    bool guardAtConnect = true;
    home_->onConnect = [&] {
        nodeRequestsAtConnect = service_.hits(QStringLiteral("/api/v3/node/get"));
        guardAtConnect = home_->guestGuard() != nullptr;
    };
    ASSERT_TRUE(runTask(startGuestMode(home_.get(), true)));
    EXPECT_EQ(home_->connects, 1);
    // The count was taken inside the hook, which proves that the nodes were requested before
    // connecting and not just at some point.
    EXPECT_GE(nodeRequestsAtConnect, 1);
    EXPECT_FALSE(guardAtConnect);  // the loading dialog went first
    // Time for a success dialog to appear; when connecting follows, none may be shown.
    testing::spinFor(50ms);
    EXPECT_EQ(shown<GuestSuccessDialog>(), nullptr);
    EXPECT_EQ(guestEvents(), (std::vector<Json>{Json{{"value", 1}}}));
}

}  // namespace
}  // namespace kestro::account
