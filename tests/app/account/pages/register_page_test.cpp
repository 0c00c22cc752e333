/*
 * Drives the two sign-up pages through the router against a test service, from choosing a method
 * and asking for a code to submitting the registration. The route "code" opens RegisterPage, and
 * "register" opens either a bare widget that stands for the next page or, once openCodePage has
 * been used, the real VerifyCodePage. Switches must be set before a page is opened, because the
 * tests expect its methods to follow them from the start. Countdowns on the code page run on a
 * manual clock, while network answers and dialogs are waited for by spinning the event loop.
 */
#include "app/account/pages/register_page.h"

#include "app/account/pages/verify_code_page.h"
#include "app/account/verification_code.h"
#include "app/account/widgets/email_field.h"
#include "app/account/widgets/password_field.h"
#include "app/account/widgets/username_field.h"
#include "app/core/base/language_values.h"
#include "app/core/config/remote_config.h"
#include "app/membership/widgets/progress_button.h"
#include "app/service/public_ip.h"
#include "tests/app/account/pages/pages_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/manual_clock.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace kestro::account {
namespace {

using core::Json;
using testing::spinFor;
using testing::spinUntil;
using namespace std::chrono_literals;

// The tests count hits on these paths to tell a repeated request from a reused answer.
const QString kCodeSignupPath = QStringLiteral("/api/v3/send_verification/signup");
const QString kSuggestionPath = QStringLiteral("/api/v3/username/suggestion");

// The two sign-up pages on the router, with the remote switches under the test's control.
class SignUpPagesTest : public AccountPagesTest {
protected:
    void SetUp() override {
        AccountPagesTest::SetUp();
        service_.accounts().setCodeWindow(0ms);
        // Known facts, so that the code page starts no address lookup.
        core::countryValues.ref().detectedCountry = QStringLiteral("US");
        service::PublicIpLookup::current()->facts().publicIp = QStringLiteral("198.51.100.2");
        // Both hooks read launch_ when they are called, so a test can fill it after SetUp as long
        // as it does so before opening the page.
        accountHooks().launchParameters = [this] { return launch_; };
        accountHooks().readLaunchParameters = [this]() -> QCoro::Task<QMap<QString, QString>> {
            // Counted here so that a test can prove that the launch text was read again; the plain
            // hook above leaves the count alone.
            ++launchReads_;
            co_return launch_;
        };
        core::registerRouteScreen(QStringLiteral("code"), [this](const QVariantMap& arguments) {
            return new RegisterPage(model_.get(), arguments);
        });
        // The return type is spelled out because the two branches return different pointer types,
        // which a lambda cannot deduce by itself. The flag is read at each push, not at
        // registration.
        core::registerRouteScreen(
            QStringLiteral("register"), [this](const QVariantMap& arguments) -> QWidget* {
                if (!realCodePage_) {
                    // Records the arguments the register page passes on, so they can be checked
                    // without building the real next page. The real page leaves no such record.
                    opened_.append({QStringLiteral("register"), arguments});
                    auto* page = new QWidget;
                    page->setObjectName(QStringLiteral("registerScreen"));
                    return page;
                }
                // The page shares the fixture's clock, so its countdown and captcha delay move
                // when a test advances that clock.
                return new VerifyCodePage({model_.get(), &access_, nullptr, clock_}, arguments);
            });
        // Each test starts with no switches on, which leaves e-mail as the one method until the
        // test sets others.
        setSwitches(Json::object());
    }
    void TearDown() override {
        // The remote values and the stored images are reached without going through the fixture,
        // so what one test puts there would otherwise still be there for the next.
        core::RemoteConfig::current().values = Json::object();
        verificationImages.ref().clear();
        AccountPagesTest::TearDown();
    }

