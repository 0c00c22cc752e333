/*
 * Builds screens and their state objects fresh and compares what they hold with the table of start
 * values. Each case returns pairs of a name and a value as text, and the loop looks the same names
 * up in the row for that screen, so a change to either side alone fails the test. The search bar
 * is checked separately against its controller count, and a second test covers what a loading
 * dialog does to its guard when it is deleted.
 */
#include "app/connection/pages/navigation_shell.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/language_values.h"
#include "app/core/base/screen_state_defaults.h"
#include "app/core/startup/init_page.h"
#include "app/engagement/ad_record.h"
#include "app/engagement/ad_view_state.h"
#include "app/engagement/bookmark_store.h"
#include "app/engagement/bookmarks_section.h"
#include "app/engagement/web_search_bar.h"
#include "app/membership/pages/plan_status_card.h"
#include "app/ui_kit/edge_hint_scroll_view.h"
#include "app/ui_kit/loading_dialog.h"
#include "app/ui_kit/loading_guard.h"

#include <QLineEdit>
#include <QSignalSpy>

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace kestro::core {
namespace {

using ScreenStartObserved = std::vector<std::pair<const char*, QString>>;

// What the row says a start value is: its text, or for a value the row names by its
// source, that source's value now.
QString screenStartExpected(const char* screen, const char* name) {
    const QString row = screenStartValue(QString::fromLatin1(screen), name);
    // With the language set to "zh_hans" as below, a row that says "current language" is expected
    // to read "zh_hans".
    if (row == QLatin1String("current language")) return currentLanguage.get();
    return row;
}

// Tells whether the row holds the name at all, so that a misspelt name in a case is reported as
// missing and not just as a differing value. A screen without a row names nothing.
bool screenStartRowNames(const char* screen, const char* name) {
    const auto* row = screenStateDefaultsOf(QString::fromLatin1(screen));
    if (!row) return false;
    for (const auto& [key, value] : row->values) {
        // The keys are C strings, so == would compare addresses instead of text.
        if (std::strcmp(key, name) == 0) return true;
    }
    return false;
}

QString screenStartFlag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

engagement::AdPick screenStartAd() {
    auto record = engagement::adRecordFromItem(Json{{"field_type", "text"},
                                                    {"field_target", "free"},
                                                    {"title", "Offer"},
                                                    {"field_region", "home_footer"}});
    // An item that gives no record falls back to a default one, so the pick's pointer is never
    // null.
    return {QStringLiteral("home_footer"),
            std::make_shared<engagement::AdRecord>(record.value_or(engagement::AdRecord{}))};
}

// Every built screen that has a row, made fresh: what it holds by the names of its row.
TEST(ScreenStartState, BuiltScreensStartFromTheirRows) {
    ExecutionContext context{QStringLiteral("screen-start")};
    ExecutionContext::Scope scope{context};
    // Set before any screen is built, so that a start value taken from the current language has a
    // definite text to be compared with.
    currentLanguage.set(QStringLiteral("zh_hans"));

    struct Case {
        const char* screen;
        // A function rather than a ready value, so each screen is built only when its case runs
        // and its own EXPECT failures appear under that case's trace. The screen is gone once it
        // returns; the pairs keep only literals and QString values.
        std::function<ScreenStartObserved()> observe;
    };
    const std::vector<Case> cases = {
        {"InitPage",
         [] {
             InitPage page;
             return ScreenStartObserved{{"progressSteps", QString::number(page.progressSteps())},
                                        {"loadingData", screenStartFlag(page.loadingData())}};
         }},
        {"PlanStatusCard",
         [] {
             // The four flags are checked on the spot because only the names returned below are
             // compared with the row.
             membership::PlanStatusCardState state({});
             EXPECT_FALSE(state.timeExpired());
             EXPECT_FALSE(state.dataExhausted());
             EXPECT_FALSE(state.showDataTile());
             EXPECT_FALSE(state.tickerRunning());
             return ScreenStartObserved{{"timeLeft", state.timeLeftText()}};
         }},
        {"NavigationShell",
         [] {
             connection::NavigationShell shell(new QWidget);
             return ScreenStartObserved{{"selectedIndex", QString::number(shell.selectedIndex())}};
         }},
        {"AdView",
         [] {
             engagement::AdViewState state(screenStartAd(), nullptr, {});
             EXPECT_FALSE(state.isFinished());
             // The row's "counter" is what the state exposes as layout(), so the two names differ
             // on purpose of the lookup.
             return ScreenStartObserved{{"language", state.startLanguage()},
                                        {"counter", QString::number(state.layout())}};
         }},
        {"BookmarksSection",
         [] {
             // Declared before the section that points to it, so it is destroyed after it.
             engagement::BookmarkStore store;
             engagement::BookmarksSection section(&store);
             EXPECT_TRUE(section.urlEmpty());  // the one flag that starts true
             return ScreenStartObserved{{"text", section.enteredUrl()}};
         }},
        {"EdgeHintScrollView",
         [] {
             ui_kit::EdgeHintScrollView view(0, new QWidget);
             return ScreenStartObserved{{"atTop", screenStartFlag(view.atTop())},
                                        {"atBottom", screenStartFlag(view.atBottom())}};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        // A missing row ends the whole test here, before its names are looked up.
        ASSERT_NE(screenStateDefaultsOf(QString::fromLatin1(c.screen)), nullptr);
        for (const auto& [name, observed] : c.observe()) {
            EXPECT_TRUE(screenStartRowNames(c.screen, name)) << name;
            EXPECT_EQ(observed, screenStartExpected(c.screen, name)) << name;
        }
    }

    // The search bar's one text controller starts empty.
    engagement::WebSearchBar bar;
    EXPECT_EQ(screenStateDefaultsOf(QStringLiteral("WebSearchBar"))->textControllers, 1);
    EXPECT_TRUE(bar.field()->text().isEmpty());
    currentLanguage.set(QStringLiteral("en"));
}

// A loading dialog that goes away stops listening to its guard and disposes a guard not yet
// disposed, so the guard's closed flag no longer notifies.
TEST(ScreenStartState, ALoadingDialogDisposesItsGuardWhenItGoes) {
    // The row must describe the disposal in some text; an empty one would equal QString() and
    // fail.
    EXPECT_NE(QString::fromUtf8(screenStateDefaultsOf(QStringLiteral("LoadingDialog"))->onDisposal),
              QString());
    ui_kit::LoadingGuard guard;
    QSignalSpy closed(&guard, &ui_kit::LoadingGuard::closedChanged);
    // Creating and deleting the dialog in one statement runs the destructor under test. The guard
    // stays on the stack, so the dialog may dispose it but must not delete it.
    delete new ui_kit::LoadingDialog(&guard, std::nullopt, std::nullopt);
    EXPECT_TRUE(guard.disposed());
    // On a disposed guard this neither sets the flag nor emits the signal, which the next two
    // checks confirm.
    guard.setClosed();
    EXPECT_FALSE(guard.closed());
    EXPECT_EQ(closed.count(), 0);

    ui_kit::LoadingGuard done;
    // Disposed before the dialog sees it, so the dialog's destructor has to cope with a guard that
    // is already finished.
    done.dispose();
    delete new ui_kit::LoadingDialog(&done, std::nullopt, std::nullopt);
    EXPECT_TRUE(done.disposed());
}

}  // namespace
}  // namespace kestro::core
