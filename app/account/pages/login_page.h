#pragma once

#include "app/account/user_account.h"
#include "app/core/base/hook.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVariantAnimation;

namespace kestro::connection {
class NodeController;
}
namespace kestro::membership {
class AccessModel;
class ProgressButton;
}  // namespace kestro::membership
namespace kestro::service {
class ApiException;
}
namespace kestro::ui_kit {
class LoadingGuard;
}

namespace kestro::account {

class EmailField;
class LoginPage;
class PasswordField;
class UserModel;

// What the QR tab of the login page keeps; its screens own the logic.
struct LoginQrState {
    bool scanMode = false;
    bool waiting = false;
    QString token;
    int generation = 0;
    QPointer<QTimer> pollTimer;
    std::optional<QString> scanMessage;
    bool generating = false;
    bool expired = false;
    bool pollInFlight = false;
};

// The QR sign-in of the login page's second tab, set by the screens of that sign-in.
struct LoginQrHooks {
    // The tab's content; unset: the tab is empty.
    std::function<QWidget*(LoginPage& page)> buildQrTab =
        core::unsetHook("LoginQrHooks.buildQrTab", [](LoginPage&) -> QWidget* { return new QWidget; });
    // Fetches a QR code for another device to confirm and shows it.
    std::function<void(LoginPage& page)> startQrDisplay =
        core::unsetHook("LoginQrHooks.startQrDisplay", [](LoginPage&) {});
    // The QR state changed from outside the tab (it left its waiting state).
    std::function<void(LoginPage& page)> qrStateChanged =
        core::unsetHook("LoginQrHooks.qrStateChanged", [](LoginPage&) {});

    // Every hook by name, for the wiring check.
    template <typename Visit>
    static constexpr void forEachHook(Visit&& visit) {
        visit("buildQrTab", &LoginQrHooks::buildQrTab);
        visit("startQrDisplay", &LoginQrHooks::startQrDisplay);
        visit("qrStateChanged", &LoginQrHooks::qrStateChanged);
    }
};
static_assert(core::listsEveryHook<LoginQrHooks>());
[[nodiscard]] LoginQrHooks& loginQrHooks();

// The models the login page works with.
struct LoginPageModels {
    UserModel* user = nullptr;
    membership::AccessModel* access = nullptr;
    connection::NodeController* nodes = nullptr;
};

// The page of route "login": sign-in by account name and password, or (second tab) by a
// QR code that a signed-in device confirms; links to account-name and password recovery
// and to registration. Arguments: "name", "password" (to pre-fill) and "prev" (where a
// successful sign-in returns to).
class LoginPage : public QWidget {
    Q_OBJECT
public:
    // How long the sign-in button's animation runs each way.
    static constexpr int kBusyAnimationMs = 3000;

    LoginPage(LoginPageModels models, const QVariantMap& arguments, QWidget* parent = nullptr);
    ~LoginPage() override;

    [[nodiscard]] bool busy() const { return busy_; }
    [[nodiscard]] bool passwordVisible() const { return passwordVisible_; }
    [[nodiscard]] bool prefilledPassword() const { return prefilledPassword_; }
    [[nodiscard]] const QString& savedPassword() const { return savedPassword_; }
    [[nodiscard]] bool qrTabSelected() const { return qrTabSelected_; }
    [[nodiscard]] bool qrSignInOffered() const { return qrOffered_; }
    [[nodiscard]] const QString& prev() const { return prev_; }
    [[nodiscard]] LoginQrState& qrState() { return qr_; }
    [[nodiscard]] UserModel* userModel() const { return models_.user; }
    [[nodiscard]] QVariantAnimation* busyAnimation() const { return busyAnimation_; }

    // The sign-in button (and Enter on it or in the password field).
    void submitPasswordLogin();
    // After the device-limit check passed: the typed credentials are saved, then the sign-in
    // runs, or the devices page opens first when `devices` names the account's devices.
    QCoro::Task<> continueLoginOrUnbind(core::Json devices);
    // The sign-in itself; `tokenId` ends that device's sign-in in this one's place.
    // Completes once the sign-in has ended.
    QCoro::Task<> signInFromLoginPage(std::optional<QString> tokenId);
    QCoro::Task<> onLoginSuccess(UserAccount user);
    // The sign-in with the page's QR token once another device confirmed it.
    QCoro::Task<> signInWithConfirmedQr(std::optional<QString> tokenId);
    QCoro::Task<> onQrLoginSuccess(UserAccount user);
    // Fills the fields from the given texts, the page's arguments or the stored credentials.
    QCoro::Task<> loadSavedCredentials(std::optional<QString> account = std::nullopt,
                                       std::optional<QString> password = std::nullopt);
    // Whether a fill of the fields has ended (filled or failed); typing before then may be
    // overwritten.
    [[nodiscard]] bool savedCredentialsRead() const { return savedCredentialsRead_; }

    void selectQrTab();
    void selectPasswordTab();
    // A QR sign-in step failed: the page leaves its busy state and shows the login error.
    void showQrLoginError(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildBody(QWidget* page);
    QWidget* buildTabs();
    QWidget* buildPasswordForm();
    void setBusy(bool busy);
    void setPrefilledPassword(bool prefilled);
    void showSavedPasswordMenu(const QPoint& at);
    void setPasswordVisible(bool visible);
    void togglePasswordVisible();
    void onPasswordEdited(const QString& text);
    void renderTabs();
    // The QR tab is built when it is first chosen, not with the page.
    void ensureQrContent();
    void onBackRequested();
    void openAccountRecovery();
    QCoro::Task<> openPasswordRecovery();
    void openRegistration();
    void showLoginError(const QString& message);
    void endSignInSilently(const std::shared_ptr<ui_kit::LoadingGuard>& guard);
    QCoro::Task<> finishSignIn(UserAccount user, QString method);

    LoginPageModels models_;
    std::optional<QString> nameArgument_;
    std::optional<QString> passwordArgument_;
    QString prev_;
    bool qrOffered_ = true;
    bool busy_ = false;
    bool passwordVisible_ = false;
    bool prefilledPassword_ = false;
    bool savedCredentialsRead_ = false;
    QString savedPassword_;
    bool qrTabSelected_ = false;
    LoginQrState qr_;
    // The credentials of the sign-in under way, as typed when it began.
    QString pendingAccount_;
    QString pendingPassword_;
    std::shared_ptr<ui_kit::LoadingGuard> loading_;

    QVariantAnimation* busyAnimation_ = nullptr;
    EmailField* accountField_ = nullptr;
    PasswordField* passwordField_ = nullptr;
    membership::ProgressButton* loginButton_ = nullptr;
    QPushButton* passwordTab_ = nullptr;
    QPushButton* qrTab_ = nullptr;
    QStackedWidget* tabContent_ = nullptr;
    QWidget* passwordForm_ = nullptr;
    QWidget* qrContent_ = nullptr;
};

}  // namespace kestro::account
