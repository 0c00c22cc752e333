/*
 * Covers QR sign-in from both sides: the login tab that shows or scans a code, the page where a
 * signed-in user shows one, and the page that scans one. The second device is played by calling
 * the account store directly, while the app's own steps go through the service and can be counted
 * by request body. Pages learn of changes by polling the status, so a test alters a token in the
 * store and waits for the page to notice. Slow or failing answers are queued on the service to
 * check that an outdated reply cannot disturb a newer state. The timings are shortened in SetUp,
 * and the fixed waits in the tests are chosen against them.
 */
#include "app/account/pages/login_qr_tab.h"
#include "app/account/pages/scan_qr_page.h"
#include "app/account/pages/show_qr_page.h"
#include "app/account/qr_answer.h"
#include "app/account/widgets/qr_code_view.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/remote_config.h"
#include "app/core/routing/route_hooks.h"
#include "app/ui_kit/snack_bar.h"
#include "tests/app/account/pages/pages_fixture.h"
#include "tests/support/fake_qr_scanner.h"

#include <QPainter>

namespace kestro::account {
namespace {

using core::Json;
using testing::FakeQrScanner;
using testing::runTask;
using testing::spinFor;
using testing::spinUntil;
using namespace std::chrono_literals;

// These paths select recorded requests and queued answers. The status path is polled, so its count
// grows by itself; the others are requested once for each step of the flow.
const QString kQrGenerate = QStringLiteral("/api/v3/user/qr/generate");
const QString kQrStatus = QStringLiteral("/api/v3/user/qr/status");
const QString kQrLoginRequest = QStringLiteral("/api/v3/user/qr/login-request");
const QString kQrConfirm = QStringLiteral("/api/v3/user/qr/confirm");

// A frame that shows the QR code of `text` on white.
QImage frameOf(const QString& text) {
    // A 240 pixel code in a 320 pixel frame leaves (320 - 240) / 2 = 40 pixels of white on each
    // side, the quiet margin a QR reader needs. If no code can be made for the text, the frame
    // stays plain white.
    const auto code = qrCodeImage(text, 240);
    QImage frame(320, 320, QImage::Format_RGB32);
    frame.fill(Qt::white);
    if (code) QPainter(&frame).drawImage(40, 40, *code);
    return frame;
}

QCoro::Task<std::optional<QVariant>> resultOf(QPointer<core::Route> route) {
    if (!route) co_return std::nullopt;
    // Taken while the route is known to exist and kept in the coroutine, so nothing is read
    // through the route after it has closed.
    const auto closing = route->result();
    co_return co_await closing;
}

// Connects the login page to its QR tab and shortens the timers, so that a poll, a hint or a pause
// passes within a test.
class QrPagesTest : public AccountPagesTest {
protected:
    void SetUp() override {
        AccountPagesTest::SetUp();
        // Tests rely on these proportions: a wait of 150 ms spans about seven polls, and a wait of
        // 50 ms stays well inside the rescan pause.
        accountTimings().qrPoll = 20ms;
        accountTimings().qrScanHint = 60ms;
        accountTimings().qrRescanPause = 150ms;
        // The login page reaches its QR tab only through these hooks. Without them the tab would
        // have no content and no request for a code would start.
        auto& hooks = loginQrHooks();
        hooks.buildQrTab = [](LoginPage& page) -> QWidget* { return new LoginQrTab(page); };
        hooks.startQrDisplay = [](LoginPage& page) {
            // The page may have no QR tab, as when the remote switch hides it; the call then does
            // nothing.
            if (auto* tab = page.findChild<LoginQrTab*>())
                core::spawnGuarded(tab->startQrDisplay());
        };
        hooks.qrStateChanged = [](LoginPage& page) {
            if (auto* tab = page.findChild<LoginQrTab*>()) tab->render();
        };
        core::registerRouteScreen(QStringLiteral("qrLoginDisplay"), [this](const QVariantMap&) {
            return new ShowQrPage(model_.get());
        });
    }
    void TearDown() override {
        core::RemoteConfig::current().values = Json::object();
        AccountPagesTest::TearDown();
    }