    // The remote values, as the configuration endpoint serves them and as they stand now.
    void setSwitches(const Json& values) {
        core::RemoteConfig::current().values = values;
        // The served copy matches the live one, so a page that fetches the configuration again
        // gets the same switches instead of undoing the test's choice.
        service_.configContent().config.insert(QStringLiteral("en"),
                                               core::dumpJson(values).toUtf8());
    }
    RegisterPage* openRegister(QVariantMap arguments) {
        router_->pushNamed(QStringLiteral("code"), arguments);
        auto* page = top<RegisterPage>();
        EXPECT_NE(page, nullptr);
        if (page) {
            // The method list is filled after the page opens. At least one method is expected with
            // any switches, so a non-empty list is the sign that the page is ready to be read.
            EXPECT_TRUE(spinUntil([page] { return !page->registerMethods().isEmpty(); }));
        }
        return page;
    }
    VerifyCodePage* openCodePage(QVariantMap arguments) {
        // Must be set before the push, since the route reads it while building the page. It is not
        // set back, so later "register" routes in the same test open the real page too; the next
        // test gets a new fixture with the flag off.
        realCodePage_ = true;
        router_->pushNamed(QStringLiteral("register"), arguments);
        auto* page = top<VerifyCodePage>();
        EXPECT_NE(page, nullptr);
        // A fixed wait, as there is no single condition that marks this page as settled for every
        // test.
        spinFor(50ms);
        return page;
    }
    static void tap(QAbstractButton* button) {
        // A failed ASSERT leaves only this helper, and the calling test carries on.
        ASSERT_NE(button, nullptr);
        if (auto* progress = qobject_cast<membership::ProgressButton*>(button)) {
            // Without a position, mouseClick aims at the middle of the widget, which need not lie
            // inside buttonRect(). Aiming at the middle of that rectangle makes the click land on
            // the button itself.
            QTest::mouseClick(progress, Qt::LeftButton, {}, progress->buttonRect().center());
        } else {
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }
    // Finds a button of any class by its object name and gives null when there is none, which the
    // tests use to show that a method is not offered.
    template <typename Page>
    static QAbstractButton* button(Page* page, const char* name) {
        return page->template findChild<QAbstractButton*>(QLatin1String(name));
    }
    // Counts from the start of the test and is not reset when a page closes, so a second visit to
    // the next page gives 2.
    [[nodiscard]] int registerOpens() const {
        return int(std::count_if(opened_.begin(), opened_.end(), [](const auto& entry) {
            return entry.first == QLatin1String("register");
        }));
    }
    void closeDialogs() {
        for (auto* dialog : dialogs()) press(dialog, "popup_dismiss_button");
        // Gives code that is waiting for the dialog a chance to go on before the test looks again.
        spinFor(20ms);
    }

    std::shared_ptr<testing::ManualClock> clock_ = std::make_shared<testing::ManualClock>();
    QMap<QString, QString> launch_;
    int launchReads_ = 0;
    bool realCodePage_ = false;
};

// Three different spellings, "1", "true" and "on", which the page is expected to take as switched
// on.
const Json kAllSwitches{{"phone_register_status", "1"},
                        {"username_register_status", "true"},
                        {"username_suggestion_status", "on"}};

TEST_F(SignUpPagesTest, TheRegisterPageStartsOnTheMethodItsArgumentsAndSwitchesName) {
    struct Case {
        const char* name;
        QVariantMap arguments;
        Json switches;
        QString method;
        QString email;
        QString username;
    };
    const QString reg = QStringLiteral("register");
    Json usernameDefault = kAllSwitches;
    usernameDefault["default_register_method"] = "username";
    Json phoneDefault = kAllSwitches;
    phoneDefault["default_register_method"] = "phone";
    // The last two cases are the least obvious. With user names off, "ada_lovelace" still fills
    // both fields while the method falls back to "email". For a reset, "13800138000" goes into the
    // e-mail field even though phones are on, and the user name field stays empty.
    const Case cases[] = {
        {"an e-mail name wins over the default",
         {{"type", reg}, {"name", "ada@example.com"}},
         usernameDefault,
         "email",
         "ada@example.com",
         ""},
        {"another name is a user name",
         {{"type", reg}, {"name", "ada_lovelace"}},
         kAllSwitches,
         "username",
         "",
         "ada_lovelace"},
        {"the default user name", {{"type", reg}}, usernameDefault, "username", "", ""},
        {"the default phone", {{"type", reg}}, phoneDefault, "phone", "", ""},
        {"user names off",
         {{"type", reg}, {"name", "ada_lovelace"}},
         Json::object(),
         "email",
         "ada_lovelace",
         "ada_lovelace"},
        {"a reset takes the name as its account",
         {{"type", "pass_set"}, {"name", "13800138000"}},
         kAllSwitches,
         "email",
         "13800138000",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setSwitches(c.switches);
        auto* page = openRegister(c.arguments);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->method(), c.method);
        EXPECT_EQ(page->emailInput()->text(), c.email);
        EXPECT_EQ(page->usernameInput()->text(), c.username);
        // The page has to be closed and really deleted before the next case, so that top() finds
        // the page built with the next case's switches.
        core::closePage(page);
        flushDeletes();
    }
}

TEST_F(SignUpPagesTest, TheSwitchesChooseTheMethodButtons) {
    auto* page = openRegister({{"type", "register"}});
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->registerMethods(), QStringList{QStringLiteral("email")});
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("register_or_divider"))->isHidden());
    // A method that is off has no button at all, not a hidden one, so the lookup gives null.
    EXPECT_EQ(button(page, "phone_register_button"), nullptr);
    EXPECT_EQ(button(page, "username_register_button"), nullptr);
    core::closePage(page);
    flushDeletes();

    setSwitches(kAllSwitches);
    page = openRegister({{"type", "register"}});
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->registerMethods(), (QStringList{"email", "phone", "username"}));
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("register_or_divider"))->isHidden());
    EXPECT_NE(button(page, "phone_register_button"), nullptr);
    EXPECT_EQ(button(page, "email_register_button"), nullptr);  // the current one
    tap(button(page, "phone_register_button"));
    EXPECT_EQ(page->method(), QStringLiteral("phone"));
    EXPECT_TRUE(page->isPhone());
    // The method changes at once, but the row of buttons is checked only after the event loop has
    // run, when the button for the method just left is back.
    spinFor(20ms);
    EXPECT_NE(button(page, "email_register_button"), nullptr);

    // A reset offers e-mail alone, even with every switch on.
    core::closePage(page);
    flushDeletes();
    page = openRegister({{"type", "pass_set"}});
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->registerMethods(), QStringList{QStringLiteral("email")});
}

