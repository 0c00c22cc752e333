#include "app/core/startup/app_root.h"

#include "app/connection/pages/home_page.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/route_redirect.h"
#include "app/core/routing/route_table.h"
#include "app/platform/app_links.h"
#include "app/platform/preferences_file.h"
#include "tests/support/run_task.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace kestro::core {
namespace {

using kestro::testing::runTask;
using kestro::testing::spinUntil;

// Keeps preferences in a hash, so a test can look at what the store wrote without a file. The task
// methods never suspend, so their work is done by the time they return.
class MemoryPreferences : public platform::PreferencesBackend {
public:
    QHash<QString, Json> values;
    std::optional<Json> value(const QString& key) const override {
        // A missing key gives nullopt, which stays distinct from a key that holds a null Json.
        if (!values.contains(key)) return std::nullopt;
        return values.value(key);
    }
    QStringList keys() const override { return values.keys(); }
    QCoro::Task<bool> setValue(QString key, Json value) override {
        values.insert(key, value);
        co_return true;
    }
    // The result tells whether the key was there: removing an absent key gives false.
    QCoro::Task<bool> remove(QString key) override { co_return values.remove(key) > 0; }
    QCoro::Task<bool> reload() override { co_return true; }
};

class NoLinks : public platform::AppLinks {
public:
    QCoro::Task<std::optional<QString>> initialLink() override { co_return std::nullopt; }
};

class ConsentTest : public ::testing::Test {
protected:
    // Declared before scope_, which refers to it: members are built in this order and destroyed in
    // reverse, so the scope ends before its context does.
    ExecutionContext context_{QStringLiteral("consent-test")};
    ExecutionContext::Scope scope_{context_};
    MemoryPreferences* prefs_ = nullptr;  // owned by the store
    // Shared with the recording backend, so the test can still read the log after the backend has
    // been handed to the service.
    std::shared_ptr<RecordingAnalyticsBackend::Log> events_ =
        std::make_shared<RecordingAnalyticsBackend::Log>();
    QStringList calls_;
    // Read by the usesHelperTool hook at the time of the call, so a test can set it after SetUp.
    bool helper_ = false;

    void SetUp() override {
        auto backend = std::make_unique<MemoryPreferences>();
        // Taken before the backend is moved into the store, since the unique_ptr is empty
        // afterwards.
        prefs_ = backend.get();
        auto store = std::make_unique<PreferenceStore>(std::move(backend));
        ASSERT_TRUE(runTask(store->reloadPreferences(true)));
        services().registerInstance(std::move(store));
        services().registerInstance(std::make_unique<AnalyticsService>(
            std::make_unique<RecordingAnalyticsBackend>(events_)));
        auto& hooks = consentHooks();
        // The task hooks add their name and complete at once, so calls_ shows which steps the
        // consent ran and in what order.
        hooks.showLaunchAd = [this]() -> QCoro::Task<> {
            calls_ << "ad";
            co_return;
        };
        hooks.requestVpnAccess = [this]() -> QCoro::Task<> {
            calls_ << "access";
            co_return;
        };
        hooks.usesHelperTool = [this] { return helper_; };
        hooks.initNotifications = [this]() -> QCoro::Task<> {
            calls_ << "notifications";
            co_return;
        };
        // The entry holds the number of failures passed on: {"host down"} gives "start:1" and an
        // empty list "start:0".
        hooks.goToStartScreen = [this](QWidget*, QVariantList failures) -> QCoro::Task<> {
            calls_ << "start:" + QString::number(failures.size());
            co_return;
        };
    }

    // The window as the start shows it, with the consent dialog asked over it.
    struct ShownConsent {
        // Shows the window and hands it back, so that the initialiser of shown can do both in one
        // expression.
        static QWidget* shownWindow(AppRoot& root) {
            root.resize(420, 720);
            root.show();
            return &root;
        }
        PrivacyConsentDialog* dialog() {
            return root.findChild<PrivacyConsentDialog*>("privacyConsentDialog");
        }
        AppRoot root{std::make_unique<NoLinks>()};
        // Must stay below root, which its initialiser uses. The task starts at once and runs up to
        // its first wait, so the dialog can be looked up as soon as the struct is built.
        QCoro::Task<> shown = showPrivacyConsent(shownWindow(root), {});
    };

