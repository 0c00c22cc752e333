#pragma once

#include "app/account/account_route_args.h"
#include "app/core/base/json.h"

#include <QCoroTask>
#include <QHash>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class QButtonGroup;
class QLabel;
class QVBoxLayout;
class QVariantAnimation;

namespace kestro::membership {
class ProgressButton;
}

namespace kestro::account {

class EmailField;
class PhoneNumberField;
class UserModel;
class UsernameField;

// The page of route "code": the first step of a registration ("register") or a password
// reset ("pass_set"). The user picks how the account is known (e-mail, phone or user name,
// as far as the server allows), types it and asks for a verification code; once one went
// out, the next tap opens the code page (route "register") with the account.
class RegisterPage : public QWidget {
    Q_OBJECT
public:
    RegisterPage(UserModel* user, const QVariantMap& arguments, QWidget* parent = nullptr);
    ~RegisterPage() override;

    [[nodiscard]] const CodeRouteArgs& routeArgs() const { return args_; }
    [[nodiscard]] const QString& method() const { return method_; }
    [[nodiscard]] bool isPhone() const { return isPhone_; }
    [[nodiscard]] bool busy() const { return busy_; }
    [[nodiscard]] const QStringList& registerMethods() const { return registerMethods_; }
    [[nodiscard]] const QStringList& usernameSuggestions() const { return suggestions_; }
    [[nodiscard]] const std::optional<QString>& chosenUsername() const { return chosenUsername_; }
    [[nodiscard]] bool codeSentFor(const QString& account) const {
        return codeSentFor_.value(account, false);
    }
    [[nodiscard]] bool accountEdited() const { return accountEdited_; }
    [[nodiscard]] EmailField* emailInput() const { return emailField_; }
    [[nodiscard]] PhoneNumberField* phoneInput() const { return phoneField_; }
    [[nodiscard]] UsernameField* usernameInput() const { return usernameField_; }
    [[nodiscard]] membership::ProgressButton* submitButton() const { return submitButton_; }

    // The account the page would send for its method.
    [[nodiscard]] QString currentAccount() const;
    // The submit button: the code page when a code went out for the unchanged account,
    // else a code request (unless one runs).
    void submitRegisterPage();
    QCoro::Task<> sendRegisterPageCode();
    void goToVerifyCodePage();
    // A method button; "username" fetches the suggestions first when they are on.
    void switchMethod(const QString& method);
    // Settles the methods and the method from the remote switches.
    void refreshRegisterMethods();
    void chooseUsername(const std::optional<QString>& name);

private:
    QWidget* buildBody();
    void render();
    void renderSuggestions();
    void renderMethodButtons();
    void setBusy(bool busy, QVariantAnimation* animation);
    void markEdited() {
        accountEdited_ = true;
        render();
    }
    [[nodiscard]] bool phoneRegisterEnabled() const;
    [[nodiscard]] bool usernameRegisterEnabled() const;
    [[nodiscard]] QString defaultRegisterMethod() const;
    [[nodiscard]] QString methodFromTexts() const;
    QCoro::Task<> onCodeSent(core::Json data, QString account);
    QCoro::Task<> onCodeFailed(QString message, QString account);

    UserModel* user_;
    CodeRouteArgs args_;
    bool usernameSuggestionEnabled_ = false;
    bool isPhone_ = false;
    QString method_ = QStringLiteral("email");
    QStringList registerMethods_;
    QStringList suggestions_;
    std::optional<QString> chosenUsername_;
    QHash<QString, bool> codeSentFor_;
    bool accountEdited_ = false;
    bool busy_ = false;
    PhoneEntry phone_;

    QVariantAnimation* submitAnimation_ = nullptr;
    QVariantAnimation* usernameAnimation_ = nullptr;
    QVariantAnimation* methodAnimation_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    EmailField* emailField_ = nullptr;
    PhoneNumberField* phoneField_ = nullptr;
    QWidget* usernameBox_ = nullptr;
    QWidget* suggestionBox_ = nullptr;
    QButtonGroup* suggestionGroup_ = nullptr;
    UsernameField* usernameField_ = nullptr;
    QLabel* usernameRule_ = nullptr;
    membership::ProgressButton* submitButton_ = nullptr;
    QWidget* divider_ = nullptr;
    QWidget* methodBox_ = nullptr;
    QVBoxLayout* methodLayout_ = nullptr;
};

}  // namespace kestro::account
