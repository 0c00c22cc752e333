/*
 * Serves notice texts through the remote configuration, plays starts of the home screen and checks
 * how often the notice appears. serve() sets text, link and limit and has to run before the starts
 * it is meant for; homeStart() plays one start and shownOver() counts the starts that showed a
 * notice. The display count and the last text carry over between starts through the preferences
 * and the secure store, which storedCount() and storedText() read back.
 */
#include "app/engagement/home_notice_dialog.h"
#include "tests/app/engagement/engagement_fixture.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace kestro::engagement {
namespace {

using kestro::testing::runTask;
using kestro::testing::spinUntil;

class HomeNoticeTest : public testing::EngagementTest {
protected:
    void SetUp() override { showScreen(); }

    // With shown false, button and cross keep their defaults and say nothing about a dialog.
    struct Start {
        bool shown = false;
        QString button;
        bool cross = false;
    };

    // One start of the home screen: the notice, when it shows, is closed with its main
    // button (or the cross), the not-show-again box ticked first when asked.
    Start homeStart(bool tick = false, bool byCross = false) {
        // A new state for each start, as after a restart of the app, so flags held in it cannot
        // carry over.
        HomeNoticeState state(&preferences());
        QWidget screen;
        auto run = showHomeNoticePopup(&state, &screen);
        HomeNoticeDialog* dialog = nullptr;
        // Two ways out: the task ends without a dialog, or a dialog is visible. Waiting for the
        // dialog alone would time out on starts that show nothing.
        EXPECT_TRUE(spinUntil([&] {
            dialog = window_->findChild<HomeNoticeDialog*>();
            return run.isReady() || (dialog && dialog->isVisible());
        }));
        Start start;
        if (!dialog) {
            EXPECT_TRUE(runTask(std::move(run)));
            return start;
        }
        start.shown = true;
        EXPECT_TRUE(state.noticeShowing());
        auto* button = dialog->findChild<QPushButton*>(QStringLiteral("popup_dismiss_button"));
        EXPECT_NE(button, nullptr);
        // Text and cross are noted before the click, because the dialog may be gone after it.
        start.button = button ? button->text() : QString();
        auto* cross = dialog->findChild<QToolButton*>(QStringLiteral("dialogCloseButton"));
        start.cross = cross != nullptr;
        if (tick) dialog->findChild<QCheckBox*>(QStringLiteral("dialogCheckbox"))->setChecked(true);
        // When the cross is asked for but absent, the main button closes the dialog, so the task
        // can still end.
        if (byCross && cross) {
            QTest::mouseClick(cross, Qt::LeftButton);
        } else if (button) {
            QTest::mouseClick(button, Qt::LeftButton);
        }
        EXPECT_TRUE(runTask(std::move(run)));
        EXPECT_FALSE(state.noticeShowing());
        // Carries out pending deleteLater() calls now; otherwise findChild() in the next start
        // could still find the closed dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return start;
    }

    int shownOver(int starts) {
        int shown = 0;
        for (int i = 0; i < starts; ++i) shown += homeStart().shown ? 1 : 0;
        return shown;
    }

    // A null link is served as JSON null, which differs from an empty string. The limit is not
    // part of the served values but set on the current configuration.
    static void serve(const char* text, const char* link = nullptr, int limit = 3) {
        configure(
            {{"home_popup", text}, {"home_popup_link", link ? core::Json(link) : core::Json()}});
        core::RemoteConfig::current().popupDisplayLimit = limit;
    }

