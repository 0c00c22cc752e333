#pragma once

#include "app/account/pages/contact_section.h"
#include "app/account/phone_entry.h"

namespace kestro::account {

class PhoneNumberField;

// The phone section of the account management page.
class ChangePhonePage : public ContactSection {
    Q_OBJECT
public:
    explicit ChangePhonePage(UserModel* model, QWidget* parent = nullptr);

    [[nodiscard]] PhoneNumberField* phoneField() const { return phone_; }
    [[nodiscard]] const PhoneEntry& entry() const { return entry_; }

    // The entry a fresh section starts from: the remote "default_iso_code" (upper case) or
    // the system's region, replaced by the first offered country when it is not offered.
    [[nodiscard]] static PhoneEntry startingEntry(const std::optional<QString>& systemRegion);

protected:
    [[nodiscard]] QString currentValue() const override;
    [[nodiscard]] QString contactValue() const override;
    [[nodiscard]] std::optional<QString> confirmationValue() const override;
    void clearContactFields() override;
    void focusFirstField() override;

private:
    PhoneNumberField* phone_;
    PhoneEntry entry_;
};

}  // namespace kestro::account