    testservice::AccountStore& store() { return service_.accounts(); }
    // Every call issues a token for "tester" on another phone, which serves as the session of the
    // second device.
    QString otherSession() { return store().issueToken(QStringLiteral("tester"), "other-phone"); }
    void signInHere() {
        UserAccount user = validUser(QStringLiteral("1001"));
        // The token is one the store has issued, so requests made in this user's name belong to a
        // session the store knows.
        user.token = store().issueToken(QStringLiteral("tester"), QStringLiteral("this-device"));
        model_->setUser(user);
    }
    LoginPage* openQrTab() {
        router_->pushNamed(QStringLiteral("login"));
        auto* page = top<LoginPage>();
        EXPECT_NE(page, nullptr);
        if (!page) return nullptr;
        // Lets the page finish reading the stored credentials before the tab is changed.
        spinFor(50ms);
        click(page, "qr_tab");
        return page;
    }
    static void click(QWidget* root, const char* name) {
        auto* button = root->findChild<QAbstractButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The scanner stand-in the login tab opened, closed with `result`.
    void closeScanner(std::optional<QVariant> result) {
        auto* shell = router_->shellNavigator();
        // remove() below closes whatever route is on top, so the scanner has to be confirmed there
        // first. An empty result means that the user left without scanning.
        ASSERT_EQ(routeName(), QStringLiteral("qrLoginScanner"));
        shell->remove(shell->currentRoute(), std::move(result));
    }
    // A token that a signed-in device shows: mode "account" for "tester".
    QString accountToken() {
        // An "account" code stands for a device that is signed in already, so a session token goes
        // with it; a "device" code has none.
        const Json issued = store().generateQrToken(
            Json{{"mode", "account"}, {"token", core::toStd(otherSession())}},
            QStringLiteral("other-phone"));
        return core::jsonString(issued, "qr_token");
    }
    int scannerOpenings() const {
        int count = 0;
        for (const auto& [route, arguments] : opened_) {
            if (route == QLatin1String("qrLoginScanner")) ++count;
        }
        return count;
    }
};

// The login tab shows a "device" code, the second device confirms it in the store, and the tab's
// polling turns that into a normal sign-in.
TEST_F(QrPagesTest, LoginTabShowsACodeThatTheOtherDeviceConfirms) {
    auto* page = openQrTab();
    ASSERT_TRUE(spinUntil([&] { return !page->qrState().token.isEmpty(); }));
    EXPECT_FALSE(page->qrState().generating);
    EXPECT_EQ(bodiesOf(kQrGenerate).back()["mode"], "device");
    auto* code = page->findChild<QrCodeView*>();
    ASSERT_NE(code, nullptr);
    // The picture holds the bare token, with no link around it.
    EXPECT_EQ(code->text(), page->qrState().token);

    // Done directly in the store, so the app hears of it only through its next status poll.
    const Json confirmed = store().confirmQrToken(Json{
        {"qr_token", core::toStd(page->qrState().token)}, {"token", core::toStd(otherSession())}});
    ASSERT_EQ(confirmed["status"], "ok");
    ASSERT_TRUE(spinUntil([&] { return routeName() == "home"; })) << qPrintable(routeName());
    EXPECT_TRUE(model_->isLoggedInAndValid());
    // Confirmation alone does not sign the user in. The page still sends a sign-in request, marked
    // with the QR method.
    EXPECT_EQ(bodiesOf(QStringLiteral("/api/v3/user/signin")).back()["login_method"], "qr");
}

TEST_F(QrPagesTest, TheTabKeyLeadsFromTheQrTabIntoItsContent) {
    router_->pushNamed(QStringLiteral("login"));
    auto* page = top<LoginPage>();
    ASSERT_NE(page, nullptr);
    // A control the window gains after the page, as an overlay's, stays out of the way.
    auto* later = new QPushButton(QStringLiteral("later"), &window_);
    // Qt appends a new widget to the end of the window's focus chain. Tab content merely appended
    // after this button would be reached only after it, so the content has to be placed directly
    // behind the tab button.
    later->show();
    spinFor(50ms);
    click(page, "qr_tab");
    auto* qrTab = page->findChild<QAbstractButton*>(QStringLiteral("qr_tab"));
    auto* content = page->findChild<QWidget*>(QStringLiteral("qrTabContent"));
    ASSERT_NE(content, nullptr);
    qrTab->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(qrTab, Qt::Key_Tab);
    // The window remembers its focus widget even when it is not the active window, which makes
    // this steadier than asking the application.
    QWidget* reached = page->window()->focusWidget();
    ASSERT_NE(reached, nullptr);
    EXPECT_TRUE(content->isAncestorOf(reached)) << qPrintable(reached->objectName());
    // The way back has to mirror the way in, so the content is linked to the tab button in both
    // directions.
    QTest::keyClick(reached, Qt::Key_Backtab);
    EXPECT_EQ(page->window()->focusWidget(), qrTab);
}

TEST_F(QrPagesTest, LeavingTheTabWhileATokenIsRequestedDropsIt) {
    testservice::AccountFault slow;
    // Keeps the token request unanswered while the test changes tabs.
    slow.delay = 300ms;
    store().setFault(testservice::account_endpoint::kQrGenerate, slow);
    auto* page = openQrTab();
    EXPECT_TRUE(page->qrState().generating);
    click(page, "password_tab");
    // The request may reach the service only after the click. Seeing it arrive first ensures that
    // the wait below covers the whole delay.
    ASSERT_TRUE(spinUntil([&] { return bodiesOf(kQrGenerate).size() == 1u; }));
    spinFor(slow.delay + 300ms);  // the answer has come by now
    EXPECT_EQ(bodiesOf(kQrGenerate).size(), 1u);
    EXPECT_TRUE(page->qrState().token.isEmpty());
    // The answer carried a token, but by then the tab had been left. Accepting it would start
    // polling for a code that nobody can see.
    EXPECT_FALSE(page->qrState().pollTimer);
    EXPECT_TRUE(bodiesOf(kQrStatus).empty());
}

// The same status "declined" has two outcomes. A shown code simply ends and can be renewed, while
// a scanned one needs a text that tells the user what happened.
TEST_F(QrPagesTest, ADeclinedCodeEndsAsExpiredInShowModeAndWithItsTextInScanMode) {
    auto* page = openQrTab();
    ASSERT_TRUE(spinUntil([&] { return !page->qrState().token.isEmpty(); }));
    store().setQrStatus(page->qrState().token, QStringLiteral("declined"));
    ASSERT_TRUE(spinUntil([&] { return page->qrState().expired; }));
    // In show mode there is no message; the expired state alone tells the user that the code is
    // over.
    EXPECT_FALSE(page->qrState().scanMessage);
    EXPECT_FALSE(page->qrState().pollTimer);

    click(page, "qrScanTab");
    EXPECT_TRUE(page->qrState().scanMode);
    ASSERT_EQ(scannerOpenings(), 1);
    // Asks the scanner to hand back the text it reads instead of confirming it, because nobody is
    // signed in here who could confirm.
    EXPECT_EQ(opened_.back().second.value(QStringLiteral("returnToken")), true);
    const QString token = accountToken();
    closeScanner(QVariant(token));
    // The scanned token is first sent as a login request; the page then waits and polls until the
    // other device decides.
    ASSERT_TRUE(spinUntil([&] { return page->qrState().waiting; }));
    ASSERT_TRUE(spinUntil([&] { return !bodiesOf(kQrLoginRequest).empty(); }));
    EXPECT_EQ(core::jsonString(bodiesOf(kQrLoginRequest).back(), "qr_token"), token);
    // Waiting for the other device: another scan is not started.
    click(page, "qrScanTab");
    EXPECT_EQ(scannerOpenings(), 1);

    store().setQrStatus(token, QStringLiteral("declined"));
    ASSERT_TRUE(spinUntil([&] { return !page->qrState().waiting; }));
    // The state keeps the translation key, and the label checked below shows its translation.
    EXPECT_EQ(page->qrState().scanMessage, QStringLiteral("qr_declined"));
    auto* message = page->findChild<QLabel*>(QStringLiteral("qrScanMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), text("qr_declined"));
}

TEST_F(QrPagesTest, AScannerClosedWithoutACodeLeavesTheScanViewIdle) {
    auto* page = openQrTab();
    ASSERT_TRUE(spinUntil([&] { return !page->qrState().token.isEmpty(); }));
    click(page, "qrScanTab");
    // Switching to scan mode stops the polling of the shown code; otherwise its expiry could still
    // change the view.
    EXPECT_FALSE(page->qrState().pollTimer);
    closeScanner(std::nullopt);
    // Five poll intervals, enough for a wrongly started request to show up.
    spinFor(100ms);
    EXPECT_FALSE(page->qrState().waiting);
    EXPECT_TRUE(bodiesOf(kQrLoginRequest).empty());
    EXPECT_TRUE(dialogs().isEmpty());
}

TEST_F(QrPagesTest, AFailedLoginRequestShowsTheLoginErrorAndEndsWaiting) {
    auto* page = openQrTab();
    click(page, "qrScanTab");
    // The store never issued this token, so the login request is turned down.
    closeScanner(QVariant(QStringLiteral("qr-nobody-knows")));
    ASSERT_TRUE(spinUntil([&] { return !dialogs().isEmpty(); }));
    // Waiting has to be over by the time the error is visible, or the user could not start another
    // scan behind it.
    EXPECT_FALSE(page->qrState().waiting);
    EXPECT_FALSE(page->busy());
    EXPECT_TRUE(dialogs().back()->findChild<QLabel*>() != nullptr);
    EXPECT_FALSE(page->qrState().pollTimer);
}

TEST_F(QrPagesTest, AConfirmedCodeAtTheDeviceLimitOpensTheDevicesPage) {
    auto* page = openQrTab();
    ASSERT_TRUE(spinUntil([&] { return !page->qrState().token.isEmpty(); }));
    // Takes the place of one status answer: the code is confirmed, but the account has no room, so
    // two devices are listed to choose from.
    service_.queue(kQrStatus, {200, R"({"data": {"status": "ok", "qr_status": "confirmed",
                     "link_required": true, "tokens": [{"id": 11, "device": "o1"},
                     {"id": 12, "device": "o2"}]}})"});
    ASSERT_TRUE(spinUntil([&] { return routeName() == "unbind"; })) << qPrintable(routeName());
    EXPECT_TRUE(top<DevicesPage>()->limitMode());
    // The sign-in waits for the choice of a device, so none may have been sent when the list
    // opens.
    EXPECT_TRUE(bodiesOf(QStringLiteral("/api/v3/user/signin")).empty());
}

// The signed-in side: this page shows an "account" code, another device scans it, and the user
// here decides.
TEST_F(QrPagesTest, ShowPageAsksOnceAndApprovalCompletesIt) {
    signInHere();
    router_->pushNamed(QStringLiteral("qrLoginDisplay"));
    auto* page = top<ShowQrPage>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !page->token().isEmpty(); }));
    EXPECT_EQ(bodiesOf(kQrGenerate).back()["mode"], "account");
    // Plays the other device scanning the code, which moves the token to "scanned" and gives the
    // page the model and platform for its question.
    ASSERT_EQ(store().qrLoginRequest(Json{{"qr_token", core::toStd(page->token())},
                                          {"device_model", "Pixel 8"},
                                          {"platform", "android"}},
                                     QStringLiteral("other-phone"))["status"],
              "ok");
    // Two ticks in a row, both answered "scanned": one question.
    page->pollShownQrOnce();
    page->pollShownQrOnce();
    ASSERT_TRUE(spinUntil([&] { return page->asking(); }));
    // Long enough for a second question, if one were coming, to open over the first.
    spinFor(150ms);
    ASSERT_EQ(dialogs().size(), 1);
    // Polling pauses while the question is open, since each further "scanned" answer would ask
    // again.
    EXPECT_FALSE(page->polling());
    auto* message = dialogs().back()->findChild<QLabel*>(QStringLiteral("qrApprovalMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text().contains(QStringLiteral("Pixel 8 (android)")));
    // Despite its object name this button approves the request, as the "approve" action checked
    // below shows.
    press(dialogs().back(), "confirm_delete_button");
    ASSERT_TRUE(spinUntil([&] { return page->completed(); }));
    EXPECT_FALSE(page->asking());
    EXPECT_EQ(store().qrStatusOf(page->token()), QStringLiteral("confirmed"));
    EXPECT_EQ(bodiesOf(kQrConfirm).back()["action"], "approve");
}

// Two decisions on one code: the first is refused by the service and must lose nothing, the second
// is a rejection and ends the code.
TEST_F(QrPagesTest, ShowPageRejectionEndsExpiredAndAFailedDecisionResumesPolling) {
    signInHere();
    router_->pushNamed(QStringLiteral("qrLoginDisplay"));
    auto* page = top<ShowQrPage>();
    ASSERT_TRUE(spinUntil([&] { return !page->token().isEmpty(); }));
    const QString token = page->token();
    (void)store().qrLoginRequest(Json{{"qr_token", core::toStd(token)}}, "other-phone");

    // The decision fails: a red snack bar, the code stays and polling goes on.
    service_.queue(kQrConfirm,
                   {200, R"({"data": {"status": "fail", "reason": "invalid request"}})"});
    // The failure queued above is used up by the first decision, so the second one reaches the
    // store.
    ASSERT_TRUE(spinUntil([&] { return dialogs().size() == 1; }));
    press(dialogs().back(), "confirm_delete_button");
    ASSERT_TRUE(spinUntil([&] { return window_.findChild<ui_kit::SnackBar*>() != nullptr; }));
    // The reason "invalid request" from the answer selects the translation key
    // "qr_invalid_request".
    EXPECT_EQ(window_.findChild<ui_kit::SnackBar*>()->text(), text("qr_invalid_request"));
    EXPECT_EQ(page->token(), token);
    EXPECT_FALSE(page->completed());

    // Asked again (still scanned); this time the user rejects.
    ASSERT_TRUE(spinUntil([&] { return dialogs().size() == 1; }));
    press(dialogs().back(), "cancelButton");
    // The page ends as expired after a rejection, while the store records "declined": for the
    // person showing the code both mean that it can no longer be used.
    ASSERT_TRUE(spinUntil([&] { return page->expired(); }));
    EXPECT_FALSE(page->completed());
    EXPECT_FALSE(page->polling());
    EXPECT_EQ(store().qrStatusOf(token), QStringLiteral("declined"));
}

// Several polls can be under way at once, so an answer may arrive after the question it would
// raise has already been settled.
TEST_F(QrPagesTest, AScanAnswerSentBeforeTheQuestionDoesNotAskAgainAfterTheRejection) {
    signInHere();
    router_->pushNamed(QStringLiteral("qrLoginDisplay"));
    auto* page = top<ShowQrPage>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !page->token().isEmpty(); }));
    const QString token = page->token();
    (void)store().qrLoginRequest(Json{{"qr_token", core::toStd(token)}}, "other-phone");

