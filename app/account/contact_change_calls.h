#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestro::service {
class ApiClient;
}

namespace kestro::account {

// A new e-mail address or phone number for the signed-in account.
struct ContactChange {
    QString type;  // "email" or "phone"
    std::optional<QString> contact;
    std::optional<QString> confirmation;  // the new contact typed again (e-mail only)
    QString currentContact;
    QString password;
    QString code;  // the verification code (confirmation step)
    QString token;
};

// The failure text of a code request or confirmation that the local checks refuse, in their
// order; none when it may be sent.
[[nodiscard]] std::optional<QString> contactCodeCheckFailure(const ContactChange& change);
[[nodiscard]] std::optional<QString> contactConfirmCheckFailure(const ContactChange& change);
[[nodiscard]] std::optional<QString> passwordChangeCheckFailure(const QString& newPassword);

// The text of a refused code request (`withTimeouts`) or confirmation; the reason itself
// when it has no mapping, empty without a reason.
[[nodiscard]] QString contactReasonText(const QString& reason, const QString& type,
                                        bool withTimeouts);
[[nodiscard]] QString passwordChangeReasonText(const QString& reason);

// Sends a verification code to the new contact. Throws ApiException: the local check's text
// before any request, the error map's, or the reason's text.
QCoro::Task<> sendContactChangeCode(service::ApiClient& client, ContactChange change);
// Confirms the new contact with its code. Throws like `sendContactChangeCode`.
QCoro::Task<> confirmContactChange(service::ApiClient& client, ContactChange change);
// Sets a new password for the account of `token`. Throws like `sendContactChangeCode`.
QCoro::Task<> changePassword(service::ApiClient& client, QString newPassword, QString token);
// The user names that belong to this device. Throws ApiException.
QCoro::Task<QStringList> fetchRecoveredUsernames(service::ApiClient& client);

}  // namespace kestro::account
