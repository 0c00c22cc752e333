/*
 * Tests sign-in by QR code, first the pure helpers and then whole exchanges with the test service.
 * The helpers build request bodies, read status answers, pick the callback for a status, turn
 * refusal reasons into texts, and draw or read codes. In the exchanges one device creates a token
 * and polls its status while the other device is played by calls made directly on the service's
 * account store. The order matters there: a token is created, then scanned or confirmed, and only
 * then does a poll see a new status.
 */
#include "app/account/qr_sign_in.h"

#include "app/account/qr_answer.h"
#include "app/account/qr_sign_in_calls.h"
#include "app/account/qr_token_text.h"
#include "app/account/sign_in.h"
#include "app/account/widgets/qr_code_view.h"
#include "app/core/base/device_facts.h"
#include "app/core/config/translator.h"
#include "app/platform/qr_scanner.h"
#include "tests/app/account/account_service_fixture.h"

#include <QPainter>

namespace kestro::account {
namespace {

using core::Json;
using testing::runTask;

const QString kQrStatusPath = QStringLiteral("/api/v3/user/qr/status");
const QString kQrGeneratePath = QStringLiteral("/api/v3/user/qr/generate");
const QString kQrConfirmPath = QStringLiteral("/api/v3/user/qr/confirm");

// Keeps the order in which the object yields its keys, because the body tests compare order as
// well as presence.
QStringList qrKeysOf(const Json& object) {
    QStringList keys;
    for (const auto& [key, value] : object.items()) keys << QString::fromStdString(key);
    return keys;
}

QString qrTextOf(const char* key) {
    return core::Translator::instance().translate(QString::fromLatin1(key));
}

TEST(QrBodies, SendOnlyTheFieldsThatWereGiven) {
    core::ExecutionContext context(QStringLiteral("qr-bodies"));
    // The scope lives to the end of the test, so the device facts set below and the bodies built
    // from them belong to the same context.
    core::ExecutionContext::Scope scope(context);
    core::deviceName.set(QStringLiteral("Ada's Mac"));
    core::deviceModelName.set(QStringLiteral("MacBook Pro"));
    // Name comes before model here, while the password and QR sign-in bodies put the model first.
    // The two orders are checked separately and should not be merged.
    const QStringList device = {"device_name", "device_model", "device_os_version"};
    struct Case {
        const char* name;
        Json body;
        QStringList keys;  // in order; the status body's signal fields follow
        Json expected;
    };
    // For generating a code, an empty token counts as no token: both give mode "device" and leave
    // the field out. Confirming is different, as an empty token is still sent as an empty text.
    const Case cases[] = {
        {"generate with a session token",
         qrGenerateBody(QStringLiteral("tk")),
         QStringList{"mode", "token"} + device,
         {{"mode", "account"}, {"token", "tk"}, {"device_model", "MacBook Pro"}}},
        {"generate with an empty token",
         qrGenerateBody(QString()),
         QStringList{"mode"} + device,
         {{"mode", "device"}, {"device_name", "Ada's Mac"}}},
        {"generate without a token",
         qrGenerateBody(std::nullopt),
         QStringList{"mode"} + device,
         {{"mode", "device"}}},
        {"status as issuer",
         qrStatusBody("qr-1", QStringLiteral("issuer"), QStringLiteral("tk")),
         {"qr_token", "role", "token"},
         {{"role", "issuer"}, {"token", "tk"}}},
        {"status without role or token",
         qrStatusBody("qr-1", std::nullopt, QString()),
         {"qr_token"},
         {{"qr_token", "qr-1"}}},
        {"login request",
         qrLoginRequestBody("qr-1"),
         QStringList{"qr_token"} + device,
         {{"qr_token", "qr-1"}}},
        {"confirm with an action",
         qrConfirmBody(QStringLiteral("approve"), "qr-1", "tk"),
         {"qr_token", "token", "action"},
         {{"action", "approve"}}},
        {"confirm without action or user",
         qrConfirmBody(std::nullopt, "qr-1", QString()),
         {"qr_token", "token"},
         {{"token", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the leading keys are compared, as many as the case lists, so fields that follow do
        // not fail the case.
        EXPECT_EQ(qrKeysOf(c.body).mid(0, c.keys.size()), c.keys);
        // Reading a const object by key needs the key to be there, so a case may name only values
        // that its body holds.
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(c.body[key], value) << key;
    }
    // The status body carries the device signals after its own fields, never a "role" or
    // "token" it was not given.
    const Json plain = qrStatusBody("qr-1", std::nullopt, std::nullopt);
    // The comparison of leading keys would not notice a role or token placed further back, so
    // their absence is checked by itself.
    EXPECT_FALSE(plain.contains("role"));
    EXPECT_FALSE(plain.contains("token"));
}

TEST(QrStatusReading, TakesOnlyValuesOfTheRightKind) {
    struct Case {
        const char* name;
        Json data;
        bool linkRequired;
        std::size_t devices;
        bool device;
    };
    // A value of the wrong kind is read as if it were missing. The text "true" and the number 1 do
    // not set linkRequired, and tokens given as "x" count as no devices.
    const Case cases[] = {
        {"confirmed at the limit",
         {{"qr_status", "confirmed"},
          {"link_required", true},
          {"tokens", {{{"id", 1}}, {{"id", 2}}}}},
         true,
         2,
         false},
        {"link required as text",
         {{"qr_status", "confirmed"}, {"link_required", "true"}},
         false,
         0,
         false},
        {"link required as a number", {{"link_required", 1}, {"tokens", "x"}}, false, 0, false},
        {"scanned with its device",
         {{"qr_status", "scanned"}, {"qr_device", {{"platform", "ios"}}}},
         false,
         0,
         true},
        {"device not a map", {{"qr_status", "scanned"}, {"qr_device", "iPhone"}}, false, 0, false},
        {"not a map at all", Json::array(), false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QrStatus status = readQrStatus(c.data);
        EXPECT_EQ(status.linkRequired, c.linkRequired);
        EXPECT_EQ(status.tokens.size(), c.devices);
        // Holds even when the answer gave "iPhone" or was a list, so callers can look up device
        // fields without checking the kind first.
        EXPECT_TRUE(status.device.is_object());
        EXPECT_EQ(!status.device.empty(), c.device);
    }
    // An empty text and a number both leave the token unset, so a token that is present can be
    // used as it is.
    EXPECT_FALSE(readQrIssuedToken(Json{{"qr_token", ""}}).token);
    EXPECT_FALSE(readQrIssuedToken(Json{{"qr_token", 12}}).token);
    EXPECT_EQ(readQrIssuedToken(Json{{"qr_token", "qr-9"}}).token, QStringLiteral("qr-9"));
}

TEST(QrStatusDispatch, CallsTheOutcomeTheStatusNames) {
    struct Case {
        const char* name;
        Json status;
        bool withDeclined;
        bool withScanned;
        QString called;  // empty: nothing
        // What dispatchQrStatus should return. It is about whether the status could be read, not
        // whether a callback ran: "pending" calls nothing and still returns true.
        bool read = true;
    };
    // A refusal falls back to onExpired when no onDeclined is set, so a caller without that
    // callback still learns that the code is finished. A missing onScanned has no such fallback
    // and the status passes quietly. A status of 3 is the case that counts as unreadable.
    const Case cases[] = {
        {"scanned", "scanned", true, true, "scanned"},
        {"scanned without a listener", "scanned", true, false, ""},
        {"confirmed", "confirmed", true, true, "confirmed"},
        {"expired", "expired", true, true, "expired"},
        {"declined", "declined", true, true, "declined"},
        {"declined without its own callback", "declined", false, true, "expired"},
        {"nobody scanned yet", "pending", true, true, ""},
        {"missing", nullptr, true, true, ""},
        {"not a text", 3, true, true, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so an empty text at the end proves that no callback ran.
        QString called;
        QrPollCallbacks callbacks;
        callbacks.onConfirmed = [&called](bool, const Json&) { called = "confirmed"; };
        callbacks.onExpired = [&called] { called = "expired"; };
        if (c.withDeclined) callbacks.onDeclined = [&called] { called = "declined"; };
        if (c.withScanned) callbacks.onScanned = [&called](const Json&) { called = "scanned"; };
        QrStatus status;
        status.status = c.status;
        EXPECT_EQ(dispatchQrStatus(status, callbacks), c.read);
        EXPECT_EQ(called, c.called);
    }
}

TEST(QrLoginErrorText, MapsEveryListedReasonAndKeepsOthers) {
    // Several reasons may share one text, such as the two for a wrong flow.
    const std::pair<const char*, const char*> listed[] = {
        {"invalid sign", "qr_invalid_request"},
        {"invalid request", "qr_invalid_request"},
        {"invalid token", "qr_invalid_token"},
        {"expired qr token", "qr_expired"},
        {"already confirmed qr token", "qr_already_confirmed"},
        {"already scanned qr token", "qr_already_scanned"},
        {"unconfirmed qr token", "qr_unconfirmed"},
        {"qr token bound to another device", "qr_declined"},
        {"invalid qr login mode", "qr_wrong_flow"},
        {"unscanned qr token", "qr_wrong_flow"},
        {"not active user", "account_inactive"},
        {"invalid link", "device_limit_reached"},
    };
    for (const auto& [reason, key] : listed) {
        SCOPED_TRACE(reason);
        EXPECT_EQ(qrReasonKey(QString::fromLatin1(reason)), QString::fromLatin1(key));
        const QString text = qrLoginErrorText(QString::fromLatin1(reason));
        EXPECT_EQ(text, qrTextOf(key));
        // Both sides of the line above go through the translator, so a key with no text could pass
        // there. Comparing with the bare key catches that.
        EXPECT_NE(text, QString::fromLatin1(key)) << "no built-in text";
    }
    // Reasons are matched with their exact case, so this one has no row and is shown as it came.
    EXPECT_EQ(qrLoginErrorText(QStringLiteral("Invalid Token")), QStringLiteral("Invalid Token"));
    // With no reason at all, whether absent or empty, the general login text is used, so the user
    // does not get a blank message.
    EXPECT_EQ(qrLoginErrorText(std::nullopt), qrTextOf("login_failed"));
    EXPECT_EQ(qrLoginErrorText(QString()), qrTextOf("login_failed"));
}

TEST(QrDeviceDescription, NamesTheModelAndPlatformThatAreThere) {
    // Texts are trimmed, and a blank one counts as missing. The brackets appear only when there is
    // a model to put before them: a blank model with "android" gives plain "android". A number or
    // null is ignored, which can leave the description empty.
    const std::pair<Json, const char*> cases[] = {
        {{{"device_model", " MacBook Pro "}, {"platform", "macos"}}, "MacBook Pro (macos)"},
        {{{"device_model", "iPhone 15"}}, "iPhone 15"},
        {{{"device_model", "  "}, {"platform", "android"}}, "android"},
        {{{"device_model", 7}, {"platform", nullptr}}, ""},
        {Json::object(), ""},
    };
    for (const auto& [device, expected] : cases) {
        SCOPED_TRACE(core::dumpJson(device).toStdString());
        EXPECT_EQ(qrDeviceDescription(device), QString::fromLatin1(expected));
    }
}

TEST(QrTokenFromScannedText, PrefersQrTokenThenTokenThenTheWholeText) {
    // The order of the parameters does not matter, as qr_token wins even when token comes first.
    // Values are percent-decoded, so a%2Bb%20c becomes "a+b c". The last address has an unclosed
    // bracket and cannot be parsed, so the whole text is returned although it contains qr_token.
    const std::pair<const char*, const char*> cases[] = {
        {"https://kestro.example/qr?token=second&qr_token=first", "first"},
        {"kestro://login?token=only", "only"},
        {"https://kestro.example/qr?other=1", "https://kestro.example/qr?other=1"},
        {"https://kestro.example/qr", "https://kestro.example/qr"},
        {"qr-5f1c2a", "qr-5f1c2a"},
        {"https://kestro.example/?qr_token=a%2Bb%20c", "a+b c"},
        {"http://[::1?qr_token=x", "http://[::1?qr_token=x"},
    };
    for (const auto& [text, token] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(qrTokenFromScannedText(QString::fromLatin1(text)), QString::fromLatin1(token));
    }
}

TEST(QrCodeImage, DrawsACodeTheScannerReadsBack) {
    const QString text = QStringLiteral("qr-device-17");
    const auto image = qrCodeImage(text, 200);
    ASSERT_TRUE(image);
    // The requested size is a lower bound, so a larger image is accepted.
    EXPECT_GE(image->width(), 200);
    // Every pixel has to be either fully transparent or opaque black. A smoothed edge would give
    // grey or half-clear pixels, and the two counts would no longer add up to the area.
    int clear = 0;
    int black = 0;
    for (int y = 0; y < image->height(); ++y) {
        for (int x = 0; x < image->width(); ++x) {
            const QColor pixel = image->pixelColor(x, y);
            if (pixel.alpha() == 0) ++clear;
            if (pixel == QColor(Qt::black)) ++black;
        }
    }
    EXPECT_EQ(clear + black, image->width() * image->height());
    EXPECT_GT(clear, 0);
    EXPECT_GT(black, 0);
    // On white, as the card shows it.
    QImage shown(image->size() + QSize(40, 40), QImage::Format_RGB32);
    shown.fill(Qt::white);
    // The painter is a temporary and ends with this statement, so the drawing is complete before
    // the image is decoded.
    QPainter(&shown).drawImage(20, 20, *image);
    EXPECT_EQ(platform::QrScanner::decodeQrCodes(shown), QStringList{text});
    // An empty text yields no image at all, not a blank one.
    EXPECT_FALSE(qrCodeImage(QString(), 200));
}

class QrSignInTest : public AccountServiceTest {
protected:
    testservice::AccountStore& store() { return service_.accounts(); }
    // The other device, signed in to "tester".
    QString otherSession() { return store().issueToken(QStringLiteral("tester"), "other-phone"); }
    // Replaces the token of the sample user with one from the service's store, so that requests
    // made by this device carry a token the service issued.
    void signInHere() {
        model_->setUser(validUser());
        UserAccount user = *model_->user();
        user.token = store().issueToken(QStringLiteral("tester"), QStringLiteral("this-device"));
        model_->setUser(user);
    }
    // Polls and folds whichever callback ran into a status. If none ran, the status stays null,
    // which the tests use as the sign of no news. The callbacks refer to the local result, so the
    // task has to end before it is returned.
    QrStatus poll(const QString& token, bool issuer = false) {
        QrStatus seen;
        QrPollCallbacks callbacks;
        callbacks.onConfirmed = [&seen](bool link, const Json& devices) {
            seen.status = "confirmed";
            seen.linkRequired = link;
            seen.tokens = devices;
        };
        callbacks.onExpired = [&seen] { seen.status = "expired"; };
        callbacks.onDeclined = [&seen] { seen.status = "declined"; };
        callbacks.onScanned = [&seen](const Json& device) {
            seen.status = "scanned";
            seen.device = device;
        };
        EXPECT_TRUE(runTask(pollQrStatus(*model_, token, std::move(callbacks), issuer)));
        return seen;
    }
};

TEST_F(QrSignInTest, ADeviceShowsACodeThatASignedInDeviceConfirms) {
    const auto issued = runTask(createQrToken(*model_, true));
    // Three separate things can be missing: the task's end, its answer, and the token in that
    // answer. They are tested from the outside in because each one is read through the one before.
    ASSERT_TRUE(issued && *issued && (*issued)->token);
    const QString token = *(*issued)->token;
    // No user here: the account option falls back to a device token.
    EXPECT_EQ(bodiesOf(kQrGeneratePath).back()["mode"], "device");
    // The code exists but nobody has used it, so no callback runs.
    EXPECT_EQ(poll(token).status, nullptr);

    // Plays the signed-in phone by calling the store directly, so this device's model takes no
    // part in the confirmation.
    const Json confirmed = store().confirmQrToken(
        Json{{"qr_token", core::toStd(token)}, {"token", core::toStd(otherSession())}});
    ASSERT_EQ(confirmed["status"], "ok") << core::dumpJson(confirmed).toStdString();
    const QrStatus status = poll(token);
    EXPECT_EQ(status.status, "confirmed");
    EXPECT_FALSE(status.linkRequired);
    // A device that wants to be let in sends no role; the role is sent when polling as issuer.
    EXPECT_FALSE(bodiesOf(kQrStatusPath).back().contains("role"));

    std::optional<UserAccount> user;
    AccountCallbacks callbacks;
    callbacks.onSuccess = [&user](const UserAccount& account) { user = account; };
    // Confirming does not sign this device in. It still has to exchange the confirmed token for a
    // user, here without naming a device to remove.
    ASSERT_TRUE(runTask(loginWithQr(*model_, token, std::nullopt, std::move(callbacks))));
    ASSERT_TRUE(user);
    EXPECT_EQ(model_->user()->uid, QStringLiteral("1001"));
}

TEST_F(QrSignInTest, ASignedInDeviceShowsACodeAndDecidesOnTheScanningDevice) {
    signInHere();
    const auto issued = runTask(createQrToken(*model_, true));
    ASSERT_TRUE(issued && *issued && (*issued)->token);
    const QString token = *(*issued)->token;
    // The same call as for a device without a user, but the session token now turns the mode into
    // "account".
    EXPECT_EQ(bodiesOf(kQrGeneratePath).back()["mode"], "account");

    // The other device scanned the code and asks to be let in.
    const Json asked = store().qrLoginRequest(
        Json{
            {"qr_token", core::toStd(token)}, {"device_model", "Pixel 8"}, {"platform", "android"}},
        QStringLiteral("other-phone"));
    ASSERT_EQ(asked["status"], "ok");
    // Polling as issuer keeps the right to see who scanned the code, which a plain poll of the
    // same token loses.
    const QrStatus scanned = poll(token, true);
    EXPECT_EQ(scanned.status, "scanned");
    EXPECT_EQ(qrDeviceDescription(scanned.device), QStringLiteral("Pixel 8 (android)"));
    EXPECT_EQ(bodiesOf(kQrStatusPath).back()["role"], "issuer");
    // This device polling as a plain device: the token is the other device's now.
    EXPECT_EQ(poll(token).status, "declined");

    std::optional<Json> device;
    // The error callback is left empty on purpose of the check below: if the call fails, device
    // stays unset and the assertion stops the test.
    ASSERT_TRUE(runTask(confirmQr(
        *model_, token, [](const service::ApiException&) {},
        [&device](const Json& map) { device = map; }, QStringLiteral("reject"))));
    ASSERT_TRUE(device);
    EXPECT_EQ(bodiesOf(kQrConfirmPath).back()["action"], "reject");
    // The issuer reads its own rejection back as declined, through the same callback that a bound
    // token uses.
    EXPECT_EQ(poll(token, true).status, "declined");
}

TEST_F(QrSignInTest, RefusalsCarryTheirTextsAndABoundTokenReadsAsDeclined) {
    const auto issued = runTask(createQrToken(*model_));
    ASSERT_TRUE(issued && *issued && (*issued)->token);
    const QString token = *(*issued)->token;
    // Ties the token to some other device, so a plain poll from this one is turned away.
    store().bindQrTokenElsewhere(token);
    EXPECT_EQ(poll(token).status, "declined");

    struct Case {
        const char* name;
        std::optional<testservice::HttpAnswer> answer;
        QString expected;
    };
    // The first case has no prepared answer: the token was created by a device without a user, and
    // the service itself refuses a login request for it. The others arrive with HTTP status 200,
    // so the refusal has to be read from the data and not from the transport.
    const Case cases[] = {
        {"a code of the wrong flow", std::nullopt, qrTextOf("qr_wrong_flow")},
        {"a reason without a row",
         testservice::HttpAnswer{200, R"({"data": {"status": "fail", "reason": "slow down"}})"},
         QStringLiteral("slow down")},
        {"expired",
         testservice::HttpAnswer{200,
                                 R"({"data": {"status": "fail", "reason": "expired qr token"}})"},
         qrTextOf("qr_expired")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.answer) service_.queue(QStringLiteral("/api/v3/user/qr/login-request"), *c.answer);
        std::optional<QString> error;
        bool succeeded = false;
        ASSERT_TRUE(runTask(requestQrLogin(
            *model_, token, [&error](const service::ApiException& e) { error = e.message(); },
            [&succeeded] { succeeded = true; })));
        EXPECT_FALSE(succeeded);
        // The error is optional, so the comparison also fails when the callback did not run.
        EXPECT_EQ(error, c.expected);
    }
    // A failed poll reports nothing and leaves the model alone.
    service_.queue(kQrStatusPath, testservice::HttpAnswer{500, R"({"message": "x"})"});
    // The poll task still has to finish despite the server error; the helper checks that, and the
    // null status shows that no callback was called.
    EXPECT_EQ(poll(token).status, nullptr);
    EXPECT_FALSE(model_->user());
}

}  // namespace
}  // namespace kestro::account