    // One poll's "scanned" answer is slow; the polls after it ask the question meanwhile.
    constexpr auto kLate = 1500ms;
    // Taken before the slow answer is queued. Once the count exceeds it, another poll has been
    // sent and the page has an answer outstanding while later polls carry on.
    const size_t polled = bodiesOf(kQrStatus).size();
    service_.queue(kQrStatus,
                   {200, R"({"data": {"status": "ok", "qr_status": "scanned"}})", {}, kLate});
    ASSERT_TRUE(spinUntil([&] { return bodiesOf(kQrStatus).size() > polled; }));
    ASSERT_TRUE(spinUntil([&] { return dialogs().size() == 1; }));
    // Rejects within the 1500 ms that the slow answer needs, so that answer meets a code that has
    // already ended.
    press(dialogs().back(), "cancelButton");
    ASSERT_TRUE(spinUntil([&] { return page->expired(); }));

    // The slow answer comes after the rejection: the code stays ended, nobody is asked.
    spinFor(kLate + 400ms);
    // Acting on the late "scanned" would have opened a second question about a code that was
    // already refused.
    EXPECT_TRUE(dialogs().isEmpty());
    EXPECT_TRUE(page->expired());
    EXPECT_EQ(store().qrStatusOf(token), QStringLiteral("declined"));
}

