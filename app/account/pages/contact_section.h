#pragma once

#include "app/account/pages/account_section.h"

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVariantAnimation;

namespace kestro::membership {
class ProgressButton;
}

namespace kestro::account {

class PasswordField;
struct UserAccount;

// A section that changes a contact in two steps: a code sent to the new contact (with a
// 60 s countdown before the next one), then the code confirms the change. The e-mail and
// phone sections add their contact fields in `contactLayout`.
class ContactSection : public AccountSection {
    Q_OBJECT
public:
    static constexpr int kCodeCountdownSeconds = 60;

    [[nodiscard]] int countdown() const { return countdown_; }
    [[nodiscard]] bool codeSent() const { return codeSent_; }
    [[nodiscard]] PasswordField* passwordField() const { return password_; }
    [[nodiscard]] QLineEdit* codeField() const { return code_; }
    [[nodiscard]] membership::ProgressButton* sendButton() const { return sendButton_; }
    [[nodiscard]] membership::ProgressButton* confirmButton() const { return confirmButton_; }
    [[nodiscard]] QPushButton* resendButton() const { return resendButton_; }

    // Requests a code for the new contact; nothing while busy.
    void sendCode();
    // Confirms the change with the typed code; nothing while busy.
    void confirmChange();

protected:
    ContactSection(UserModel* model, QString type, const QString& title, QWidget* parent);

    [[nodiscard]] QVBoxLayout* contactLayout() const { return contactLayout_; }
    [[nodiscard]] const QString& type() const { return type_; }
    // The contact to send, and its confirmation (none for a phone).
    [[nodiscard]] virtual QString contactValue() const = 0;
    [[nodiscard]] virtual std::optional<QString> confirmationValue() const = 0;
    virtual void clearContactFields() = 0;

    void resetFields() override;
    void render() override;
    void focusPassword();

private:
    void startCountdown();
    void stopCountdown();
    void onTick();
    void onCodeSent(int generation);
    void onCodeFailed(int generation, const QString& message);
    void onContactChanged(int generation, const std::optional<UserAccount>& user);
    void onChangeFailed(int generation, const QString& message);
    void showContactFailure(const QStringList& titleKeys, QString message);

    QString type_;
    QVBoxLayout* contactLayout_;
    PasswordField* password_;
    QWidget* codeRow_;
    QLineEdit* code_;
    QPushButton* resendButton_;
    membership::ProgressButton* sendButton_;
    membership::ProgressButton* confirmButton_;
    QVariantAnimation* sendProgress_;
    QVariantAnimation* confirmProgress_;
    QTimer* ticker_;
    int countdown_ = 0;
    bool codeSent_ = false;
    bool passwordVisible_ = false;
};

}  // namespace kestro::account