    std::optional<qint64> storedCount() {
        return preferences().getPreferenceInt(kHomeNoticeCountKey);
    }
    // A failed read and a missing entry both come back as nullopt.
    std::optional<QString> storedText() {
        return runTask(core::secureStoreRead(kHomeNoticeEntryKey)).value_or(std::nullopt);
    }
};

TEST_F(HomeNoticeTest, EachTextShowsUpToTheLimitAndANewTextStartsAgain) {
    serve("<p>Maintenance tonight</p>");
    EXPECT_EQ(shownOver(5), 3);
    EXPECT_EQ(storedCount(), 3);
    EXPECT_EQ(storedText(), QStringLiteral("<p>Maintenance tonight</p>"));
    // The count stands at the limit of 3 when the new text arrives, so it starts over and allows
    // three more shows.
    serve("<p>Maintenance is over</p>");
    EXPECT_EQ(shownOver(5), 3);
    EXPECT_EQ(storedText(), QStringLiteral("<p>Maintenance is over</p>"));
}

TEST_F(HomeNoticeTest, ACrossCloseCountsAsWell) {
    serve("Notice", "https://example.com/notice");
    EXPECT_TRUE(homeStart(false, true).shown);
    EXPECT_EQ(storedCount(), 1);
    EXPECT_TRUE(launcher_->launched().isEmpty());
}

TEST_F(HomeNoticeTest, NotShowAgainAndTheMainButtonOpenTheLinkAndEndTheNotice) {
    serve("Notice", "https://example.com/notice?id=1");
    const Start start = homeStart(true);
    EXPECT_TRUE(start.shown);
    EXPECT_TRUE(start.cross);
    EXPECT_EQ(start.button,
              core::Translator::instance().translate(QStringLiteral("popup_redirect")));
    ASSERT_EQ(launcher_->launched().size(), 1);
    EXPECT_EQ(launcher_->launched()[0].toString(),
              QStringLiteral("https://example.com/notice?id=1"));
    // The launched address keeps its query, while the logged one ends before the question mark.
    const auto logged = events(QStringLiteral("launch_url_home_notice"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].value("url", ""), "https://example.com/notice");
    // One start with the box ticked stores the full limit of 3 instead of 1, which is why the next
    // three starts show nothing.
    EXPECT_EQ(storedCount(), 3);
    EXPECT_EQ(shownOver(3), 0);
}

TEST_F(HomeNoticeTest, AChangedTextCarriesTheCountOn) {
    serve("First");
    EXPECT_EQ(shownOver(1), 1);
    // The count is 1 here, still below 3, so it is kept: the second text gets the two shows that
    // are left, although four starts follow.
    serve("Second");
    EXPECT_EQ(shownOver(4), 2);
    EXPECT_EQ(storedCount(), 3);
}

TEST_F(HomeNoticeTest, AnEmptyNoticeShowsNothingAndForgetsTheStoredText) {
    serve("Same");
    EXPECT_EQ(shownOver(3), 3);
    serve("");
    EXPECT_EQ(shownOver(1), 0);
    EXPECT_EQ(storedText(), std::nullopt);
    // The same text sent again counts as new.
    serve("Same");
    EXPECT_EQ(shownOver(4), 3);
}

TEST_F(HomeNoticeTest, ALinkThatDoesNotOpenLeavesOnlyTheDismissButton) {
    for (const char* link : {"faq", "file:///etc/passwd", ""}) {
        SCOPED_TRACE(link);
        const std::string text = std::string("Notice with ") + link;  // a new text each round
        serve(text.c_str(), link);
        const Start start = homeStart();
        EXPECT_TRUE(start.shown);
        EXPECT_FALSE(start.cross);
        EXPECT_EQ(start.button,
                  core::Translator::instance().translate(QStringLiteral("popup_dismiss")));
    }
    EXPECT_TRUE(launcher_->launched().isEmpty());
    EXPECT_TRUE(events(QStringLiteral("launch_url_home_notice")).empty());
}

TEST_F(HomeNoticeTest, ALimitOfZeroNeverShowsAndResetsTheCountOnANewText) {
    // The stored 2 is already past a limit of 0, so the new text sets the count back to 0, and
    // without a show nothing raises it again.
    ASSERT_TRUE(runTask(preferences().setPreferenceInt(kHomeNoticeCountKey, 2)).value_or(false));
    serve("Zero", nullptr, 0);
    EXPECT_EQ(shownOver(2), 0);
    EXPECT_EQ(storedCount(), 0);
}

}  // namespace
}  // namespace kestro::engagement