// Answers have to be matched to the code they were asked about. Applied by order of arrival, an
// old "expired" would end the new code.
TEST_F(QrPagesTest, ShowPageIgnoresALateAnswerAboutTheCodeItReplaced) {
    signInHere();
    router_->pushNamed(QStringLiteral("qrLoginDisplay"));
    auto* page = top<ShowQrPage>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !page->token().isEmpty(); }));
    // Kept as a copy, because page->token() changes once the code is replaced.
    const QString first = page->token();

    // One status answer about the first code is slow; it says "expired" long after the fact.
    constexpr auto kLate = 800ms;
    const size_t polled = bodiesOf(kQrStatus).size();
    service_.queue(kQrStatus,
                   {200, R"({"data": {"status": "ok", "qr_status": "expired"}})", {}, kLate});
    ASSERT_TRUE(spinUntil([&] { return bodiesOf(kQrStatus).size() > polled; }));
    // Meanwhile the code runs out and the person asks for a new one.
    store().setQrStatus(first, QStringLiteral("expired"));
    ASSERT_TRUE(spinUntil([&] { return page->expired(); }));
    // The cover over an expired code is itself the button that asks for a new one.
    auto* cover = page->findChild<QPushButton*>(QStringLiteral("qrExpiredCover"));
    ASSERT_NE(cover, nullptr);
    QTest::mouseClick(cover, Qt::LeftButton);
    // The token may be empty between two codes, so being different from the first is not enough.
    ASSERT_TRUE(spinUntil([&] { return !page->token().isEmpty() && page->token() != first; }));
    const QString second = page->token();

    // The late answer comes and goes: the new code stays shown and watched.
    spinFor(kLate + 400ms);
    EXPECT_FALSE(page->expired());
    // Polling has to go on as well: a code still shown but no longer watched would never notice a
    // scan.
    EXPECT_TRUE(page->polling());
    ASSERT_EQ(store().qrLoginRequest(Json{{"qr_token", core::toStd(second)},
                                          {"device_model", "Pixel 8"},
                                          {"platform", "android"}},
                                     QStringLiteral("other-phone"))["status"],
              "ok");
    ASSERT_TRUE(spinUntil([&] { return dialogs().size() == 1; }));
    press(dialogs().back(), "confirm_delete_button");
    ASSERT_TRUE(spinUntil([&] { return page->completed(); }));
    EXPECT_EQ(store().qrStatusOf(second), QStringLiteral("confirmed"));
    // The approval names the second token; one sent for the first would fail, since that code has
    // expired.
    EXPECT_EQ(bodiesOf(kQrConfirm).back()["qr_token"], core::toStd(second));
}

