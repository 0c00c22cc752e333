#pragma once

#include "app/account/agent_info.h"
#include "app/account/user_account.h"
#include "app/account/withdrawal_option.h"
#include "app/core/base/async.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace kestro::service {
class ApiClient;
class ApiException;
}  // namespace kestro::service

namespace kestro::account {

// The change-notifying account state: the current record and what is derived from it.
// The constructor starts restoring the stored user; whenRestored() completes once it ran.
class UserModel : public QObject {
    Q_OBJECT
public:
    explicit UserModel(QObject* parent = nullptr);
    ~UserModel() override;

    [[nodiscard]] const std::optional<UserAccount>& user() const { return user_; }
    QCoro::Task<> whenRestored() { return restored_.wait(); }
    [[nodiscard]] bool isRestored() const { return restored_.hasFired(); }

    // Reads the encrypted entry "user" again and makes it the current user. A record without
    // sign-in data only leaves its roles behind. Never throws.
    QCoro::Task<std::optional<UserAccount>> restoreStoredUser();
    // The only way to change the current record; neither notifies nor saves.
    void setUser(std::optional<UserAccount> account);
    // Counts the records setUser made current, so that an answer asked for before the last
    // one can tell it is older than what is held.
    [[nodiscard]] quint64 recordVersion() const { return recordVersion_; }
    // Attaches the entitlement in force to the current record (the plans list found it);
    // false when there is no record. Neither notifies nor saves.
    bool setLinkedPlan(LinkedPlan plan);
    // The daily check-in counters of the current record; false when there is no record.
    bool setCheckInCounters(int checkedIn, int limit);
    // Writes the record to the encrypted entry "user"; false when it was not written.
    QCoro::Task<bool> saveUser(const UserAccount& account);

    [[nodiscard]] bool isLoggedInAndValid() const;
    // "anonymous", "guest", "new", "free", "free_purchased" or the plan type.
    [[nodiscard]] QString userSegment() const;
    [[nodiscard]] std::chrono::milliseconds remainingPlanTime() const;
    [[nodiscard]] bool userHasRole(const QString& role) const;
    // "admin" in the current record's roles or in the roles kept from a record without data.
    [[nodiscard]] bool isAdminUser() const;
    [[nodiscard]] std::optional<QString> accountIdentifier() const;
    [[nodiscard]] const QSet<QString>& storedRoles() const { return storedRoles_; }

    // Preferences "isNewUser" and "userNeverPurchased", read on first use.
    [[nodiscard]] bool isNewUser() const;
    [[nodiscard]] bool userNeverPurchased() const;
    // Written (or removed when false) only when the segment changes with the flag.
    void setIsNewUser(bool flag);
    void setUserNeverPurchased(bool flag);

    void onUserSegmentChanged(const QString& segment);
    void clearUserCaches();

    // Per-user lists, emptied together when the user changes. A history entry is the server's
    // map, completed for display.
    [[nodiscard]] const std::vector<core::Json>& pointsHistory() const { return pointsHistory_; }
    [[nodiscard]] const std::vector<WithdrawalOption>& withdrawalOptions() const {
        return withdrawalOptions_;
    }
    [[nodiscard]] const std::optional<AgentInfo>& agentInfo() const { return agentInfo_; }
    void setPointsHistory(std::vector<core::Json> entries) { pointsHistory_ = std::move(entries); }
    void setWithdrawalOptions(std::vector<WithdrawalOption> options) {
        withdrawalOptions_ = std::move(options);
    }
    // The reseller record; takes the account's e-mail when its own is empty, and publishes
    // its status as the analytics default "agent_status".
    void setAgentInfo(std::optional<AgentInfo> info);
    [[nodiscard]] const core::Json& inbox() const { return inbox_; }
    [[nodiscard]] const core::Json& readMessageMap() const { return readMessageMap_; }
    [[nodiscard]] int unreadCount() const { return unreadCount_; }
    void setReadMessageMap(core::Json map) { readMessageMap_ = std::move(map); }
    // Stores the messages of the current language, newest "date" first and undated ones
    // last; recounts unread and notifies.
    void setInboxMessages(core::Json messages);
    // Messages of the current language whose "id" is not in the read map; kept as the count.
    int countUnreadMessages();
    // The read-state entry of the current user (id -> map); empty without a real uid.
    [[nodiscard]] core::Json loadReadMessageMap() const;

    // Guards the forced sign-out against a second one.
    bool forcedLogoutRunning = false;
    // Set while the account's deletion is out: a token the server refuses meanwhile was
    // refused because of it, and the deletion signs out without the signed-out prompt.
    bool deletionRunning = false;
    // The account password check's failures in a row and lock-out end.
    int passwordCheckAttempts = 0;
    std::optional<QDateTime> passwordLockoutUntil;
    // The wall clock of the password check; none: the system's. Tests set their own.
    std::function<QDateTime()> passwordCheckClock;

    // Checks the signed-in user's password against the one saved at sign-in when it was saved
    // for this account, else with the server. From the third failure in a row further checks are
    // refused for a while (5 s, doubling, at most 60 s). Failures go to handleUserApiError with
    // `onError`, without notifying. Never throws.
    QCoro::Task<> verifyAccountPassword(std::function<void(const service::ApiException&)> onError,
                                        QString password, std::function<void()> onSuccess);

