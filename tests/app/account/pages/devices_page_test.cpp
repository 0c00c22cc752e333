/*
 * Exercises the devices page in its two modes. For a signed-in user it fetches the list from the
 * status endpoint and removes entries through the token deletion endpoint; in limit mode it gets
 * the tokens and a login callback as route arguments, and passes the chosen token id to that
 * callback. Tests wait for the traffic to settle and then flush pending widget deletions before
 * counting rows. The remote configuration is shared between tests and emptied after each one.
 */
#include "app/account/pages/account_prompt.h"
#include "app/account/sign_in.h"
#include "app/core/config/remote_config.h"
#include "app/core/routing/route_extra_codec.h"
#include "tests/app/account/pages/pages_fixture.h"

#include <QPushButton>

namespace kestro::account {
namespace {

using core::Json;
using testing::runTask;
using testing::spinUntil;
using namespace std::chrono_literals;

const QString kStatusPath = QStringLiteral("/api/v3/user/get");

class DevicesPageTest : public AccountPagesTest {
protected:
    void TearDown() override {
        core::RemoteConfig::current().values = Json::object();
        AccountPagesTest::TearDown();
    }

    // Signs the "tester" account in here, with two more devices signed in elsewhere: one
    // last used in 1999, one that never said when.
    void signInWithThreeDevices() {
        auto* account = service_.accounts().find(QStringLiteral("tester"));
        testservice::TestDevice old;
        old.tokenId = 51;
        old.token = QStringLiteral("tok-old");
        old.device = QStringLiteral("old-mac");
        old.name = QStringLiteral("Old Mac");
        old.lastUsed = QStringLiteral("1999-06-01 10:00:00");
        // Starts as a copy, so each field that must differ is set again below; the name and the
        // last use are left empty on purpose.
        testservice::TestDevice silent = old;
        silent.tokenId = 52;
        silent.token = QStringLiteral("tok-silent");
        silent.device = QStringLiteral("silent-mac");
        silent.name.clear();
        silent.lastUsed.clear();
        // This replaces the whole list, so it comes before the sign-in, which adds this
        // installation as the third device.
        account->devices = {old, silent};
        bool signedIn = false;
        AccountCallbacks callbacks;
        callbacks.onSuccess = [&signedIn](const UserAccount&) { signedIn = true; };
        ASSERT_TRUE(runTask(loginWithPassword(*model_, QStringLiteral("tester"),
                                              testservice::AccountStore::kSamplePassword,
                                              std::nullopt, std::move(callbacks))));
        ASSERT_TRUE(signedIn);
    }
    // A row has this button only while it can be removed: a row that is loading, or the one of
    // this installation, has none. Counting buttons therefore tells the state of the rows.
    static QList<QPushButton*> removeButtons(DevicesPage* page) {
        return page->findChildren<QPushButton*>(QStringLiteral("unbind_button"));
    }
    static QStringList lastUseLines(DevicesPage* page) {
        QStringList lines;
        for (auto* label : page->findChildren<QLabel*>(QStringLiteral("deviceLastUsed"))) {
            lines << label->text();
        }
        return lines;
    }
};

TEST_F(DevicesPageTest, ListsTheAccountsDevicesAndRemovesOne) {
    signInWithThreeDevices();
    // Taken after the sign-in, so only a later fetch by the page can satisfy the wait.
    const int statusCalls = service_.hits(kStatusPath);
    router_->pushNamed(QStringLiteral("unbind"));
    auto* page = top<DevicesPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->limitMode());
    // Both halves are needed. Before the request starts nothing is in flight, and once it has been
    // counted the answer may still be on its way.
    ASSERT_TRUE(spinUntil([&] { return service_.hits(kStatusPath) > statusCalls && !inFlight(); }));
    // Qt keeps a widget passed to deleteLater among its parent's children until the deletion runs,
    // so rows from an earlier build could still be counted without this.
    flushDeletes();
    EXPECT_EQ(page->devices().size(), 3u);
    // This installation's row has no remove button.
    EXPECT_EQ(removeButtons(page).size(), 2);
    EXPECT_NE(page->findChild<QLabel*>(QStringLiteral("currentDeviceLabel")), nullptr);
    // Two lines for the two added devices: a last use in 1999 is presented like a missing one.
    EXPECT_EQ(lastUseLines(page).count(text("device_last_used_unavailable")), 2);
    // isVisibleTo asks whether the tiles would show if the page did, so the result does not depend
    // on the window being on screen.
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("qrTiles"))->isVisibleTo(page));

    QPushButton* old = nullptr;
    for (auto* button : removeButtons(page)) {
        // Picks the row by its token id, so the test does not rely on the order of the rows.
        if (button->property("tokenId") == "51") old = button;
    }
    ASSERT_NE(old, nullptr);
    QTest::mouseClick(old, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return page->devices().size() == 2; }));
    // The account in the model has to follow the page's list, from 3 down to 2.
    EXPECT_EQ(model_->user()->deviceCount, 2);
    ASSERT_EQ(service_.accounts().deletions().size(), 1);
    EXPECT_EQ(service_.accounts().deletions()[0].tid, QStringLiteral("51"));
    EXPECT_TRUE(dialogs().isEmpty());

    // A refusal keeps the row and says so.
    service_.queue(QStringLiteral("/api/v3/user/token/delete"),
                   {200, R"({"data": {"status": "fail", "reason": "not allowed"}})"});
    // Without this, value(0) could pick a button of a row that is about to be deleted.
    flushDeletes();
    QTest::mouseClick(removeButtons(page).value(0), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return dialogs().size() == 1; }));
    EXPECT_EQ(titleOf(dialogs()[0]), text("unbind_error_title"));
    EXPECT_EQ(page->devices().size(), 2u);
    flushDeletes();
    EXPECT_EQ(removeButtons(page).size(), 1);  // no longer loading
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("deviceRowLoading")), nullptr);
}

