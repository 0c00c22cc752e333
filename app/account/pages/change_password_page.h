#pragma once

#include "app/account/pages/account_section.h"

class QLineEdit;
class QToolButton;
class QVariantAnimation;

namespace kestro::membership {
class ProgressButton;
}

namespace kestro::account {

// The password section of the account management page: one field that sets a new password
// in a single step and replaces the stored one.
class ChangePasswordPage : public AccountSection {
    Q_OBJECT
public:
    explicit ChangePasswordPage(UserModel* model, QWidget* parent = nullptr);

    [[nodiscard]] QLineEdit* passwordEdit() const { return password_; }
    [[nodiscard]] QToolButton* visibilityButton() const { return toggle_; }
    [[nodiscard]] membership::ProgressButton* confirmButton() const { return confirmButton_; }
    [[nodiscard]] bool passwordVisible() const { return passwordVisible_; }

    // Sets the typed password; nothing while busy.
    void confirmChange();

protected:
    [[nodiscard]] QString currentValue() const override;
    void resetFields() override;
    void focusFirstField() override;
    void render() override;

private:
    void onPasswordChanged(int generation, QString password);

    QLineEdit* password_;
    QToolButton* toggle_;
    membership::ProgressButton* confirmButton_;
    QVariantAnimation* progress_;
    bool passwordVisible_ = false;
};

}  // namespace kestro::account