    bool launchLogged() const {
        for (const auto& event : events_->events) {
            if (event.name == "app_launch_custom") return true;
        }
        return false;
    }
};

// helper_ is false here, so access is asked for between the ad and the notifications, and the
// start screen comes last with the one failure.
TEST_F(ConsentTest, AgreementStoresAsksForAccessAndGoesOn) {
    EXPECT_FALSE(isPrivacyPolicyAgreed());
    ASSERT_TRUE(runTask(onPrivacyConsentResult(true, nullptr, {"host down"})));
    EXPECT_TRUE(isPrivacyPolicyAgreed());
    EXPECT_EQ(calls_, (QStringList{"ad", "access", "notifications", "start:1"}));
    EXPECT_TRUE(launchLogged());
}

TEST_F(ConsentTest, WithTheHelperToolAccessWasAskedAtStart) {
    helper_ = true;
    ASSERT_TRUE(runTask(onPrivacyConsentResult(true, nullptr, {})));
    EXPECT_EQ(calls_, (QStringList{"ad", "notifications", "start:0"}));
}

// An answer of nullopt does not count as agreement: of the recording hooks only the start screen
// one runs, and no launch event is recorded.
TEST_F(ConsentTest, NoAgreementStoresNothingAndGoesOn) {
    ASSERT_TRUE(runTask(onPrivacyConsentResult(std::nullopt, nullptr, {})));
    EXPECT_FALSE(isPrivacyPolicyAgreed());
    EXPECT_EQ(calls_, QStringList{"start:0"});
    EXPECT_FALSE(launchLogged());
}

// Stays outside the fixture, so this context has no PreferenceStore registered. The agreement
// cannot be stored, and the task must end with an exception before it reaches goToStartScreen.
TEST(ConsentWithoutPreferences, FailsBeforeTheStartScreen) {
    ExecutionContext context(QStringLiteral("no-preferences"));
    ExecutionContext::Scope scope(context);
    bool started = false;
    consentHooks().initNotifications = []() -> QCoro::Task<> { co_return; };
    consentHooks().goToStartScreen = [&](QWidget*, QVariantList) -> QCoro::Task<> {
        started = true;
        co_return;
    };
    bool threw = false;
    // Awaits the task inside a try block, so the exception becomes a flag and runTask sees a task
    // that completes. What the coroutine needs comes in as parameters, which live in its frame.
    auto caught = [](QCoro::Task<> task, bool& threw) -> QCoro::Task<> {
        try {
            co_await task;
        } catch (...) {
            threw = true;
        }
    };
    ASSERT_TRUE(runTask(caught(onPrivacyConsentResult(true, nullptr, {}), threw)));
    EXPECT_TRUE(threw);
    EXPECT_FALSE(started);
}

// Counts each arrival at the start screen and asks again for the first 49. The 50th makes the
// count 50 and stops, so an endless round fails the test with a count and does not hang it. The
// page and the failures are taken by value, so the coroutine frame keeps them across the wait.
QCoro::Task<> askAgainAtMost(int* starts, QWidget* page, QVariantList failures) {
    if (++*starts < 50) co_await showPrivacyConsent(page, std::move(failures));
}

// Without a router (the interface is being torn down) there is no one to ask: the consent
// ends there instead of asking again and again.
TEST_F(ConsentTest, WithoutARouterTheConsentEndsInsteadOfAskingAgain) {
    // No AppRoot is built in this test, so no router is current; the case rests on that.
    ASSERT_EQ(AppRouter::current(), nullptr);
    int starts = 0;
    // As the start screen does without consent: it asks again.
    consentHooks().goToStartScreen = [&starts](QWidget* page, QVariantList failures) {
        return askAgainAtMost(&starts, page, std::move(failures));
    };
    ASSERT_TRUE(runTask(showPrivacyConsent(nullptr, {})));
    EXPECT_EQ(starts, 0);
    EXPECT_FALSE(isPrivacyPolicyAgreed());
}

TEST_F(ConsentTest, TheDialogClosesOnlyThroughItsAgreeButton) {
    ShownConsent consent;
    auto& shown = consent.shown;
    PrivacyConsentDialog* dialog = consent.dialog();
    ASSERT_NE(dialog, nullptr);
    // Escape closes a plain QDialog, but here the consent must go on waiting, which shows as a
    // task that is not ready.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(shown.isReady());
    // The agree button goes by this object name in the consent dialog, and the check after it
    // makes sure that no cancel button is offered beside it.
    auto* agree = dialog->findChild<QPushButton*>("confirm_delete_button");
    ASSERT_NE(agree, nullptr);
    EXPECT_EQ(dialog->findChild<QPushButton*>("cancelButton"), nullptr);
    agree->click();
    // shown refers to the member of consent, so the task is moved out of it and must not be used
    // after this.
    ASSERT_TRUE(runTask(std::move(shown)));
    EXPECT_TRUE(isPrivacyPolicyAgreed());
}

// The dialog is built again only when its texts change: a notice that the configuration changed
// leaves the shown dialog (and what the person is reading in it) alone; a new language shows.
TEST_F(ConsentTest, TheDialogIsBuiltAgainOnlyWhenItsTextsChange) {
    auto& translator = Translator::instance();
    ASSERT_TRUE(runTask(translator.builtInTextsLoaded()));
    translator.setLanguage(QStringLiteral("en"));
    ShownConsent consent;
    auto& shown = consent.shown;
    PrivacyConsentDialog* dialog = consent.dialog();
    ASSERT_NE(dialog, nullptr);
    // A QPointer turns null when its button is deleted. The checks after the first notice would
    // therefore notice a rebuild even if a new button took the old one's address.
    const QPointer<QPushButton> agree = dialog->findChild<QPushButton*>("confirm_delete_button");
    ASSERT_NE(agree, nullptr);
    const QString english = agree->text();

    translator.notifyListeners();
    EXPECT_EQ(dialog->findChild<QPushButton*>("confirm_delete_button"), agree.data());
    ASSERT_TRUE(agree);

    translator.setLanguage(QStringLiteral("zh_hans"));
    translator.notifyListeners();
    // During a rebuild the old and the new button can both be children under the same name, and
    // findChild might return the old one. The visible one is the one to read and press.
    const auto agreeNow = [&] {
        for (auto* button : dialog->findChildren<QPushButton*>("confirm_delete_button")) {
            if (button->isVisible()) return button;
        }
        // The cast gives both return statements the type QPushButton*, which the deduced return
        // type needs.
        return static_cast<QPushButton*>(nullptr);
    };
    // The new button need not be visible yet when notifyListeners returns, so the test waits for
    // it before reading its text.
    ASSERT_TRUE(spinUntil([&] { return agreeNow() != nullptr; }));
    EXPECT_EQ(agreeNow()->text(), translator.translate(QStringLiteral("privacy_policy_agree")));
    EXPECT_NE(agreeNow()->text(), english);
    QTest::mouseClick(agreeNow(), Qt::LeftButton);
    ASSERT_TRUE(runTask(std::move(shown)));
    EXPECT_TRUE(isPrivacyPolicyAgreed());
    // Puts the language back to English, so that later tests do not start in Chinese.
    translator.setLanguage(QStringLiteral("en"));
}

// Offline, before any text has come from the server, the first screen speaks both languages.
TEST_F(ConsentTest, TheDialogShowsWordsInBothLanguagesWithoutServerTexts) {
    auto& translator = Translator::instance();
    ASSERT_TRUE(runTask(translator.builtInTextsLoaded()));
    ASSERT_TRUE(translator.serverTexts().isEmpty());
    const QRegularExpression words(QStringLiteral("\\p{L}"));
    // Matches a text key shown in place of its translation, such as privacy_policy_agree. At least
    // one underscore is needed, so a plain lower-case word does not match.
    const QRegularExpression rawKey(QStringLiteral("^[a-z0-9]+(_[a-z0-9]+)+$"));
    const QRegularExpression han(QStringLiteral("\\p{Han}"));
    for (const QString language : {QStringLiteral("en"), QStringLiteral("zh_hans")}) {
        SCOPED_TRACE(language.toStdString());
        translator.setLanguage(language);
        PrivacyConsentDialog dialog;
        dialog.resize(420, 720);
        dialog.show();
        ASSERT_FALSE(dialog.grab().isNull());

        QStringList shown;
        for (const auto* label : dialog.findChildren<QLabel*>()) {
            if (label->isVisible()) shown << label->text();
        }
        for (const auto* button : dialog.findChildren<QAbstractButton*>()) {
            if (button->isVisible()) shown << button->text();
        }
        for (const auto* browser : dialog.findChildren<QTextBrowser*>()) {
            if (browser->isVisible()) shown << browser->toPlainText();
        }
        shown = shown.filter(words);  // icon glyphs are no words
        ASSERT_GE(shown.size(), 3) << "title, policy and agree button: "
                                   << shown.join(QStringLiteral(" | ")).toStdString();
        for (const QString& text : shown) {
            EXPECT_FALSE(rawKey.match(text.trimmed()).hasMatch()) << text.toStdString();
            // Han characters must be present exactly when the language is zh_hans, so an English
            // text left in the Chinese dialog fails just as a Chinese one in the English dialog
            // does.
            EXPECT_EQ(han.match(text).hasMatch(), language == QLatin1String("zh_hans"))
                << text.toStdString();
        }
    }
}

TEST_F(ConsentTest, RootKeepsRouterAndStartsAtInit) {
    AppRoot root(std::make_unique<NoLinks>());
    AppRouter* router = &root.router();
    EXPECT_EQ(AppRouter::current(), router);
    EXPECT_EQ(router->currentLocation(), "/init");
    // The test calls nothing to begin the start-up: building the root is enough, and this stored
    // value shows that the start has got that far.
    ASSERT_TRUE(
        spinUntil([&] { return prefs_->values.value("lastInterstitialAdOpened") == Json(false); }));
    // Read after the wait, so builds made during the start do not count. One changed() signal must
    // then give exactly one more build and leave the router in place.
    const int builds = root.frameBuilds();
    emit root.translator().changed();
    EXPECT_EQ(root.frameBuilds(), builds + 1);
    EXPECT_EQ(&root.router(), router);
    EXPECT_EQ(&root.translator(), &Translator::instance());
}

// A language change reaches the screens on the navigators: they show the new texts.
TEST_F(ConsentTest, ALanguageChangeRetranslatesTheShownScreens) {
    auto& translator = Translator::instance();
    ASSERT_TRUE(runTask(translator.builtInTextsLoaded()));
    translator.setLanguage(QStringLiteral("en"));
    registerRouteScreen(QStringLiteral("home"),
                        [](const QVariantMap&) { return new connection::HomePage({}); });
    AppRoot root(std::make_unique<NoLinks>());
    appInitialized().fire();
    root.router().go(QStringLiteral("/"));
    auto* status = root.findChild<QLabel*>(QStringLiteral("homeStatusText"));
    ASSERT_NE(status, nullptr);
    const QString english = status->text();

    translator.setLanguage(QStringLiteral("zh_hans"));
    translator.notifyListeners();
    // status is still the label found before the change: the page keeps its widgets and sets new
    // texts on them, whereas the consent dialog builds a new button.
    EXPECT_EQ(status->text(), translator.translate(QStringLiteral("disconnected")));
    EXPECT_NE(status->text(), english);
}

}  // namespace
}  // namespace kestro::core
