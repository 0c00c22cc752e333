/*
 * Follows in-app messages from the server's reply to the pages that show them. The first two tests
 * turn reply items into records and display text without any service. InAppMessagesTest then
 * fetches into a UserModel from the test service, checks titles, unread count and the read state
 * in the preferences, and works the message centre and the message page with clicks.
 * service_.inAppMessages() sets what the service answers and lists the tokens it was asked with,
 * while a forced logout is merely noted in forcedLogouts_.
 */
#include "app/engagement/in_app_messages.h"

#include "app/account/account_hooks.h"
#include "app/account/user_model.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/language_values.h"
#include "app/core/routing/route_hooks.h"
#include "app/engagement/in_app_message.h"
#include "app/engagement/pages/in_app_message_page.h"
#include "app/engagement/pages/message_center_page.h"
#include "tests/app/engagement/engagement_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

namespace kestro::engagement {
namespace {

using core::Json;
using kestro::testing::runTask;

// Preference holding the read messages as JSON text, by user id and then by message id, as in
// {"7": {"101": {}}}.
const QString kTestReadStateKey = QStringLiteral("readInAppMsgMetaByUid");

TEST(InAppMessageRecords, ItemsBecomeRecordsAndItemsWithoutAMessageObjectAreDropped) {
    const auto items = inAppMessageItems(
        Json{{"status", "ok"},
             {"in_app_messages",
              {{{"id", 1},
                {"message", {{"header", "Hi"}, {"body", "Text"}, {"link", "myPlans"}}},
                {"created_at", "2026-03-02 08:00:00"}},
               {{"id", "2"}, {"message", {{"body", "no header"}}}, {"created_at", "soon"}},
               {{"id", 3}, {"message", "text"}}}}});
    ASSERT_TRUE(items);
    const Json records = inAppMessagesFromItems(*items);
    // The third item's message is a text instead of an object, so two of the three items are left.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["id"], Json(1));
    EXPECT_EQ(records[0]["title"], Json("Hi"));
    EXPECT_EQ(records[0]["route"], Json("myPlans"));
    const auto date = inAppMessageDate(records[0]);
    ASSERT_TRUE(date);
    // The server's time carries no zone and is read as UTC.
    EXPECT_EQ(date->toUTC(), QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC));
    // The id keeps its JSON type: the number 1 stays a number, the text "2" a text.
    EXPECT_EQ(records[1]["id"], Json("2"));
    EXPECT_EQ(records[1]["title"], Json(""));
    // A date that cannot be read and a missing link leave their keys out, whereas a missing header
    // gives an empty title.
    EXPECT_FALSE(records[1].contains("date"));
    EXPECT_FALSE(records[1].contains("route"));

