/*
 * Tests the share poster page in a real window on a page stack, with a test mail service, a
 * recording share sheet and a temporary downloads folder in place of the real ones. A test
 * prepares the config, the user and the time limit, opens the page, then works it through its
 * buttons or its actions object. Mail, preferences, saving and sharing files finish later, so the
 * tests spin the event loop until the result shows. What is checked is what the user would see,
 * what the mail service received, and what is left on disk.
 */
#include "app/membership/pages/share_poster_page.h"

#include "app/account/widgets/email_field.h"
#include "app/core/config/remote_config.h"
#include "app/core/routing/page_stack.h"
#include "app/membership/pages/personalize_poster_page.h"
#include "app/membership/pages/poster_card.h"
#include "app/membership/poster_template.h"
#include "app/membership/poster_texts.h"
#include "app/platform/downloads_folder.h"
#include "app/platform/share_sheet.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/snack_bar.h"
#include "membership_fixture.h"

#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace kestro::membership {
namespace {

using namespace std::chrono_literals;

class SharePosterPageTest : public MembershipTest {
protected:
    void SetUp() override {
        MembershipTest::SetUp();
        ASSERT_TRUE(downloadsDir_.isValid());
        core::RemoteConfig::current().values =
            Json{{"referral_link", "https://kestrovpn.example/invite"}};
        // A fixed size gives the pages a known layout, and the window is shown before a test opens
        // its page, since open() waits for the page to become visible.
        window_.resize(420, 720);
        stack_ = std::make_unique<core::PageStack>(&window_);
        // A page below the poster, so a test can pop the poster and still have a page on the
        // stack.
        stack_->push(new ui_kit::AppPage(new QLabel(QStringLiteral("home"))),
                     core::Route::Kind::Page);
        window_.show();
    }
    void TearDown() override {
        // The stack goes first, while the services set up by the base class still exist, because
        // its pages were built with pointers to them.
        stack_.reset();
        core::RemoteConfig::current().values = Json::object();
        MembershipTest::TearDown();
    }

    // Builds the page with the test doubles and waits until it is visible. The model, the
    // arguments and requestLimit_ are read here, so a test that changes the user or the limit must
    // do so before this call.
    SharePosterPage* open(QVariantMap arguments = {}) {
        SharePosterContext context = sharePosterContextFrom(arguments, model_.get());
        context.preferences = &preferences();
        context.platform.shareSheet = &shareSheet_;
        context.platform.downloads = &downloads_;
        context.navigator = [this] { return stack_.get(); };
        context.limits.request = requestLimit_;
        auto* page = new SharePosterPage(std::move(context));
        stack_->push(page, core::Route::Kind::Page);
        EXPECT_TRUE(testing::spinUntil([&] { return page->isVisible(); }));
        return page;
    }
    template <typename Widget = QWidget>
    Widget* shown(const char* name) const {
        // Widgets given to deleteLater() live until the event loop handles them. Deleting them now
        // keeps the search below from finding a widget that has already been replaced.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (auto* widget : window_.findChildren<Widget*>(QLatin1String(name))) {
            // Pages lower in the stack remain children of the window, so a name alone may match a
            // hidden widget. The result is null when no visible widget has the name.
            if (widget->isVisibleTo(&window_)) return widget;
        }
        return nullptr;
    }
    // Collects the texts of all snack bars in the window, also of earlier ones, so tests ask
    // whether a text is contained rather than which one is last.
    QStringList snackTexts() const {
        QStringList texts;
        for (auto* bar : window_.findChildren<ui_kit::SnackBar*>()) texts << bar->text();
        return texts;
    }
    // Looks the text up the way the page does, so expectations follow the current translation and
    // its placeholders.
    static QString text(const char* key, Json values = Json::object()) {
        core::TranslateOptions options;
        options.values = std::move(values);
        return core::Translator::instance().translate(QLatin1String(key), options);
    }
    testservice::PosterMailbox& mailbox() { return service_.posterMailbox(); }
    void typeAddress(SharePosterPage* page, const QString& address) {
        page->actions()->emailField()->setText(address);
    }