class ScanQrPageTest : public QrPagesTest {
protected:
    ScanQrPage* openScanner(QVariantMap arguments = {}) {
        // Registering the route again puts this factory in place of the one from SetUp, so opening
        // a scanner here adds nothing to opened_.
        core::registerRouteScreen(QStringLiteral("qrLoginScanner"),
                                  [this](const QVariantMap& args) {
                                      auto scanner = std::make_unique<FakeQrScanner>();
                                      // The page takes over the scanner. This plain pointer is
                                      // kept for feeding frames and is of use only while that page
                                      // exists.
                                      scanner_ = scanner.get();
                                      // The failure has to be chosen before the page is opened,
                                      // because it is handed over as the page is built.
                                      if (failure_) scanner->failure = failure_;
                                      return new ScanQrPage(model_.get(), args, std::move(scanner));
                                  });
        route_ = router_->pushNamed(QStringLiteral("qrLoginScanner"), arguments);
        auto* page = top<ScanQrPage>();
        EXPECT_NE(page, nullptr);
        // Gives the camera a moment to start or to report its failure.
        spinFor(20ms);
        return page;
    }
    // A code a device without a sign-in shows ("device" mode), from a MacBook Air.
    QString deviceToken() {
        // A device that is not signed in has no session token to give; it names its model and
        // platform instead, which the confirmation later shows.
        const Json issued = store().generateQrToken(
            Json{{"mode", "device"}, {"device_model", "MacBook Air"}, {"platform", "macos"}},
            QStringLiteral("new-mac"));
        return core::jsonString(issued, "qr_token");
    }
    FakeQrScanner* scanner_ = nullptr;
    std::optional<platform::CameraFailure> failure_;
    QPointer<core::Route> route_;
};