TEST_F(SignUpPagesTest, ASentCodeLetsTheNextTapGoOnUntilTheAccountChanges) {
    auto* page = openRegister({{"type", "register"}, {"prev", "login"}});
    ASSERT_NE(page, nullptr);
    page->emailInput()->setText(QStringLiteral("new.user@example.com"));
    auto* submit = button(page, "verification_submit_button");
    EXPECT_EQ(submit->text(), text("code_send"));
    tap(submit);
    ASSERT_TRUE(spinUntil([this] { return !dialogs().isEmpty(); }));
    EXPECT_EQ(titleOf(dialogs()[0]), text("code_send_success"));
    EXPECT_EQ(registerOpens(), 0);  // the dialog is waited for
    closeDialogs();
    ASSERT_TRUE(spinUntil([this] { return registerOpens() == 1; }));
    const QVariantMap next = opened_.last().second;
    // The address typed by the user, the method in use and the "prev" value from the page's own
    // arguments must all reach the next page.
    EXPECT_EQ(next.value("name").toString(), QStringLiteral("new.user@example.com"));
    EXPECT_EQ(next.value("accType").toString(), QStringLiteral("email"));
    EXPECT_EQ(next.value("prev").toString(), QStringLiteral("login"));
    EXPECT_EQ(service_.hits(kCodeSignupPath), 1);
    EXPECT_TRUE(page->codeSentFor(QStringLiteral("new.user@example.com")));
    EXPECT_EQ(submit->text(), text("next_step"));

    // Back on the page: the next tap goes on without asking again.
    core::closePage(topPage());
    flushDeletes();
    tap(submit);
    ASSERT_TRUE(spinUntil([this] { return registerOpens() == 2; }));
    // Still 1 in total, so the second visit used the code already sent.
    EXPECT_EQ(service_.hits(kCodeSignupPath), 1);

    // Any edit, even back to the same text, asks again.
    core::closePage(topPage());
    flushDeletes();
    // Two edits are needed, because setting the text it already holds would not count as a change.
    // The second one restores the address, which shows that a sent code is forgotten on the edit
    // itself and not by comparing addresses.
    page->emailInput()->setText(QStringLiteral("new.user@example.co"));
    page->emailInput()->setText(QStringLiteral("new.user@example.com"));
    tap(submit);
    ASSERT_TRUE(spinUntil([this] { return service_.hits(kCodeSignupPath) == 2; }));
}