TEST_F(DevicesPageTest, RowsWithoutATokenIdAreMarkedAndRemovedOneAtATime) {
    signInWithThreeDevices();
    // The first two entries have no id, so an id cannot tell them apart; only mac-c has one.
    const Json tokens = Json::array({{{"device", "mac-a"}, {"name", "Mac A"}},
                                     {{"device", "mac-b"}, {"name", "Mac B"}},
                                     {{"id", 7}, {"device", "mac-c"}, {"name", "Mac C"}}});
    const Json user{{"uid", "1001"},
                    {"name", "tester"},
                    {"access", {{"type", "vip"}}},
                    {"endtime", "2099-01-01 00:00:00"}};
    // None of the three entries is this installation, so all three rows get a remove button.
    const Json status{{"status", "ok"},
                      {"token", {{"token", core::toStd(model_->user()->token)}, {"id", 1}}},
                      {"user", user},
                      {"tokens", tokens}};
    // Queued after the sign-in so that the page's own fetch receives it.
    service_.queue(kStatusPath, {200, core::dumpJson(Json{{"data", status}}).toUtf8()});
    const int statusCalls = service_.hits(kStatusPath);
    router_->pushNamed(QStringLiteral("unbind"));
    auto* page = top<DevicesPage>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return service_.hits(kStatusPath) > statusCalls && !inFlight(); }));
    ASSERT_TRUE(spinUntil([&] { return page->devices().size() == 3u; }));
    flushDeletes();
    ASSERT_EQ(removeButtons(page).size(), 3);

    // The server takes the removal slowly: meanwhile only the pressed row waits.
    const Json removed{{"status", "ok"}, {"token", {{"id", 1}}}, {"user", user}};
    // The 300 ms keep the request open while the loading state is checked.
    service_.queue(QStringLiteral("/api/v3/user/token/delete"),
                   {200, core::dumpJson(Json{{"data", removed}}).toUtf8(), {}, 300ms});
    QTest::mouseClick(removeButtons(page).value(0), Qt::LeftButton);
    flushDeletes();
    // Were rows marked by token id, mac-a and mac-b would both be loading, since both lack one.
    // One loading row and two buttons show that only the pressed row is marked.
    EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("deviceRowLoading")).size(), 1);
    EXPECT_EQ(removeButtons(page).size(), 2);
    ASSERT_TRUE(spinUntil([&] { return page->devices().size() == 2u; }));
    EXPECT_EQ(model_->user()->deviceCount, 2);
    flushDeletes();
    EXPECT_EQ(removeButtons(page).size(), 2);
    QStringList left;
    for (const Json& entry : page->devices()) left << core::jsonString(entry, "device");
    // mac-b lacks an id just like the removed mac-a, yet it must survive.
    EXPECT_EQ(left, (QStringList{"mac-b", "mac-c"}));
}

