#pragma once

#include "app/account/account_callbacks.h"
#include "app/account/account_route_args.h"
#include "app/account/user_account.h"

#include <QCoroTask>
#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVariantAnimation;

namespace kestro::connection {
class NodeController;
}
namespace kestro::core {
class Ticker;
class TickingClock;
}  // namespace kestro::core
namespace kestro::membership {
class AccessModel;
class ProgressButton;
}  // namespace kestro::membership
namespace kestro::ui_kit {
class CircularSpinner;
}

namespace kestro::account {

class EmailField;
class PasswordField;
class PhoneNumberField;
class UserModel;
class UsernameField;

struct VerifyCodePageModels {
    UserModel* user = nullptr;
    membership::AccessModel* access = nullptr;
    connection::NodeController* nodes = nullptr;
    // The countdowns' clock; none: the event loop's.
    std::shared_ptr<core::TickingClock> clock;
};

// The page of route "register": the second step of a registration or password reset. It
// shows the account, asks for a password, the verification code and (registering) an
// optional referral code and the newsletter choice, and submits; on success the user is
// signed in and the flow returns to where it began.
class VerifyCodePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCodeCountdownSeconds = 60;
    static constexpr int kImageCountdownSeconds = 2;
    static constexpr int kImageSide = 100;

    VerifyCodePage(VerifyCodePageModels models, const QVariantMap& arguments,
                   QWidget* parent = nullptr);
    ~VerifyCodePage() override;

    [[nodiscard]] const AccountRouteArgs& routeArgs() const { return args_; }
    [[nodiscard]] const QString& method() const { return method_; }
    [[nodiscard]] bool isPhone() const { return isPhone_; }
    [[nodiscard]] bool busy() const { return busy_; }
    [[nodiscard]] bool captchaLoading() const { return captchaLoading_; }
    [[nodiscard]] int codeCountdown() const { return codeCountdown_; }
    [[nodiscard]] bool newsletterOptIn() const { return newsletterOptIn_; }
    [[nodiscard]] const std::optional<QString>& signupChannel() const { return signupChannel_; }
    [[nodiscard]] QLineEdit* codeInput() const { return codeEdit_; }
    [[nodiscard]] QLineEdit* referralInput() const { return referralEdit_; }
    [[nodiscard]] PasswordField* passwordInput() const { return passwordField_; }
    [[nodiscard]] EmailField* emailInput() const { return emailField_; }
    [[nodiscard]] UsernameField* usernameInput() const { return usernameField_; }
    [[nodiscard]] PhoneNumberField* phoneInput() const { return phoneField_; }
    [[nodiscard]] QPushButton* resendButton() const { return resendButton_; }
    [[nodiscard]] QLabel* imageBox() const { return imageBox_; }
    [[nodiscard]] QToolButton* reloadButton() const { return reloadButton_; }
    // Whether the image box shows the built-in placeholder.
    [[nodiscard]] bool showsPlaceholderImage() const { return placeholderShown_; }

    // The account the page sends for its method.
    [[nodiscard]] QString currentAccountInput() const;
    void startCodeCountdown();
    void refreshVerifyCodeMethods();
    // The resend button (or the reload button of a user-name image).
    QCoro::Task<> resendVerificationCode();
    // The submit button.
    void submitVerificationCode();
    QCoro::Task<> submitRegistration();
    QCoro::Task<> submitPasswordReset();
    // After a registration or reset: the configuration and plans, the saved credentials.
    QCoro::Task<> finishAccountSetup(UserAccount user);

private:
    QWidget* buildBody();
    void render();
    void renderImage();
    void stopCountdown();
    void setBusy(bool busy);
    void onCodeResent(const core::Json& data);
    // What a submit's account call ended with: the signed-in user, or the failure's text;
    // neither when the user-status guard dropped it.
    struct SubmitOutcome {
        std::optional<UserAccount> signedIn;
        std::optional<QString> failure;
    };
    enum class SubmitKind { Registration, PasswordReset };
    static AccountCallbacks callbacksFilling(std::shared_ptr<SubmitOutcome> outcome);
    QCoro::Task<> finishSubmit(QCoro::Task<> running, std::shared_ptr<SubmitOutcome> outcome,
                               SubmitKind kind);
    QCoro::Task<> onRegistered(UserAccount user);
    QCoro::Task<> onPasswordReset(UserAccount user);
    void returnToStart();
    void showSubmitFailure(const QString& title, const QString& message);
    void readLaunchChannel(const QMap<QString, QString>& parameters);

    VerifyCodePageModels models_;
    AccountRouteArgs args_;
    QString method_;
    bool isPhone_ = false;
    bool newsletterOptIn_ = true;
    bool passwordVisible_ = false;
    bool busy_ = false;
    bool captchaLoading_ = true;
    bool placeholderShown_ = false;
    int codeCountdown_ = 0;
    int generation_ = 0;
    std::optional<QString> signupChannel_;
    PhoneEntry phone_;
    std::unique_ptr<core::Ticker> countdown_;

    QVariantAnimation* submitAnimation_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    PhoneNumberField* phoneField_ = nullptr;
    EmailField* emailField_ = nullptr;
    UsernameField* usernameField_ = nullptr;
    PasswordField* passwordField_ = nullptr;
    QWidget* imageRow_ = nullptr;
    QLabel* imageBox_ = nullptr;
    ui_kit::CircularSpinner* imageSpinner_ = nullptr;
    QToolButton* reloadButton_ = nullptr;
    QLineEdit* codeEdit_ = nullptr;
    QWidget* resendBox_ = nullptr;
    QPushButton* resendButton_ = nullptr;
    QWidget* referralBox_ = nullptr;
    QLineEdit* referralEdit_ = nullptr;
    QCheckBox* newsletterBox_ = nullptr;
    membership::ProgressButton* submitButton_ = nullptr;
};

}  // namespace kestro::account
