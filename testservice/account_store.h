#pragma once

#include "app/core/base/json.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace kestro::testservice {

inline const QString kQrBoundElsewhere = QStringLiteral("elsewhere");

// One signed-in device of a test account: the sign-in token and what the device told.
struct TestDevice {
    int tokenId = 0;
    QString token;
    QString device;  // the installation's device id
    QString name;
    QString model;
    QString platform = QStringLiteral("macos");
    QString osVersion;
    QString lastUsed = QStringLiteral("2026-01-01 00:00:00");
};

struct TestAccount {
    QString uid;
    QString username;
    QString email;
    QString phone;  // as the servers keep it: "86" and the national digits
    QString password;
    int deviceLimit = 3;
    QString type = QStringLiteral("vip");
    QString endTime = QStringLiteral("2099-01-01 00:00:00");
    // The traffic left, in bytes ("allflow"); unlimited sends "flow_infinite" instead.
    qint64 trafficLeft = 1073741824;
    bool unlimitedTraffic = false;
    QStringList roles;
    QList<TestDevice> devices;
};

// What one account endpoint does instead of its work while the fault is set: wait, answer
// with an HTTP status, or answer {"status": "fail", "reason": ...}.
struct AccountFault {
    QString reason;
    int httpStatus = 0;
    std::chrono::milliseconds delay{0};
};

// The account endpoints whose faults can be set.
namespace account_endpoint {
inline const QString kSignIn = QStringLiteral("signin");
inline const QString kDeviceLimit = QStringLiteral("catuser");
inline const QString kStatus = QStringLiteral("status");
inline const QString kTokenDelete = QStringLiteral("token_delete");
inline const QString kSendCode = QStringLiteral("send_code");
inline const QString kSuggestion = QStringLiteral("username_suggestion");
inline const QString kSignUp = QStringLiteral("signup");
inline const QString kChange = QStringLiteral("change");
inline const QString kContactSend = QStringLiteral("contact_send");
inline const QString kContactConfirm = QStringLiteral("contact_confirm");
inline const QString kPasswordReset = QStringLiteral("password_reset");
inline const QString kContactGet = QStringLiteral("contact_get");
inline const QString kUserDelete = QStringLiteral("user_delete");
inline const QString kQrGenerate = QStringLiteral("qr_generate");
inline const QString kQrStatus = QStringLiteral("qr_status");
inline const QString kQrLoginRequest = QStringLiteral("qr_login_request");
inline const QString kQrConfirm = QStringLiteral("qr_confirm");
}  // namespace account_endpoint

// One token deletion the service carried out.
struct TokenDeletion {
    QString callerToken;
    QString tid;
};

// The accounts of the test service, found by user name, e-mail or phone, with their devices
// and device limits, and the tokens the sign-ins issued. Answers are server "data" maps.
class AccountStore {
public:
    // Two accounts: "tester" (uid 1001, limit 3, no device) and "crowded" (uid 1002, limit 2,
    // both places taken by other devices); passwords `kSamplePassword`.
    AccountStore();

    static inline const QString kSamplePassword = QStringLiteral("test-pass-1");

    void addAccount(TestAccount account);
    void clear();
    [[nodiscard]] TestAccount* find(const QString& name);
    [[nodiscard]] TestAccount* byUid(const QString& uid);
    // The account and device that hold `token`; null when no sign-in holds it.
    [[nodiscard]] TestAccount* holderOf(const QString& token, TestDevice** device = nullptr);
    // Signs `device` in to the account of `name` and returns the new token (empty: no account).
    QString issueToken(const QString& name, const QString& device);
    // A QR token that sign-ins may use for the account of `name`; unconfirmed ones are refused.
    void addQrToken(const QString& qrToken, const QString& name, bool confirmed = true);
    // The QR sign-in's tokens: "pending" once issued, "scanned" when a device asked to be let
    // in (it is bound to that device), "confirmed", "expired" or "declined". A test that plays
    // the other device calls the endpoints' methods itself, or sets a status.
    void setQrStatus(const QString& qrToken, const QString& status);
    // Binds `qrToken` to a device other than every caller's: status requests are refused.
    void bindQrTokenElsewhere(const QString& qrToken);
    [[nodiscard]] std::optional<QString> qrStatusOf(const QString& qrToken) const;
    // The token issued last; empty before any.
    [[nodiscard]] QString lastQrToken() const { return lastQrToken_; }

    void setFault(const QString& endpoint, AccountFault fault) { faults_.insert(endpoint, fault); }
    void clearFaults() { faults_.clear(); }
    [[nodiscard]] std::optional<AccountFault> fault(const QString& endpoint) const;

    [[nodiscard]] const QList<TokenDeletion>& deletions() const { return deletions_; }