    QWidget window_;
    // Declared after window_ and so destroyed before it, should a test end without TearDown having
    // cleared it.
    std::unique_ptr<core::PageStack> stack_;
    platform::RecordingShareSheet shareSheet_;
    QTemporaryDir downloadsDir_;
    // Its initializer reads downloadsDir_, which therefore has to be declared first: members are
    // built in the order of declaration.
    platform::FixedDownloadsFolder downloads_{downloadsDir_.path()};
    std::chrono::milliseconds requestLimit_ = 10s;
};

// With no arguments the link is built from the configured referral link and the user's uid,
// "invite" plus "?u=1001", and the same uid is the printed code.
TEST_F(SharePosterPageTest, SignedInWithoutArgumentsTheUsersUidIsTheCode) {
    SharePosterPage* page = open();
    const PosterContent& poster = page->poster()->content();
    EXPECT_EQ(poster.code, QStringLiteral("1001"));
    EXPECT_EQ(poster.qrLink, QStringLiteral("https://kestrovpn.example/invite?u=1001"));
    EXPECT_NE(shown("posterEmailSection"), nullptr);
    EXPECT_EQ(shown<QLabel>("posterLinkText")->text(), "https://kestrovpn.example/invite?u=1001");
    EXPECT_EQ(shown<QLabel>("posterCodeText")->text(), "1001");
    EXPECT_FALSE(page->personalize()->isExpanded());
}

// An empty referral_link argument counts as given: the page shows no link, although the config
// holds both a referral link and a poster link. Saving the picture stays possible.
TEST_F(SharePosterPageTest, SignedOutWithAnEmptyLinkShowsNoCodeLinkOrMail) {
    core::RemoteConfig::current().values["share_poster_link"] = "https://kestrovpn.example/app";
    model_->setUser(std::nullopt);
    SharePosterPage* page = open({{QStringLiteral("referral_link"), QString()}});
    EXPECT_EQ(page->poster()->content().code, std::nullopt);
    EXPECT_EQ(page->poster()->content().qrLink, std::nullopt);
    EXPECT_EQ(shown("posterEmailSection"), nullptr);
    EXPECT_EQ(shown("posterLinkSection"), nullptr);
    EXPECT_EQ(shown("posterCodeSection"), nullptr);
    EXPECT_NE(shown("posterSaveButton"), nullptr);
}

// A cleared message and one never set are different states: the empty text is stored and comes
// back as empty, while the poster prints the default in its place. The trailing space of "Ann "
// must survive too, so the signature is not trimmed.
TEST_F(SharePosterPageTest, AClearedMessageStaysEmptyAfterARestartWhileThePosterPrintsTheDefault) {
    SharePosterPage* page = open();
    page->personalize()->setExpanded(true);
    page->personalize()->signatureEdit()->setText(QStringLiteral("Ann "));
    EXPECT_EQ(page->poster()->content().signature, QStringLiteral("Ann "));
    page->personalize()->messageEdit()->clear();
    // The edit reaches the preferences later than the poster, which has changed already, so the
    // test waits before it reads them.
    ASSERT_TRUE(testing::spinUntil(
        [&] { return preferences().getPreferenceString(kPosterMessageKey) == QString(); }));
    EXPECT_EQ(preferences().getPreferenceString(kPosterSenderKey), QStringLiteral("Ann "));
    EXPECT_EQ(page->poster()->content().message, defaultPosterMessage());

    // Popping the page and opening a new one stands for the restart: the new page can know the
    // texts only from the preferences.
    stack_->pop();
    SharePosterPage* again = open();
    EXPECT_EQ(again->personalize()->message(), QString());
    EXPECT_EQ(again->personalize()->signature(), QStringLiteral("Ann "));
    EXPECT_EQ(again->poster()->content().message, defaultPosterMessage());
}

// Reset removes the stored keys instead of storing the defaults, so the page is back in the state
// of one never edited.
TEST_F(SharePosterPageTest, ResetRestoresTheDefaultsAndRemovesBothKeys) {
    SharePosterPage* page = open();
    page->personalize()->setExpanded(true);
    page->personalize()->signatureEdit()->setText(QStringLiteral("Ann"));
    page->personalize()->messageEdit()->setPlainText(QStringLiteral("Come along"));
    // Makes sure something was stored; otherwise the wait for missing keys below would pass
    // without the button doing anything.
    ASSERT_TRUE(preferences().hasPreference(kPosterMessageKey));
    QTest::mouseClick(shown<QPushButton>("posterResetButton"), Qt::LeftButton);
    ASSERT_TRUE(testing::spinUntil([&] {
        return !preferences().hasPreference(kPosterMessageKey) &&
               !preferences().hasPreference(kPosterSenderKey);
    }));
    EXPECT_EQ(page->personalize()->message(), defaultPosterMessage());
    EXPECT_EQ(page->personalize()->signature(), posterSenderName());
    EXPECT_EQ(page->poster()->content().signature, posterSenderName());
}