    // A reply without the list counts as an empty list. A list of non-objects, or a text in its
    // place, fails as a whole, unlike the single item dropped above.
    EXPECT_EQ(*inAppMessageItems(Json{{"status", "ok"}}), Json::array());
    EXPECT_FALSE(inAppMessageItems(Json{{"in_app_messages", {1, 2}}}));
    EXPECT_FALSE(inAppMessageItems(Json{{"in_app_messages", "none"}}));
}

TEST(InAppMessageText, DatesBeforeTheAccountStartShowTheStartAndTagsLeaveTheList) {
    // Noon stays clear of midnight, so a few hours of time zone difference cannot change the day
    // shown.
    const Json message{
        {"date",
         QDateTime(QDate(2026, 1, 5), QTime(12, 0)).toString(Qt::ISODateWithMs).toStdString()}};
    EXPECT_EQ(inAppMessageDateText(message, std::nullopt), QStringLiteral("2026-01-05"));
    // The later of the two dates is shown: an account started on 1 February 2026 replaces the
    // message's 5 January, one started in 2025 does not.
    EXPECT_EQ(inAppMessageDateText(message, QDateTime(QDate(2026, 2, 1), QTime(9, 0))),
              QStringLiteral("2026-02-01"));
    EXPECT_EQ(inAppMessageDateText(message, QDateTime(QDate(2025, 2, 1), QTime(9, 0))),
              QStringLiteral("2026-01-05"));
    EXPECT_EQ(inAppMessageDateText(Json{{"title", "x"}}, std::nullopt), QString());

    struct Case {
        const char* text;
        const char* plain;
    };
    // Removed tags leave a gap, so the texts of two paragraphs do not run together, and any run of
    // spaces or line breaks then shrinks to one space.
    const Case cases[] = {{"<b>Spring</b>   offer</b>", "Spring offer"},
                          {"  two\n\nlines  ", "two lines"},
                          {"a < b and c > d", "a < b and c > d"},  // no closing tag: no HTML
                          {"<p>x</p><p>y</p>", "x y"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(inAppMessagePlainText(QString::fromUtf8(c.text)), QString::fromUtf8(c.plain));
    }
}

// The account state against the test service's message endpoint.
class InAppMessagesTest : public testing::EngagementTest {
protected:
    InAppMessagesTest() {
        useTestService();
        account::accountHooks().readMessageReadState = [] { return readMessageReadState(); };
        // Notes the message and reports success without signing out, so the model keeps its user
        // and the test can look at the list afterwards.
        account::accountHooks().forceLogout = [this](const QString& message) {
            forcedLogouts_.append(message);
            return true;
        };
        // Does nothing, so the model cannot start a fetch through this hook and the requests
        // counted by the tests come from refresh().
        account::accountHooks().refreshInAppMessages = [](account::UserModel&) {};
        runTask(model_.whenRestored());
    }

    void signIn(const QString& uid, const QString& token) {
        account::UserAccount account;
        account.data = Json{{"status", "ok"}};
        account.token = token;
        account.uid = uid;
        account.name = QStringLiteral("ada");
        // The account start is what the centre's date checks rest on: messages older than 1 April
        // 2026 show that day.
        account.init = QDateTime(QDate(2026, 4, 1), QTime(0, 0));
        model_.setUser(account);
    }
    // Titles of the current language's list, in inbox order. No list for the language and an empty
    // list look the same here.
    Json titles() const {
        Json out = Json::array();
        const auto list = model_.inbox().find(core::toStd(core::currentLanguage.get()));
        if (list == model_.inbox().end()) return out;
        for (const Json& message : *list) out.push_back(message["title"]);
        return out;
    }
    // Refusals and server errors also pass through here, so true does not mean that a new list
    // arrived; the tests check titles and requests for that. A failed ASSERT leaves this helper
    // but not the calling test.
    void refresh() { ASSERT_TRUE(runTask(refreshInAppMessages(&model_))); }
    // Takes back the mark of the last fetch. Without it the next refresh() counts the list as
    // fresh and sends no request.
    void resetFreshness() {
        service::MarkOptions reset;
        reset.reset = true;
        service::markFetched(client(), QStringLiteral("in_app_message"), reset);
    }

    account::UserModel model_;
    QStringList forcedLogouts_;
};

TEST_F(InAppMessagesTest, ASignedOutUserGetsTheListWithoutATokenNewestFirst) {
    refresh();
    // Titles are stored with their tags; these are removed when the list is displayed.
    EXPECT_EQ(titles(), (Json{"Service news", "<b>Spring</b> offer", "Welcome"}));
    EXPECT_EQ(model_.unreadCount(), 3);
    ASSERT_EQ(service_.inAppMessages().asked.size(), 1);
    EXPECT_EQ(service_.inAppMessages().asked.front(), std::nullopt);

    refresh();  // fresh until the server marks it changed
    EXPECT_EQ(service_.inAppMessages().asked.size(), 1);
}

TEST_F(InAppMessagesTest, ARefusalKeepsTheListAndTheNextTriggerAsksAgain) {
    signIn(QStringLiteral("42"), QStringLiteral("tk-42"));
    refresh();
    EXPECT_EQ(service_.inAppMessages().asked.front(), std::optional<QString>("tk-42"));
    resetFreshness();
    service_.inAppMessages().refusal = QStringLiteral("busy");
    // An empty list is put behind the refusal, so the three titles would vanish if the refused
    // answer were taken over.
    service_.inAppMessages().items = "[]";
    refresh();
    EXPECT_EQ(titles().size(), 3u);
    refresh();
    // One request for the first list, one refused and one more refused: a refusal does not mark
    // the list as fresh, so the third call asks again without resetFreshness().
    EXPECT_EQ(service_.inAppMessages().asked.size(), 3);
    EXPECT_TRUE(forcedLogouts_.isEmpty());

    service_.inAppMessages().refusal.reset();
    // A failed request is treated like the refusal, and the list of three stays.
    service_.inAppMessages().httpStatus = 500;
    refresh();
    EXPECT_EQ(titles().size(), 3u);
}

TEST_F(InAppMessagesTest, AnInvalidTokenSignsTheUserOut) {
    signIn(QStringLiteral("42"), QStringLiteral("stale"));
    service_.inAppMessages().invalidTokens.insert(QStringLiteral("stale"));
    refresh();
    // Unlike an ordinary refusal, this one reaches the logout hook, exactly once and with the
    // server's reason.
    EXPECT_EQ(forcedLogouts_, QStringList{QStringLiteral("invalid token")});
    EXPECT_EQ(titles().size(), 0u);
}

TEST_F(InAppMessagesTest, ReadMapsAreKeptPerUserAndNotForSignedOutOnes) {
    // User 7 has already read message 101. For user 42 it must still count as unread, which gives
    // 3 below.
    runTask(
        preferences().setPreference(kTestReadStateKey, QStringLiteral(R"({"7": {"101": {}}})")));
    signIn(QStringLiteral("42"), QStringLiteral("tk"));
    refresh();
    EXPECT_EQ(model_.unreadCount(), 3);
    ASSERT_TRUE(runTask(saveMessageReadState(model_, Json{{"102", Json::object()}})));
    EXPECT_EQ(model_.unreadCount(), 2);
    // Saving puts user 42 next to user 7; the stored map is extended and not overwritten.
    EXPECT_EQ(readMessageReadState(),
              (Json{{"7", {{"101", Json::object()}}}, {"42", {{"102", Json::object()}}}}));

    // The user id 0 stands for nobody signed in: saving reports success but stores nothing.
    signIn(QStringLiteral("0"), QStringLiteral("tk0"));
    ASSERT_TRUE(runTask(saveMessageReadState(model_, Json{{"101", Json::object()}})));
    EXPECT_FALSE(readMessageReadState().contains("0"));

    // Text that is not valid JSON reads as an empty map, so damaged storage makes messages unread
    // and raises no error.
    runTask(preferences().setPreference(kTestReadStateKey, QStringLiteral("[broken")));
    EXPECT_EQ(readMessageReadState(), Json::object());
}

TEST_F(InAppMessagesTest, TheCentreMarksAMessageReadOnceItsPageIsClosed) {
    signIn(QStringLiteral("42"), QStringLiteral("tk"));
    refresh();
    showScreen();
    auto* centre = new MessageCenterPage(&model_);
    router_->rootNavigator().push(centre, core::Route::Kind::Page);
    // Looks the cards up again on each call, because the centre may build new ones when the read
    // state changes.
    const auto cards = [&] { return centre->findChildren<QPushButton*>("messageCard"); };
    ASSERT_EQ(cards().size(), 3);
    EXPECT_TRUE(cards()[0]->property("unread").toBool());

    // Started without waiting, since openMessage() marks the message read after its page closes;
    // waiting here would never reach the pop() below.
    core::spawnGuarded(centre->openMessage(0));
    auto* page = window_->findChild<InAppMessagePage*>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(core::jsonString(page->message(), "title"), QStringLiteral("Service news"));
    EXPECT_EQ(page->findChild<QLabel*>("messageDate")->text(), QStringLiteral("2026-04-10"));
    EXPECT_EQ(model_.unreadCount(), 3);  // opening alone changes nothing

    router_->rootNavigator().pop();
    // Marking runs asynchronously after the pop. The loop stops as soon as the count moves and
    // gives up after 50 turns, so a failure ends in the check below and not in a hang.
    for (int turn = 0; turn < 50 && model_.unreadCount() == 3; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(model_.unreadCount(), 2);
    QCoreApplication::processEvents();
    EXPECT_FALSE(cards()[0]->property("unread").toBool());
    EXPECT_TRUE(readMessageReadState()["42"].contains("102"));
    // The date before the account start shows the start.
    EXPECT_EQ(cards()[1]->findChild<QLabel*>("messageDate")->text(), QStringLiteral("2026-04-01"));
}

TEST_F(InAppMessagesTest, AnEmptyCentreSaysSoAndAMessageWithARouteOpensIt) {
    showScreen();
    auto* centre = new MessageCenterPage(&model_);
    router_->rootNavigator().push(centre, core::Route::Kind::Page);
    // Nothing was fetched, so the inbox of the model is empty.
    EXPECT_NE(centre->findChild<QLabel*>("noMessagesLabel"), nullptr);

    auto* page = new InAppMessagePage(Json{{"id", 1},
                                           {"title", "<b>Hi</b>"},
                                           {"message", "plain"},
                                           {"route", "https://127.0.0.1/more"}});
    router_->rootNavigator().push(page, core::Route::Kind::Page);
    // The title has a closing tag and gets the HTML widget; the message is plain and gets a label.
    EXPECT_NE(page->findChild<QWidget*>("messageTitleHtml"), nullptr);
    EXPECT_NE(page->findChild<QLabel*>("messageBody"), nullptr);
    QStringList opened;
    core::routeHooks().openLink = [&](const QString& link, const QString&) { opened << link; };
    auto* more = page->findChild<QPushButton*>("messageMoreButton");
    ASSERT_NE(more, nullptr);
    more->click();
    for (int turn = 0; turn < 50 && opened.isEmpty(); ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://127.0.0.1/more")});

    InAppMessagePage still(Json{{"id", 2}, {"title", "x"}, {"message", "y"}});
    // Without a route there is nothing to open, so the button is not created at all.
    EXPECT_EQ(still.findChild<QPushButton*>("messageMoreButton"), nullptr);
}

// A person taps somewhere on a message with a route: the route opens once, whatever was
// under the pointer; a tap on a link of the HTML text opens that link alone.
TEST_F(InAppMessagesTest, OneTapOnAMessageOpensItsRouteOnceAndALinkOnlyTheLink) {
    showScreen();
    QStringList opened;
    core::routeHooks().openLink = [&](const QString& link, const QString&) { opened << link; };
    const QString route = QStringLiteral("https://127.0.0.1/more");
    auto* page = new InAppMessagePage(
        Json{{"id", 1},
             {"title", "News"},
             {"message", "<p>Read the <a href=\"https://example.com/terms\">terms</a> first.</p>"},
             {"route", core::toStd(route)}});
    router_->rootNavigator().push(page, core::Route::Kind::Page);
    auto* html = page->findChild<QTextBrowser*>(QStringLiteral("messageBodyHtml"));
    ASSERT_NE(html, nullptr);
    // Before the layout the viewport has no width, and the search below would find no points.
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return html->viewport()->width() > 0; }));
    // Where the link is drawn, and a place of the text away from it.
    std::optional<QPoint> onLink;
    std::optional<QPoint> offLink;
    const QRect area = html->viewport()->rect();
    // Tries every second pixel and keeps the first hit of each kind. Searching avoids fixed
    // positions, which would depend on the fonts of the machine.
    for (int y = 0; y < area.height(); y += 2) {
        for (int x = 0; x < area.width(); x += 2) {
            const bool link = !html->anchorAt(QPoint(x, y)).isEmpty();
            if (link && !onLink) onLink = QPoint(x, y);
            if (!link && !offLink && y > 2) offLink = QPoint(x, y);
        }
    }
    ASSERT_TRUE(onLink.has_value());
    ASSERT_TRUE(offLink.has_value());

    // A default point in at makes QTest click the centre of the target. routes and links are the
    // complete lists expected after one tap.
    struct Case {
        const char* name;
        QWidget* target;
        QPoint at;
        QStringList routes;
        QList<QUrl> links;
    };
    const Case cases[] = {
        {"title", page->findChild<QLabel*>("messageTitle"), {}, {route}, {}},
        {"date", page->findChild<QLabel*>("messageDate"), {}, {route}, {}},
        {"divider", page->findChild<QWidget*>("messageDivider"), {}, {route}, {}},
        {"text", html->viewport(), *offLink, {route}, {}},
        {"more", page->findChild<QPushButton*>("messageMoreButton"), {}, {route}, {}},
        {"link",
         html->viewport(),
         *onLink,
         {},
         {QUrl(QStringLiteral("https://example.com/terms"))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.target, nullptr);
        opened.clear();
        launcher_->clear();
        QTest::mouseClick(c.target, Qt::LeftButton, Qt::NoModifier, c.at);
        // Runs all the turns even if something has opened already, so that a second opening
        // arriving late is caught too.
        for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
        EXPECT_EQ(opened, c.routes);
        EXPECT_EQ(launcher_->launched(), c.links);
    }
}

TEST_F(InAppMessagesTest, OneTapOnACardOfTheCentreOpensOneMessage) {
    signIn(QStringLiteral("42"), QStringLiteral("tk"));
    refresh();
    showScreen();
    auto* centre = new MessageCenterPage(&model_);
    router_->rootNavigator().push(centre, core::Route::Kind::Page);
    const auto cards = centre->findChildren<QPushButton*>("messageCard");
    ASSERT_FALSE(cards.isEmpty());
    // The tap goes to the label inside the card, where both label and card could react to the same
    // click.
    auto* title = cards[0]->findChild<QWidget*>("messageTitle");
    ASSERT_NE(title, nullptr);
    QTest::mouseClick(title, Qt::LeftButton);
    ASSERT_TRUE(kestro::testing::spinUntil(
        [&] { return !window_->findChildren<InAppMessagePage*>().isEmpty(); }));
    // The first page is there by now; the extra turns give a second one time to appear before the
    // count.
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(window_->findChildren<InAppMessagePage*>().size(), 1);
}

}  // namespace
}  // namespace kestro::engagement
