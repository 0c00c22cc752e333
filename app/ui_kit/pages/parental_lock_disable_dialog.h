#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kestro::account {
class PasswordField;
class UserModel;
}  // namespace kestro::account
namespace kestro::engagement {
class ParentalLockState;
}

namespace kestro::ui_kit {

class ConfirmDialog;

// Asks for the account password before the parental lock goes off; closes with true once
// the password was confirmed and the lock switched off. The confirm button only checks: a
// wrong password, a refused check or a running wait shows its text and the dialog stays.
class ParentalLockDisableDialog : public QWidget {
    Q_OBJECT
public:
    ParentalLockDisableDialog(account::UserModel* user, engagement::ParentalLockState* lock,
                              QWidget* parent = nullptr);

    // The confirm action: checks the typed password unless a check runs or the field is
    // empty.
    void submitPasswordCheck();

    [[nodiscard]] bool busy() const { return busy_; }
    [[nodiscard]] const std::optional<QString>& errorText() const { return errorText_; }
    [[nodiscard]] bool passwordVisible() const { return passwordVisible_; }
    [[nodiscard]] account::PasswordField* passwordInput() const { return passwordField_; }

private:
    void render();
    void onPasswordConfirmed();
    void onPasswordRefused(const QString& message);

    QPointer<account::UserModel> user_;
    QPointer<engagement::ParentalLockState> lock_;
    bool passwordVisible_ = false;
    bool busy_ = false;
    std::optional<QString> errorText_;
    account::PasswordField* passwordField_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QString confirmStyle_;
};

}  // namespace kestro::ui_kit