// Follows one address through the form: refused when incomplete, then trimmed, sent once, and the
// field emptied after success.
TEST_F(SharePosterPageTest, TheAddressIsTrimmedAndAnInvalidOneSendsNothing) {
    SharePosterPage* page = open();
    typeAddress(page, QStringLiteral("friend@"));
    QTest::mouseClick(shown<QPushButton>("posterEmailButton"), Qt::LeftButton);
    EXPECT_EQ(page->actions()->errorText(), text("email_invalid"));
    EXPECT_EQ(shown<QLabel>("posterEmailError")->text(), text("email_invalid"));
    // An edit clears the shown error.
    typeAddress(page, QStringLiteral("  friend@example.com "));
    EXPECT_EQ(page->actions()->errorText(), std::nullopt);
    // Checked after the refused press and before the first valid send, so the single mail counted
    // later belongs to the valid address.
    EXPECT_TRUE(mailbox().received.isEmpty());

    QStringList sent;
    QObject::connect(page->actions(), &PosterActions::emailSent,
                     [&](const QString& address) { sent << address; });
    // Two quick presses make one request.
    page->actions()->sendEmail();
    page->actions()->sendEmail();
    // The flag is set as soon as sendEmail() returns, which is what makes the second call do
    // nothing.
    EXPECT_TRUE(page->actions()->sending());
    ASSERT_TRUE(testing::spinUntil([&] { return !page->actions()->sending(); }));
    ASSERT_EQ(mailbox().received.size(), 1);
    const Json& body = mailbox().received.front();
    EXPECT_EQ(body["to"], "friend@example.com");
    EXPECT_EQ(body["pass_type"], "share");
    EXPECT_EQ(body["redeem_code"], "1001");
    EXPECT_EQ(body["qr_link"], "https://kestrovpn.example/invite?u=1001");
    // Message and signature are compared with what the page holds, here the defaults, as the test
    // edits neither.
    EXPECT_EQ(body["message"], core::toStd(page->personalize()->message()));
    EXPECT_EQ(body["sender_name"], core::toStd(page->personalize()->signature()));
    EXPECT_EQ(body["token"], core::toStd(token_));
    EXPECT_EQ(sent, QStringList{"friend@example.com"});
    EXPECT_EQ(page->actions()->emailField()->text(), QString());
    EXPECT_EQ(page->actions()->errorText(), std::nullopt);
}

// A reason from the service is shown word for word, and a refusal without one gets the general
// text. After a failure the address stays in the field, so the user can try again without typing
// it anew.
TEST_F(SharePosterPageTest, AFailedMailShowsTheReasonOrAGenericText) {
    SharePosterPage* page = open();
    struct Case {
        testservice::PosterMailbox::Answer answer;
        QString want;
    };
    for (const Case& c : {Case{testservice::PosterMailbox::Answer::Reason, "mail refused"},
                          Case{testservice::PosterMailbox::Answer::RefusalWithoutReason,
                               text("unexpected_error")}}) {
        mailbox().answer = c.answer;
        typeAddress(page, QStringLiteral("friend@example.com"));
        page->actions()->sendEmail();
        ASSERT_TRUE(testing::spinUntil([&] { return !page->actions()->sending(); }));
        EXPECT_EQ(page->actions()->errorText(), c.want);
        EXPECT_EQ(page->actions()->emailField()->text(), "friend@example.com");
    }
    // Ordinary refusals must not sign the user out; the list has to be empty here for the
    // comparison after the refused token to mean anything.
    EXPECT_TRUE(forcedLogouts_.isEmpty());

    // A refused token signs the user out and reports nothing here, yet the send is over.
    mailbox().answer = testservice::PosterMailbox::Answer::Reason;
    mailbox().reason = QStringLiteral("invalid token");
    page->actions()->sendEmail();
    ASSERT_TRUE(testing::spinUntil([&] { return !forcedLogouts_.isEmpty(); }));
    // The logout and the end of the send are awaited separately, as the one does not show that the
    // other has happened.
    ASSERT_TRUE(testing::spinUntil([&] { return !page->actions()->sending(); }));
    EXPECT_EQ(forcedLogouts_, QStringList{"invalid token"});
    EXPECT_TRUE(shown<QPushButton>("posterEmailButton")->isEnabled());
}