TEST_F(ScanQrPageTest, AScannedLinkIsConfirmedOnceAndNamesTheDevice) {
    signInHere();
    auto* page = openScanner();
    ASSERT_TRUE(page->cameraStarted());
    // The link built from it also carries "token=other". Confirming the right value shows that the
    // page picks the "qr_token" parameter and not merely one whose name ends the same way.
    const QString token = deviceToken();
    const QImage frame =
        frameOf(QStringLiteral("https://kestro.example/qr?token=other&qr_token=") + token);
    // A camera goes on delivering the same picture while the code is in view; five frames may lead
    // to one confirmation only.
    for (int i = 0; i < 5; ++i) {
        scanner_->feed(frame);
        spinFor(20ms);
    }
    ASSERT_TRUE(spinUntil([&] { return page->completed(); }));
    ASSERT_EQ(bodiesOf(kQrConfirm).size(), 1u);
    EXPECT_EQ(core::jsonString(bodiesOf(kQrConfirm).back(), "qr_token"), token);
    // Scanning and confirming is the decision itself, so no "action" is sent, unlike on the page
    // that shows a code.
    EXPECT_FALSE(bodiesOf(kQrConfirm).back().contains("action"));
    EXPECT_EQ(scanner_->stops, 1);
    EXPECT_EQ(store().qrStatusOf(token), QStringLiteral("confirmed"));
    auto* detail = page->findChild<QLabel*>(QStringLiteral("qrSuccessDetail"));
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->text().contains(QStringLiteral("MacBook Air (macos)")));
}

