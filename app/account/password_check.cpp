/*
 * Checks a typed password for the signed-in account and makes repeated failures wait longer and
 * longer. The password in secure storage decides when it was stored for this same account;
 * otherwise a call through the API client does. Both routes fill one optional failure, and its
 * absence means success. The attempt count and the end of the wait live in the user model, so they
 * carry over from one check to the next until a success clears them.
 */
#include "app/account/input_validators.h"
#include "app/account/sign_in_calls.h"
#include "app/account/user_model.h"
#include "app/core/base/app_log.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/translator.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"

#include <QPointer>

#include <algorithm>

namespace kestro::account {

namespace {

const core::Logger passwordCheckLog("PasswordCheck");
const QString kPasswordCheckEntry = QStringLiteral("password");
const QString kPasswordAccountEntry = QStringLiteral("username");
constexpr int kPasswordChecksBeforeLockout = 3;
constexpr qint64 kPasswordFirstLockoutSeconds = 5;
constexpr qint64 kPasswordLongestLockoutSeconds = 60;
// Limits the shift, not the wait: 5 << 10 is 5120, already far above the longest wait. Without it
// a high failure count would shift past the width of the integer.
constexpr int kPasswordLockoutMaxDoublings = 10;

QString passwordInvalidText() {
    return core::Translator::instance().translate(QStringLiteral("password_invalid"));
}

QString passwordWaitText(qint64 seconds) {
    core::TranslateOptions options;
    options.values = core::Json{{"seconds", seconds}};
    return core::Translator::instance().translate(QStringLiteral("password_verify_wait_msg"),
                                                  options);
}

// True when `saved`, the account name stored with the password, names the signed-in account:
// its user name or e-mail address, or its phone number however it was typed.
bool namesAccount(const QString& saved, const std::optional<UserAccount>& user) {
    const QString typed = saved.trimmed();
    if (!user || typed.isEmpty()) return false;
    // Absent fields are skipped, and the comparison is exact apart from surrounding spaces, so a
    // difference in letter case is no match.
    for (const auto* field : {&user->name, &user->email, &user->phone}) {
        if (*field && (*field)->trimmed() == typed) return true;
    }
    if (!user->phone || !isValidPhone(typed)) return false;
    const QString digits = cleanPhoneNumber(typed);
    // Text that cleans to nothing must not match, or two numbers without usable digits would count
    // as equal.
    return !digits.isEmpty() && cleanPhoneNumber(*user->phone) == digits;
}

service::ApiException passwordCheckFailure(const QString& message) {
    return service::ApiException(std::nullopt, message, std::nullopt);
}

}  // namespace

// The wait after the given number of failures in a row: none for 1 or 2, then 5, 10, 20 and 40
// seconds for 3 to 6. The seventh would give 80 and is held at 60, as are all later ones.
qint64 passwordLockoutSeconds(int failures) {
    if (failures < kPasswordChecksBeforeLockout) return 0;
    const int doublings =
        std::clamp(failures - kPasswordChecksBeforeLockout, 0, kPasswordLockoutMaxDoublings);
    return std::min(kPasswordFirstLockoutSeconds << doublings, kPasswordLongestLockoutSeconds);
}

// Ends in `onSuccess` or in handleUserApiError, or in neither when the model is destroyed while a
// read or call is pending. The parameters are taken by value because the coroutine still uses them
// after it was suspended.
QCoro::Task<> UserModel::verifyAccountPassword(
    std::function<void(const service::ApiException&)> onError, QString password,
    std::function<void()> onSuccess) {
    // The model can be destroyed during any co_await below, so `self` is tested after each one
    // before a member is touched.
    QPointer<UserModel> self(this);
    const auto now = [self] {
        return self && self->passwordCheckClock ? self->passwordCheckClock()
                                                : QDateTime::currentDateTimeUtc();
    };
    UserErrorOptions handling;
    handling.onError = onError;
    handling.notify = false;

    if (passwordLockoutUntil) {
        // Whole seconds left, truncated toward zero, and one for the part-second.
        const qint64 left = now().msecsTo(*passwordLockoutUntil) / 1000 + 1;
        // With 4200 ms left this shows 5 seconds. At 999 ms past the end the value is still 1, and
        // at 1000 ms past it is 0 and the check goes on. A refused call returns before the count
        // changes, so trying again during a wait does not lengthen it.
        if (left > 0) {
            handleUserApiError(*this, passwordCheckFailure(passwordWaitText(left)), handling);
            co_return;
        }
    }

    std::optional<service::ApiException> failure;
    auto readingAccount = core::secureStoreRead(kPasswordAccountEntry);
    const std::optional<QString> savedAccount = co_await readingAccount;
    if (!self) co_return;
    std::optional<QString> saved;
    // The saved password counts only when it was saved for the account signed in now; another
    // account's password is no answer for this one.
    if (namesAccount(savedAccount.value_or(QString()), self->user())) {
        auto reading = core::secureStoreRead(kPasswordCheckEntry);
        saved = co_await reading;
        if (!self) co_return;
    }
    // A stored password settles the matter without a network call. An empty one counts as not
    // stored and leaves the answer to the server.
    if (saved && !saved->isEmpty()) {
        if (password != *saved) failure = passwordCheckFailure(passwordInvalidText());
    } else if (auto client = core::services().share<service::ApiClient>()) {
        const QString name = accountIdentifier().value_or(QString());
        try {
            auto checking = checkDeviceLimit(*client, password, name);
            const core::Json devices = co_await checking;
            Q_UNUSED(devices);  // an account at its device limit still has this password
        } catch (const service::ApiException& error) {
            // Kept whole, so that its error map and reason reach the handler; the catch below has
            // only a text to pass on.
            failure = error;
        } catch (const std::exception& error) {
            failure = passwordCheckFailure(QString::fromUtf8(error.what()));
        }
        if (!self) co_return;
    } else {
        passwordCheckLog.warning(QStringLiteral("no API client for the password check"));
        // The empty message is replaced by the invalid-password text further down, once the
        // failures are enough for a wait.
        failure = passwordCheckFailure(QString());
    }

    if (!failure) {
        passwordCheckAttempts = 0;
        passwordLockoutUntil.reset();
        if (onSuccess) onSuccess();
        co_return;
    }
    // Each failure counts, whether it came from the comparison, the server call or the lack of a
    // client. The count is not reset when a wait runs out, so the next failure after a 5 second
    // wait brings one of 10.
    passwordCheckAttempts += 1;
    if (passwordCheckAttempts >= kPasswordChecksBeforeLockout) {
        const qint64 seconds = passwordLockoutSeconds(passwordCheckAttempts);
        passwordLockoutUntil = now().addSecs(seconds);
        const QString shown =
            failure->message().isEmpty() ? passwordInvalidText() : failure->message();
        // The exception is rebuilt to add the wait on a second line; its error map and reason are
        // carried over unchanged.
        failure = service::ApiException(failure->errorMap(),
                                        shown + QLatin1Char('\n') + passwordWaitText(seconds),
                                        failure->reason());
    }
    handleUserApiError(*this, *failure, handling);
}

}  // namespace kestro::account