// The mail still goes out, but its success changes nothing on a page the user has left for
// another: the address stays and no dialog opens over the new page.
TEST_F(SharePosterPageTest, AMailThatEndsWhileThePageIsCoveredLeavesItAlone) {
    SharePosterPage* page = open();
    typeAddress(page, QStringLiteral("friend@example.com"));
    page->actions()->sendEmail();
    // Another page covers the poster before the answer comes.
    stack_->push(new ui_kit::AppPage(new QLabel(QStringLiteral("other"))), core::Route::Kind::Page);
    ASSERT_TRUE(testing::spinUntil([&] { return !page->actions()->sending(); }));
    ASSERT_EQ(mailbox().received.size(), 1);
    EXPECT_EQ(page->actions()->emailField()->text(), "friend@example.com");
    // A dialog could open a moment after the send ends, so the event loop runs a little longer
    // before the test looks for one.
    testing::spinFor(50ms);
    for (auto* title : window_.findChildren<QLabel*>(QStringLiteral("dialogTitle"))) {
        EXPECT_FALSE(title->isVisibleTo(&window_)) << title->text().toStdString();
    }
}

TEST_F(SharePosterPageTest, AMailPastTheTimeLimitShowsAnError) {
    // Set before open(), which copies it into the page's context. The answer takes 3 s against a
    // limit of 300 ms, so the limit ends the send first.
    requestLimit_ = 300ms;
    mailbox().delay = 3s;
    SharePosterPage* page = open();
    typeAddress(page, QStringLiteral("friend@example.com"));
    page->actions()->sendEmail();
    ASSERT_TRUE(testing::spinUntil([&] { return !page->actions()->sending(); }));
    ASSERT_TRUE(page->actions()->errorText());
    EXPECT_FALSE(page->actions()->errorText()->isEmpty());
}

// Saving must take a free name and never write through an existing entry. With a link already at
// the plain name the first save goes to "(2)" and the next to "(3)", and the file behind the link
// keeps its content.
TEST_F(SharePosterPageTest, SavingNeverReplacesOrFollowsWhatIsInDownloads) {
    SharePosterPage* page = open();
    const auto saved = [](const char* name) { return text("poster_saved", Json{{"file", name}}); };
    // Something else already lives at the poster's name: a link to a file of the person's.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString victim = elsewhere.filePath(QStringLiteral("notes.txt"));
    {
        // The inner block closes the file, so its text is on disk before the link is made and the
        // poster saved.
        QFile notes(victim);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("my notes");
    }
    ASSERT_TRUE(QFile::link(victim, downloadsDir_.filePath(kPosterFileName)));

    QTest::mouseClick(shown<QPushButton>("posterSaveButton"), Qt::LeftButton);
    ASSERT_TRUE(
        testing::spinUntil([&] { return snackTexts().contains(saved("kestro_poster (2).png")); }));
    QFile notes(victim);
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    EXPECT_EQ(notes.readAll(), QByteArray("my notes"));
    // The link itself must survive as well: replacing it with a picture would leave the notes
    // intact but lose the person's entry.
    EXPECT_TRUE(QFileInfo(downloadsDir_.filePath(kPosterFileName)).isSymLink());
    const QImage second(downloadsDir_.filePath(QStringLiteral("kestro_poster (2).png")));
    // Loading the picture back and comparing its size shows that a complete image was written; a
    // file that cannot be read would give an empty size.
    EXPECT_EQ(second.size(), page->poster()->size());

    // A second save keeps the first picture and takes the next free name.
    QTest::mouseClick(shown<QPushButton>("posterSaveButton"), Qt::LeftButton);
    ASSERT_TRUE(
        testing::spinUntil([&] { return snackTexts().contains(saved("kestro_poster (3).png")); }));
    EXPECT_EQ(QImage(downloadsDir_.filePath(QStringLiteral("kestro_poster (3).png"))).size(),
              page->poster()->size());
    // The earlier picture is read again to show that the second save left it whole.
    EXPECT_EQ(QImage(downloadsDir_.filePath(QStringLiteral("kestro_poster (2).png"))).size(),
              page->poster()->size());
}