    // Fetches a guest account for this device, installs and stores it, runs `onSuccess` with
    // it and notifies. Any failure goes to handleUserApiError with `onError`, without
    // notifying; the record stays as it was. Never throws.
    QCoro::Task<> requestGuestAccount(std::function<void(const service::ApiException&)> onError,
                                      std::function<void(const UserAccount&)> onSuccess);

    // The current record's number of signed-in devices, after one was removed from a list.
    void setDeviceCount(std::optional<int> count) {
        if (user_) user_->deviceCount = count;
    }

    void notifyListeners() { emit changed(); }

signals:
    void changed();

private:
    QCoro::Task<> restoreAtStart();
    void setFlag(std::optional<bool>& flag, bool value, const QString& key);

    std::optional<UserAccount> user_;
    quint64 recordVersion_ = 0;
    QSet<QString> storedRoles_;
    mutable std::optional<bool> isNewUser_;
    mutable std::optional<bool> userNeverPurchased_;
    std::vector<core::Json> pointsHistory_;
    std::vector<WithdrawalOption> withdrawalOptions_;
    std::optional<AgentInfo> agentInfo_;
    core::Json inbox_ = core::Json::object();  // language code -> list of message maps
    core::Json readMessageMap_ = core::Json::object();
    int unreadCount_ = 0;
    core::OneShotSignal restored_;
};

// The record the last setUser of this execution context made current; null when none (or
// when its model is gone).
[[nodiscard]] const UserAccount* currentUser();

// Whether a server entry's "include" or "exclude" word names this installation or user.
// Without `model` the view's user model is looked up once per matcher.
class AudienceMatcher {
public:
    explicit AudienceMatcher(UserModel* model = nullptr) : model_(model) {}
    [[nodiscard]] bool matches(const core::Json& word);

private:
    UserModel* model_;
    bool lookedUp_ = false;
};
[[nodiscard]] bool matchesAudience(const core::Json& word, UserModel* model = nullptr);

// How long the check failure that makes `failures` in a row locks the password check, in
// seconds (0 below three).
[[nodiscard]] qint64 passwordLockoutSeconds(int failures);

struct UserStatusOptions {
    std::optional<std::chrono::milliseconds> timeLimit;
    bool showErrors = true;  // false: the failure's own message is not shown
    bool withDevices = false;
    std::function<void(const UserAccount&)> onSuccess;
    std::function<void(const service::ApiException&)> onError;
    // None: always fetched; else only when not running and older than this.
    std::optional<std::chrono::milliseconds> maxAge;
    bool used = false;
    std::optional<QString> node;   // "name|type" of the selected node
    std::optional<QString> token;  // none: the current record's
    bool markNew = false;          // the account was just registered here
    std::function<void()> onFinally;
};
// Fetches the user status, installs and stores the new record. Never throws; failures go to
// handleUserApiError.
QCoro::Task<> refreshUserStatus(UserModel& model, UserStatusOptions options = {});

struct UserStatusRequest {
    bool devices = false;
    bool used = false;
    std::optional<QString> node;
    std::optional<std::chrono::milliseconds> timeout;
};
// The status request; throws ApiException on a failure or refused sign-in.
QCoro::Task<UserAccount> fetchUserStatus(service::ApiClient& client, QString token,
                                         UserStatusRequest request = {});

struct UserErrorOptions {
    std::function<void(const service::ApiException&)> onError;
    std::function<void()> onFinally;  // runs first
    bool notify = true;
    // false: onError gets the generic message, with the failure's own text as its reason.
    bool useErrorMessage = true;
};
// "invalid token" and "invalid user" sign the user out when the view can; anything else
// reaches onError, then the listeners.
void handleUserApiError(UserModel& model, const service::ApiException& error,
                        UserErrorOptions options = {});
// handleUserApiError for a call that outlived its model: with the model gone the failure
// goes straight to onError.
void reportUserApiFailure(const QPointer<UserModel>& model, const service::ApiException& error,
                          UserErrorOptions options = {});

struct LogoutOptions {
    // The server ended this sign-in already: no token deletion is sent.
    bool keepServerToken = false;
    std::function<void()> onDone;
};
// Signs the user out: the record goes, the stored entry too (an administrator keeps only the
// roles), the tunnel is switched off and the server told to end this device's sign-in. Each
// step runs even when an earlier one failed. Nothing happens until an API host was chosen.
// Never throws; listeners are always notified.
QCoro::Task<> logout(UserModel& model, LogoutOptions options = {});

// Installs the record that a plan request returns for the current token, as a status
// refresh does (without the in-flight mark). Never throws; failures go to handleUserApiError.
using UserUpdateRequest = std::function<QCoro::Task<UserAccount>(QString token)>;
QCoro::Task<> applyUserUpdate(UserModel& model, UserUpdateRequest request,
                              std::function<void(const UserAccount&)> onDone = {},
                              std::function<void(const service::ApiException&)> onError = {});

}  // namespace kestro::account