TEST_F(DevicesPageTest, WithQrSignInSwitchedOffThereAreNoTiles) {
    // The switch is the string "false", not a JSON boolean, and is set before the page is built.
    core::RemoteConfig::current().values["qr_login_status"] = "false";
    signInWithThreeDevices();
    router_->pushNamed(QStringLiteral("unbind"));
    auto* page = top<DevicesPage>();
    ASSERT_TRUE(spinUntil([&] { return !inFlight(); }));
    // The tiles widget exists even when switched off; it is hidden, not left out.
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("qrTiles"))->isVisibleTo(page));
}

TEST_F(DevicesPageTest, LimitModeFetchesNothingAndHandsTheChoiceOn) {
    std::optional<QString> chosen;
    // The outer lambda is a plain function that returns a task, so the choice is recorded the
    // moment it is called. The inner coroutine captures nothing and so cannot outlive anything it
    // needs.
    core::RouteLoginCallback login{[&chosen](std::optional<QString> tokenId) -> QCoro::Task<> {
        chosen = tokenId;
        return []() -> QCoro::Task<> { co_return; }();
    }};
    // These entries use device_name and last_used as keys. The first has no last use, and the ids
    // are numbers although the callback receives text.
    const QVariantList tokens = {
        QVariantMap{{"id", 7}, {"device", "a"}, {"device_name", "Mac A"}},
        QVariantMap{{"id", 8}, {"device", "b"}, {"last_used", "2026-02-03 04:05:06"}}};
    const int requests = service_.requests().size();
    router_->pushNamed(QStringLiteral("unbind"),
                       QVariantMap{{"tokens", tokens}, {"login", QVariant::fromValue(login)}});
    auto* page = top<DevicesPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->limitMode());
    // Leaves time for a stray fetch or prompt to appear before both are ruled out.
    testing::spinFor(100ms);
    EXPECT_EQ(service_.requests().size(), requests);
    EXPECT_TRUE(dialogs().isEmpty());  // nobody signed in, and yet no prompt
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("qrTiles"))->isVisibleTo(page));
    const QStringList lines = lastUseLines(page);
    EXPECT_TRUE(lines.contains(text("device_last_used_unavailable")));
    EXPECT_EQ(lines.filter(QStringLiteral("2026-02-03 04:05")).size(), 1);

    // The second row belongs to id 8, which arrives at the callback as the string "8".
    QTest::mouseClick(removeButtons(page).value(1), Qt::LeftButton);
    EXPECT_EQ(chosen, std::optional<QString>(QStringLiteral("8")));
    ASSERT_TRUE(spinUntil([&] {
        flushDeletes();
        return removeButtons(page).size() == 2;  // the mark is cleared once it returned
    }));
}

TEST_F(DevicesPageTest, WithoutASignedInUserThePageAsksForAnAccount) {
    router_->pushNamed(QStringLiteral("unbind"));
    ASSERT_TRUE(spinUntil([&] { return dialogs().size() == 1; }));
    EXPECT_NE(dialogs()[0]->findChild<QWidget*>(QStringLiteral("accountRequiredDialog")), nullptr);
    press(dialogs()[0], "accountRequiredLoginButton");
    // The login page takes the devices page's place.
    ASSERT_TRUE(spinUntil([&] { return routeName() == "login"; }));
    router_->pop();
    EXPECT_EQ(routeName(), QStringLiteral("home"));
}

}  // namespace
}  // namespace kestro::account