    // The last code sent to the account `name` (as the request named it) for `purpose`
    // ("register" or "pass_set"); empty when none was sent.
    [[nodiscard]] QString lastCode(const QString& purpose, const QString& name) const;
    // How long after a code another one for the same contact is refused with "over limit"
    // (user names, whose code is an image, are never refused). Default 60 s.
    void setCodeWindow(std::chrono::milliseconds window) { codeWindow_ = window; }
    // The names "/api/v3/username/suggestion" proposes.
    void setUsernameSuggestions(QStringList names) { suggestions_ = std::move(names); }

    // The endpoints' answers ("data" maps), from the request parameters and the caller's
    // device id (the common parameter "device").
    [[nodiscard]] core::Json signIn(const core::Json& params, const QString& deviceId);
    [[nodiscard]] core::Json checkDeviceLimit(const core::Json& params, const QString& deviceId);
    [[nodiscard]] core::Json userStatus(const core::Json& params);
    [[nodiscard]] core::Json deleteToken(const core::Json& params);
    // The QR endpoints: "/api/v3/user/qr/generate", "/status", "/login-request", "/confirm".
    [[nodiscard]] core::Json generateQrToken(const core::Json& params, const QString& deviceId);
    [[nodiscard]] core::Json qrStatus(const core::Json& params, const QString& deviceId);
    [[nodiscard]] core::Json qrLoginRequest(const core::Json& params, const QString& deviceId);
    [[nodiscard]] core::Json confirmQrToken(const core::Json& params);
    // A verification code for "register" or "pass_set": e-mail and phone accounts get it
    // sent ("contact", with "contact_type" only for e-mail), user names as an image.
    [[nodiscard]] core::Json sendCode(const QString& purpose, const core::Json& params);
    [[nodiscard]] core::Json usernameSuggestions() const;
    // A new account from a registration with the last "register" code of its name.
    [[nodiscard]] core::Json signUp(const core::Json& params);
    // A new password with the last "pass_set" code of the account.
    [[nodiscard]] core::Json changePassword(const core::Json& params);
    // A code for a new contact of the account that holds "token" (its password checked);
    // readable with lastCode("contact", contact).
    [[nodiscard]] core::Json sendContactCode(const core::Json& params);
    // The new contact with its code becomes the account's e-mail or phone.
    [[nodiscard]] core::Json confirmContact(const core::Json& params);
    // "new_password" for the account of "token"; "already exists" when it is the old one.
    [[nodiscard]] core::Json resetPassword(const core::Json& params);
    // The user names of the accounts `deviceId` is signed in to.
    [[nodiscard]] core::Json usernamesOfDevice(const QString& deviceId) const;
    // Removes the account of "token" with its sign-ins.
    [[nodiscard]] core::Json deleteAccount(const core::Json& params);
    // The uids of the accounts removed so far.
    [[nodiscard]] const QStringList& deletedAccounts() const { return deletedAccounts_; }

private:
    struct QrToken {
        QString uid;  // the account it signs in to; empty: none yet
        QString status = QStringLiteral("pending");
        QString mode;          // "device", "account"; empty: made by a test
        QString issuerDevice;  // the device that showed it
        core::Json issuerInfo = core::Json::object();
        QString boundDevice;  // the device that asked to be let in
        core::Json scannerInfo = core::Json::object();
    };
    [[nodiscard]] QString qrSignInDevice(const QrToken& token) const;
    [[nodiscard]] core::Json qrStatusAnswer(const QrToken& token);
    TestDevice& signInDevice(TestAccount& account, const QString& deviceId,
                             const core::Json& params);
    [[nodiscard]] core::Json accountData(const TestAccount& account, const TestDevice* device,
                                         bool withTokens, bool withTokenText) const;

    QList<TestAccount> accounts_;
    QHash<QString, QrToken> qrTokens_;
    QHash<QString, AccountFault> faults_;
    QList<TokenDeletion> deletions_;
    QStringList deletedAccounts_;
    QString lastQrToken_;
    int nextQrToken_ = 0;
    int nextTokenId_ = 100;
    struct SentCode {
        QString code;
        std::chrono::steady_clock::time_point at;
    };
    QHash<QString, SentCode> codes_;  // "purpose|name" -> the last code
    std::chrono::milliseconds codeWindow_ = std::chrono::seconds(60);
    QStringList suggestions_{QStringLiteral("swift_falcon42"), QStringLiteral("quiet_river7")};
    int nextCode_ = 314159;
    int nextUid_ = 2000;
};

// The answer of an account a sign-in refused: {"status": "fail", "reason": reason}.
[[nodiscard]] core::Json refusal(const QString& reason);

}  // namespace kestro::testservice