TEST_F(SignUpPagesTest, OverLimitGoesOnAndOtherFailuresShowTheirDialog) {
    auto* page = openRegister({{"type", "register"}});
    ASSERT_NE(page, nullptr);
    page->emailInput()->setText(QStringLiteral("busy@example.com"));
    service_.accounts().setFault(testservice::account_endpoint::kSendCode,
                                 {QStringLiteral("over limit")});
    tap(button(page, "verification_submit_button"));
    // "over limit" counts as a reason to go on: the next page opens without a dialog.
    ASSERT_TRUE(spinUntil([this] { return registerOpens() == 1; }));
    EXPECT_TRUE(dialogs().isEmpty());
    EXPECT_FALSE(page->busy());

    core::closePage(topPage());
    flushDeletes();
    // The address is unchanged, yet the next tap must reach the service again to get this answer,
    // so "over limit" did not mark the address as having a code.
    service_.accounts().setFault(testservice::account_endpoint::kSendCode,
                                 {QStringLiteral("invalid email")});
    tap(button(page, "verification_submit_button"));
    ASSERT_TRUE(spinUntil([this] { return !dialogs().isEmpty(); }));
    EXPECT_EQ(titleOf(dialogs()[0]), text("code_send_failed"));
    // The one open is from the first half of the test; this failure must not add another.
    EXPECT_EQ(registerOpens(), 1);
    EXPECT_FALSE(page->codeSentFor(QStringLiteral("busy@example.com")));
    EXPECT_FALSE(page->busy());
}

TEST_F(SignUpPagesTest, UserNameSuggestionsAreFetchedOnce) {
    setSwitches(kAllSwitches);
    service_.accounts().setUsernameSuggestions({"bright_owl1", "calm_fox2"});
    // The e-mail name makes the page start on "email", so suggestions are asked for by the switch
    // to "username" below.
    auto* page = openRegister({{"type", "register"}, {"name", "ada@example.com"}});
    ASSERT_NE(page, nullptr);
    tap(button(page, "username_register_button"));
    ASSERT_TRUE(spinUntil([page] { return page->method() == QLatin1String("username"); }));
    EXPECT_EQ(page->usernameSuggestions(), (QStringList{"bright_owl1", "calm_fox2"}));
    // The first suggestion is chosen without a click, and the current account follows it.
    EXPECT_EQ(page->chosenUsername(), QStringLiteral("bright_owl1"));
    EXPECT_EQ(page->currentAccount(), QStringLiteral("bright_owl1"));
    // Two suggestions and one more row for a name of one's own.
    EXPECT_EQ(page->findChildren<QRadioButton*>().size(), 3);
    // The e-mail button comes back only after the event loop has run, and the next tap needs it.
    spinFor(20ms);

    tap(button(page, "email_register_button"));
    EXPECT_EQ(page->method(), QStringLiteral("email"));
    spinFor(20ms);
    tap(button(page, "username_register_button"));
    EXPECT_EQ(page->method(), QStringLiteral("username"));
    // Leaving the method and coming back reuses the first answer.
    EXPECT_EQ(service_.hits(kSuggestionPath), 1);

    // A name of one's own: typed, lower-cased.
    page->chooseUsername(std::nullopt);
    page->usernameInput()->edit()->setFocus();
    // Real key events go through the field's handling of typing, so "Ada_Own" is expected to
    // become "ada_own" in the account.
    QTest::keyClicks(page->usernameInput()->edit(), QStringLiteral("Ada_Own"));
    EXPECT_EQ(page->currentAccount(), QStringLiteral("ada_own"));
}

