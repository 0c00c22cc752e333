/*
 * Declares the e-mail form that plugs into ContactSection: the overrides supply the values and the
 * clearing, while the edited flags and error labels drive the hints shown during typing.
 */
#pragma once

#include "app/account/pages/contact_section.h"

class QLabel;

namespace kestro::account {

class EmailField;

// The e-mail section of the account management page.
class ChangeEmailPage : public ContactSection {
    Q_OBJECT
public:
    explicit ChangeEmailPage(UserModel* model, QWidget* parent = nullptr);

    [[nodiscard]] EmailField* newEmailField() const { return newEmail_; }
    [[nodiscard]] EmailField* confirmEmailField() const { return confirmEmail_; }
    [[nodiscard]] QLabel* newEmailError() const { return newEmailError_; }
    [[nodiscard]] QLabel* confirmEmailError() const { return confirmEmailError_; }

protected:
    [[nodiscard]] QString currentValue() const override;
    [[nodiscard]] QString contactValue() const override;
    // Returns a value even for an empty field, so an empty repetition is an empty string and not
    // nullopt.
    [[nodiscard]] std::optional<QString> confirmationValue() const override;
    void clearContactFields() override;
    void focusFirstField() override;
    void render() override;

private:
    EmailField* newEmail_;
    EmailField* confirmEmail_;
    QLabel* newEmailError_;
    QLabel* confirmEmailError_;
    // Set by the first change in the field and cleared with the form; until then its error stays
    // hidden.
    bool newEmailEdited_ = false;
    bool confirmationEdited_ = false;
};

}  // namespace kestro::account
