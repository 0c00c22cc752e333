/*
 * Follows the share poster from the rewards page to its two ways out, a PNG in a temporary
 * Downloads folder and a mail recorded by the test service. The fixture points the process at that
 * folder and gives the service a referral link before the host starts, and puts the variable back
 * after the host is taken down. The test then checks one set of values in several places: the code
 * and link on the poster must come back in the mail, and the typed signature must reach both.
 */
#include "app/account/widgets/email_field.h"
#include "app/core/routing/app_router.h"
#include "app/membership/pages/personalize_poster_page.h"
#include "app/membership/pages/poster_actions.h"
#include "app/membership/pages/poster_card.h"
#include "app/membership/pages/share_home_card.h"
#include "app/membership/pages/share_poster_page.h"
#include "app/ui_kit/snack_bar.h"
#include "tests/e2e/host_app_fixture.h"

#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace kestro {
namespace {

using namespace std::chrono_literals;

// Keep this equal to the referral_link in SetUp and to the link expected in the mail, which are
// written out separately. The poster's link is this text with the code added, here ending in
// /invite?u=1001.
const QString kPosterInvite = QStringLiteral("https://kestrovpn.example/invite");

// The share poster through the real screens, after a sign-in through the login page, with the
// host and the test service; saving goes to a Downloads folder of the test's own.
class PosterEndToEnd : public testing::HostAppEndToEnd {
protected:
    void SetUp() override {
        ASSERT_TRUE(downloads.isValid());
        // The environment belongs to the whole process, so the value found here is kept for
        // TearDown; otherwise later tests would save into a folder that is already deleted.
        previousDownloads = qgetenv("XDG_DOWNLOAD_DIR");
        qputenv("XDG_DOWNLOAD_DIR", downloads.path().toUtf8());
        service.configContent().config.insert(
            QStringLiteral("en"), R"({"referral_link":"https://kestrovpn.example/invite"})");
        HostAppEndToEnd::SetUp();
        startHost();
        ASSERT_NO_FATAL_FAILURE(agreeToConsent());
        ASSERT_TRUE(reachedFirstScreen()) << logMessages().join('\n').toStdString();
    }
    // The base class goes first, so that the application still sees the test's folder while it is
    // being taken down.
    void TearDown() override {
        HostAppEndToEnd::TearDown();
        qputenv("XDG_DOWNLOAD_DIR", previousDownloads);
    }

    template <typename T>
    T* shown(const char* name) const {
        // Widgets given to deleteLater stay among the window's children until this event is
        // handled, and could be found as if still in use. Handling it here also means that a call
        // may destroy widgets, so pointers to replaced ones must not be kept across it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        T* found = nullptr;
        for (auto* widget : window->findChildren<T*>(QLatin1String(name))) {
            // Visibility is asked relative to the window, so a widget on a hidden page is passed
            // over. The last match wins, and the result is null when there is none.
            if (widget->isVisibleTo(window.get())) found = widget;
        }
        return found;
    }
    // The same search by type alone, for widgets that the test does not know by an object name.
    template <typename T>
    T* shownOfType() const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        T* found = nullptr;
        for (auto* widget : window->findChildren<T*>()) {
            if (widget->isVisibleTo(window.get())) found = widget;
        }
        return found;
    }
    void clickShown(const char* name) {
        QAbstractButton* button = nullptr;
        ASSERT_TRUE(testing::spinUntil([&] {
            button = shown<QAbstractButton>(name);
            // A disabled button ignores a mouse click, so the wait goes on until it is enabled as
            // well as shown.
            return button != nullptr && button->isEnabled();
        })) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Titles of messages only; a question's confirmTitle label is not gathered here.
    QStringList dialogTitles() const {
        QStringList out;
        for (auto* label : window->findChildren<QLabel*>(QStringLiteral("dialogTitle"))) {
            if (label->isVisibleTo(window.get())) out << label->text();
        }
        return out;
    }

    // Deletes the folder and the saved poster when the fixture is destroyed, which is after
    // TearDown.
    QTemporaryDir downloads;
    QByteArray previousDownloads;
};

TEST_P(PosterEndToEnd, ShowsTheCodeFollowsTheSignatureSavesAndMailsThePoster) {
    ASSERT_NO_FATAL_FAILURE(signInToHome(QStringLiteral("tester@example.com"),
                                         testservice::AccountStore::kSamplePassword));

    // The rewards page, from the home screen's share card where the home screen places it.
    auto* card = shown<membership::ShareHomeCard>("shareHomeCard");
    // The card is optional: without it the route is pushed directly, and both ways meet at the
    // referral code below.
    if (card) {
        QTest::mouseClick(card->tile(), Qt::LeftButton);
    } else {
        core::AppRouter::current()->push(QStringLiteral("/share"));
    }
    ASSERT_TRUE(testing::spinUntil([&] {
        auto* code = shown<QLabel>("rewardsReferralCode");
        return code && code->text() == QLatin1String("1001");
    }));
    clickShown("rewardsShareButton");

    // The poster prints the user's code and a QR code of the referral link.
    membership::SharePosterPage* page = nullptr;
    // The lambda stores the page while it tests for it, so the pointer is set once the wait
    // succeeds.
    ASSERT_TRUE(testing::spinUntil(
        [&] { return (page = shownOfType<membership::SharePosterPage>()) != nullptr; }));
    auto* poster = page->poster();
    ASSERT_NE(poster, nullptr);
    EXPECT_EQ(poster->content().code, QStringLiteral("1001"));
    EXPECT_EQ(poster->content().qrLink, kPosterInvite + QStringLiteral("?u=1001"));
    ASSERT_NE(shown<QLabel>("posterCode"), nullptr);
    EXPECT_EQ(shown<QLabel>("posterCode")->text(), "1001");
    EXPECT_NE(shown<QLabel>("posterQrCode"), nullptr);
    EXPECT_FALSE(poster->qrShownAsText());

    // A new signature, typed into the opened panel, shows on the poster at once.
    clickShown("personalizePosterHeader");
    // Checked without a wait, so the panel must open within the handling of the click.
    ASSERT_TRUE(page->personalize()->isExpanded());
    auto* signature = shown<QLineEdit>("posterSignatureEdit");
    ASSERT_NE(signature, nullptr);
    // Typing replaces the selected text; without this, Ann would be added to whatever signature
    // the field already holds.
    signature->selectAll();
    QTest::keyClicks(signature, QStringLiteral("Ann"));
    // The poster puts a dash and a space before the name, while the mail further down carries the
    // bare name, Ann.
    ASSERT_TRUE(testing::spinUntil([&] {
        auto* shownSignature = shown<QLabel>("posterSignature");
        return shownSignature && shownSignature->text() == QStringLiteral("— Ann");
    }));

    // Saved into Downloads as a PNG of the poster's size.
    const QString saved = downloads.filePath(QStringLiteral("kestro_poster.png"));
    clickShown("posterSaveButton");
    ASSERT_TRUE(testing::spinUntil([&] { return QFileInfo::exists(saved); }));
    const QImage image(saved);
    ASSERT_FALSE(image.isNull());
    // A widget's size is in logical pixels, so the file must have one image pixel for each of
    // them, whatever the screen's scale.
    EXPECT_EQ(image.size(), page->poster()->size());
    ASSERT_TRUE(testing::spinUntil([&] {
        auto* bar = shownOfType<ui_kit::SnackBar>();
        return bar && bar->text().contains(QStringLiteral("kestro_poster.png"));
    }));

    // Mailed to a friend: the service records the poster's texts, code and link.
    auto* email = page->actions()->emailField();
    ASSERT_NE(email, nullptr);
    // The spaces around the address must be gone when it reaches the mailbox, where the exact
    // address is compared.
    email->setText(QStringLiteral("  friend@example.com "));
    clickShown("posterEmailButton");
    // Any message ends this wait, whether it tells of success or failure; the mailbox decides
    // which it was.
    ASSERT_TRUE(testing::spinUntil([&] { return !dialogTitles().isEmpty(); }))
        << logMessages().join('\n').toStdString();
    const auto& received = service.posterMailbox().received;
    // Guards the index below, and shows that one click sends one mail.
    ASSERT_EQ(received.size(), 1);
    // A field that is absent reads as an empty string, so it fails its comparison instead of
    // throwing.
    EXPECT_EQ(received[0].value("to", ""), "friend@example.com");
    EXPECT_EQ(received[0].value("sender_name", ""), "Ann");
    EXPECT_EQ(received[0].value("redeem_code", ""), "1001");
    EXPECT_EQ(received[0].value("qr_link", ""), "https://kestrovpn.example/invite?u=1001");
    EXPECT_EQ(received[0].value("pass_type", ""), "share");
    // The field is emptied after the poster has been sent.
    EXPECT_EQ(email->text(), QString());
}

INSTANTIATE_TEST_SUITE_P(Backends, PosterEndToEnd,
                         ::testing::Values(testing::Backend::PacketTunnel), testing::backendName);

}  // namespace
}  // namespace kestro