TEST_F(SignUpPagesTest, TheCodePageTakesItsReferralAndChannelAndTicksTheNewsletter) {
    // Both the route and the launch text offer a referral here, and the route's "from-route" must
    // win over "1002".
    launch_ = {{"u", "1002"}, {"channel", "partner"}};
    auto* page = openCodePage(
        {{"type", "register"}, {"name", "ada@example.com"}, {"referral", "from-route"}});
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->referralInput()->text(), QStringLiteral("from-route"));
    EXPECT_EQ(page->signupChannel(), QStringLiteral("partner"));
    EXPECT_TRUE(page->newsletterOptIn());
    core::closePage(page);
    flushDeletes();

    // Without a referral in the route, the launch value "u" is used. The "sub" value "0" turns off
    // the newsletter, which the first page had on by default.
    page = openCodePage({{"type", "register"}, {"name", "ada@example.com"}, {"sub", "0"}});
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->referralInput()->text(), QStringLiteral("1002"));
    EXPECT_FALSE(page->newsletterOptIn());
    EXPECT_FALSE(page->findChild<QCheckBox*>(QStringLiteral("newsletter_checkbox"))->isChecked());
}

TEST_F(SignUpPagesTest, TheResendCountdownRunsAndAFailureEndsIt) {
    auto* page =
        openCodePage({{"type", "register"}, {"name", "ada@example.com"}, {"accType", "email"}});
    ASSERT_NE(page, nullptr);
    auto* resend = page->resendButton();
    EXPECT_TRUE(resend->isEnabled());
    EXPECT_EQ(resend->text(), text("code_resend"));
    tap(resend);
    // The countdown starts with the tap, before the service has answered, so a second tap cannot
    // send another request meanwhile.
    EXPECT_EQ(page->codeCountdown(), 60);
    EXPECT_FALSE(resend->isEnabled());
    ASSERT_TRUE(spinUntil([this] { return !dialogs().isEmpty(); }));  // the code went out
    EXPECT_EQ(titleOf(dialogs()[0]), text("code_send_success"));
    closeDialogs();
    // 60 - 59 leaves 1, the last value shown as a number before the button opens again.
    clock_->advanceSeconds(59);
    EXPECT_EQ(page->codeCountdown(), 1);
    EXPECT_EQ(resend->text(), QStringLiteral("1") + text("second_unit"));
    clock_->advanceSeconds(1);
    EXPECT_EQ(page->codeCountdown(), 0);
    EXPECT_TRUE(resend->isEnabled());
    // Allows a little extra time past zero, after which no ticker may be left on the clock.
    clock_->advanceSeconds(2);
    EXPECT_EQ(clock_->runningTickers(), 0);

    // "over limit" keeps the countdown; any other failure ends it.
    service_.accounts().setFault(testservice::account_endpoint::kSendCode,
                                 {QStringLiteral("over limit")});
    tap(resend);
    ASSERT_TRUE(spinUntil([this] { return !dialogs().isEmpty(); }));
    auto* paragraph = dialogs()[0]->findChild<QLabel*>(QStringLiteral("dialogParagraph"));
    ASSERT_NE(paragraph, nullptr);
    EXPECT_EQ(paragraph->text(), text("code_over_limit"));
    EXPECT_EQ(page->codeCountdown(), 60);
    // The old dialog has to go first, or the next wait for a dialog would be met by it at once.
    closeDialogs();
    // Runs the kept countdown down from 60 to 0, since the button must be enabled for the next
    // tap.
    clock_->advanceSeconds(60);
    service_.accounts().setFault(testservice::account_endpoint::kSendCode,
                                 {QStringLiteral("not found contact")});
    tap(resend);
    ASSERT_TRUE(spinUntil([this] { return !dialogs().isEmpty(); }));
    // The tap started the countdown at 60 again, so 0 with no time passed on the clock shows that
    // the failure ended it.
    EXPECT_EQ(page->codeCountdown(), 0);
    EXPECT_TRUE(resend->isEnabled());
}

TEST_F(SignUpPagesTest, APhoneAccountFallsBackWhenPhonesAreSwitchedOff) {
    // With user names on and phones off, the phone account falls back to its user name. With both
    // off, as in the second half, it falls back to e-mail.
    Json usernames{{"username_register_status", "1"}};
    setSwitches(usernames);
    auto* page = openCodePage({{"type", "register"},
                               {"username", "ada_lovelace"},
                               {"phone", "8613812345678"},
                               {"accType", "phone"}});
    ASSERT_NE(page, nullptr);
    // The arguments ask for "phone", so the test waits for the page to move away from it instead
    // of reading the method at once.
    ASSERT_TRUE(spinUntil([page] { return page->method() != QLatin1String("phone"); }));
    EXPECT_EQ(page->method(), QStringLiteral("username"));
    EXPECT_FALSE(page->isPhone());
    core::closePage(page);
    flushDeletes();

    setSwitches(Json::object());
    page = openCodePage({{"type", "register"},
                         {"username", "ada_lovelace"},
                         {"phone", "8613812345678"},
                         {"accType", "phone"}});
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([page] { return page->method() != QLatin1String("phone"); }));
    EXPECT_EQ(page->method(), QStringLiteral("email"));
}