// The counterpart to the test above: in an empty folder no number is added to the name.
TEST_F(SharePosterPageTest, AFirstSaveUsesThePlainName) {
    SharePosterPage* page = open();
    QTest::mouseClick(shown<QPushButton>("posterSaveButton"), Qt::LeftButton);
    ASSERT_TRUE(testing::spinUntil([&] {
        return snackTexts().contains(
            text("poster_saved", Json{{"file", core::toStd(kPosterFileName)}}));
    }));
    EXPECT_EQ(QImage(downloadsDir_.filePath(kPosterFileName)).size(), page->poster()->size());
}

// The context is built by hand because open() always passes the working folder. A folder without a
// path must end in a message to the user, not in a silent loss of the picture.
TEST_F(SharePosterPageTest, WithoutDownloadsTheSaveFails) {
    platform::FixedDownloadsFolder none{QString()};
    SharePosterContext context = sharePosterContextFrom({}, model_.get());
    context.preferences = &preferences();
    context.platform.downloads = &none;
    context.platform.shareSheet = &shareSheet_;
    auto* page = new SharePosterPage(std::move(context));
    stack_->push(page, core::Route::Kind::Page);
    ASSERT_TRUE(testing::spinUntil([&] { return page->isVisible(); }));
    QTest::mouseClick(shown<QPushButton>("posterSaveButton"), Qt::LeftButton);
    EXPECT_TRUE(
        testing::spinUntil([&] { return snackTexts().contains(text("image_save_fail_msg")); }));
}

// The picture reaches the share sheet as a temporary file, and both that file and its directory
// must be gone afterwards. The test covers a share that works, one that fails and the sharing of
// the link alone.
TEST_F(SharePosterPageTest, AShareLeavesNoPosterFileOrDirectoryBehind) {
    SharePosterPage* page = open();
    QTest::mouseClick(shown<QPushButton>("posterShareButton"), Qt::LeftButton);
    ASSERT_TRUE(testing::spinUntil([&] { return shareSheet_.fileShares().size() == 1; }));
    // This refers into the recorder's list, so the test is done with it before the next press of
    // the share button.
    const auto& share = shareSheet_.fileShares().front();
    ASSERT_EQ(share.files.size(), 1u);
    EXPECT_EQ(share.files.front().mimeType, "image/png");
    EXPECT_EQ(QFileInfo(share.files.front().path).fileName(), kPosterFileName);
    // The recorded bytes are used and not the path, since the file may have been removed by now.
    EXPECT_EQ(QImage::fromData(share.contents.front(), "PNG").size(), page->poster()->size());
    EXPECT_TRUE(share.anchor.width() > 0 && share.anchor.height() > 0);
    // The cleanup may follow the share a little later, so the test waits for it; the directory is
    // checked too, as removing just the file would leave it behind.
    EXPECT_TRUE(testing::spinUntil([&] {
        return !QFileInfo::exists(share.files.front().path) &&
               !QFileInfo::exists(QFileInfo(share.files.front().path).path());
    }));

    // From here the sheet reports a failure, and its detail has to appear inside the translated
    // message.
    shareSheet_.setFailure(QStringLiteral("no panel"));
    QTest::mouseClick(shown<QPushButton>("posterShareButton"), Qt::LeftButton);
    EXPECT_TRUE(testing::spinUntil([&] {
        return snackTexts().contains(text("share_fail_msg", Json{{"detail", "no panel"}}));
    }));

    QTest::mouseClick(shown<QPushButton>("posterShareLinkButton"), Qt::LeftButton);
    // Checked right after the click with no wait: sharing text needs no file, so nothing has to
    // finish first.
    ASSERT_EQ(shareSheet_.textShares().size(), 1u);
    EXPECT_EQ(shareSheet_.textShares().front().text, "https://kestrovpn.example/invite?u=1001");
}

}  // namespace
}  // namespace kestro::membership