TEST_F(ScanQrPageTest, AFailedCodeIsReadAgainOnlyAfterThePause) {
    signInHere();
    auto* page = openScanner();
    // Text that is no link is taken as the token itself.
    const QImage frame = frameOf(QStringLiteral("qr-unknown"));
    scanner_->feed(frame);
    ASSERT_TRUE(spinUntil([&] { return window_.findChild<ui_kit::SnackBar*>() != nullptr; }));
    EXPECT_EQ(window_.findChild<ui_kit::SnackBar*>()->text(), text("qr_expired"));
    EXPECT_FALSE(page->processing());
    // One start when the page opened and one after the failure: the camera is stopped while a code
    // is being checked.
    EXPECT_EQ(scanner_->starts, 2);  // the camera runs again
    scanner_->feed(frame);
    // Stays inside the 150 ms pause, so the repeated frame is ignored. Otherwise a code held
    // before the camera would raise the same error over and over.
    spinFor(50ms);
    EXPECT_EQ(bodiesOf(kQrConfirm).size(), 1u);
    // The last token is forgotten when the pause ends, and only then does the same code count as
    // new.
    ASSERT_TRUE(spinUntil([&] { return !page->lastToken(); }));
    scanner_->feed(frame);
    ASSERT_TRUE(spinUntil([&] { return bodiesOf(kQrConfirm).size() == 2u; }));
}

TEST_F(ScanQrPageTest, TheHintShowsWhenNoCodeWasFoundInTime) {
    // Room enough that opening the page on a busy machine does not reach it.
    accountTimings().qrScanHint = 1s;
    // The longer time is set before the page opens, so that the hint is still absent at the first
    // check.
    auto* page = openScanner();
    EXPECT_FALSE(page->hintVisible());
    ASSERT_TRUE(spinUntil([&] { return page->hintVisible(); }));
    auto* hint = page->findChild<QWidget*>(QStringLiteral("scanQrHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->isHidden());
}

TEST_F(ScanQrPageTest, ADeniedCameraShowsOnlyTheErrorViewWithTheSettingsButton) {
    failure_ = platform::CameraFailure::PermissionDenied;
    auto* page = openScanner();
    ASSERT_TRUE(spinUntil([&] { return page->cameraError().has_value(); }));
    const auto hidden = [page](const char* name) {
        auto* widget = page->findChild<QWidget*>(QLatin1String(name));
        // isHidden() reads the widget's own flag and does not depend on whether its parents are on
        // screen. A name that is not found gives false.
        return widget && widget->isHidden();
    };
    EXPECT_TRUE(hidden("scanQrOverlay"));
    EXPECT_TRUE(hidden("scanQrProgress"));
    EXPECT_FALSE(hidden("scanQrCameraError"));
    EXPECT_FALSE(hidden("scanQrOpenSettings"));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("scanQrCameraErrorText"))->text(),
              text("camera_permission_denied"));

    // For a camera that is missing or in use the system settings offer no help, so the error view
    // leaves out the button.
    failure_ = platform::CameraFailure::Unavailable;
    auto* other = openScanner();
    ASSERT_TRUE(spinUntil([&] { return other->cameraError().has_value(); }));
    EXPECT_TRUE(other->findChild<QWidget*>(QStringLiteral("scanQrOpenSettings"))->isHidden());
}

TEST_F(ScanQrPageTest, WithReturnTokenThePageClosesWithThePlainText) {
    auto* page = openScanner({{QStringLiteral("returnToken"), true}});
    ASSERT_TRUE(page->returnsToken());
    // The task starts at once and asks for the route's result while the route is open; after the
    // scan the page closes itself and the route may be gone.
    auto waiting = resultOf(route_);
    scanner_->feed(frameOf(QStringLiteral("qr-account-7")));
    const auto result = runTask(std::move(waiting));
    // Two layers are checked: that the task finished, and that the page closed with a value rather
    // than without one.
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->toString(), QStringLiteral("qr-account-7"));
    // In this mode the opener decides what to do with the text, so the page confirms nothing and
    // needs no signed-in user.
    EXPECT_TRUE(bodiesOf(kQrConfirm).empty());
}

}  // namespace
}  // namespace kestro::account