TEST_F(SignUpPagesTest, TheCaptchaBoxShowsTheStoredImageOrThePlaceholder) {
    setSwitches(Json{{"username_register_status", "1"}});
    // Images are stored as base64 text under the account name. The second entry cannot be decoded
    // and a third name has no entry, and both must end in the placeholder.
    verificationImages.ref().insert(
        QStringLiteral("ada_lovelace"),
        QStringLiteral("iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGNQcGgAIgYIBQAXD"
                       "gOBobd1AQAAAABJRU5ErkJggg=="));
    verificationImages.ref().insert(QStringLiteral("broken_name"), QStringLiteral("%%not base64"));
    struct Case {
        const char* name;
        bool placeholder;
    };
    for (const Case& c :
         {Case{"ada_lovelace", false}, Case{"broken_name", true}, Case{"unknown_name", true}}) {
        SCOPED_TRACE(c.name);
        auto* page = openCodePage({{"type", "register"},
                                   {"username", QString::fromLatin1(c.name)},
                                   {"accType", "username"}});
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->captchaLoading());
        // isVisibleTo leaves out whether the page itself is on screen, so it tests just the
        // button's own state.
        EXPECT_FALSE(page->reloadButton()->isVisibleTo(page));
        // The loading state lasts until the clock has moved on by one second, even when the image
        // is already stored.
        clock_->advanceSeconds(1);
        EXPECT_FALSE(page->captchaLoading());
        EXPECT_EQ(page->showsPlaceholderImage(), c.placeholder);
        EXPECT_TRUE(page->reloadButton()->isVisibleTo(page));
        // Holds in all three cases, as the placeholder is a picture too.
        EXPECT_FALSE(page->imageBox()->pixmap().isNull());
        core::closePage(page);
        flushDeletes();
    }
}

TEST_F(SignUpPagesTest, ADroppedSubmitEndsQuietlyAndSecretsStayOutOfTheLog) {
    // Created before the page, so that lines logged while it opens are searched as well.
    testing::LogCapture log;
    auto* page =
        openCodePage({{"type", "register"}, {"name", "ada@example.com"}, {"accType", "email"}});
    ASSERT_NE(page, nullptr);
    page->passwordInput()->setText(QStringLiteral("Secret-Pass-77"));
    page->codeInput()->setText(QStringLiteral("987654"));
    // Marks the request as already running, so the one made by the submit is dropped and the page
    // has no answer to report.
    service::setInFlight(client(), QStringLiteral("user_status"), true);
    tap(button(page, "register_submit_button"));
    ASSERT_TRUE(spinUntil([page] { return !page->busy(); }));
    // A wrongly shown dialog could come after busy() has gone back to false, so the test waits a
    // little longer before checking that there is none.
    spinFor(50ms);
    EXPECT_TRUE(dialogs().isEmpty());
    EXPECT_EQ(launchReads_, 1);  // no channel yet: the launch text is read again

    // With the mark removed, the same button gets through to a real answer, here a failure with
    // its dialog.
    service::setInFlight(client(), QStringLiteral("user_status"), false);
    tap(button(page, "register_submit_button"));
    ASSERT_TRUE(spinUntil([this] { return !dialogs().isEmpty(); }));
    EXPECT_EQ(titleOf(dialogs()[0]), text("register_failed"));
    EXPECT_FALSE(page->busy());
    // Covers both submits, the dropped one and the failed one; the password and the code are
    // unusual enough not to turn up in a line by chance.
    for (const QString& line : log.all()) {
        EXPECT_FALSE(line.contains(QLatin1String("Secret-Pass-77"))) << qPrintable(line);
        EXPECT_FALSE(line.contains(QLatin1String("987654"))) << qPrintable(line);
    }
}

}  // namespace
}  // namespace kestro::account
