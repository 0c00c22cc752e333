#pragma once

#include "app/account/phone_countries.h"
#include "app/account/phone_entry.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

namespace kestro::core {
class Navigator;
}

namespace kestro::account {

struct PhoneNumberFieldOptions {
    QString hint;
    // The page's entry: its country is selected first; its national number is shown.
    PhoneEntry entry;
    bool enabled = true;  // false: read-only, the country cannot be changed
    // The entry after each edit or country change.
    std::function<void(const PhoneEntry& entry)> onChanged;
    // Enter in the field, with the typed text.
    std::function<void(const QString& text)> onSubmitted;
    // Where the country selector opens; the application's root navigator when null.
    QPointer<core::Navigator> navigator;
};

// The phone-number input of the sign-up, verification-code and change-phone pages: a
// country button ("phone_country_button", the flag and dial code; it opens the country
// selector) before a field of at most 15 characters ("phone_field") holding the national
// number. Each edit is read for the selected country and reported as a `PhoneEntry`
// whose number is the international form ("+8613812345678").
class PhoneNumberField : public QWidget {
    Q_OBJECT
public:
    explicit PhoneNumberField(PhoneNumberFieldOptions options, QWidget* parent = nullptr);

    // The text holder and focus target the page works with.
    [[nodiscard]] QLineEdit* edit() const { return edit_; }
    [[nodiscard]] QToolButton* countryButton() const { return countryButton_; }
    [[nodiscard]] const PhoneEntry& entry() const { return entry_; }
    [[nodiscard]] const PhoneCountry& country() const { return country_; }
    [[nodiscard]] const QList<PhoneCountry>& offeredCountries() const { return offered_; }

    // Shows `entry`: its country and its national number.
    void setEntry(const PhoneEntry& entry);
    // Selects an offered country and reports the entry read for it; false when `isoCode`
    // is not offered.
    bool selectCountry(const QString& isoCode);
    // Opens the country selector and applies the choice.
    QCoro::Task<> chooseCountry();
    // Replaces an entry whose country is not offered by one holding only the first offered
    // country, and clears the field. True when it did.
    bool runCountryCheck();

private:
    void onEdited();
    void showCountry();
    [[nodiscard]] PhoneEntry readEntry() const;
    [[nodiscard]] const PhoneCountry* offeredByIso(const std::optional<QString>& isoCode) const;
    [[nodiscard]] const PhoneCountry* offeredByDial(const std::optional<QString>& dialCode) const;

    PhoneNumberFieldOptions options_;
    QList<PhoneCountry> offered_;
    PhoneCountry country_;
    PhoneEntry entry_;
    QLineEdit* edit_;
    QToolButton* countryButton_;
};

// The entry for `typed` in the field of `country`: the text reduced to its digits and "+"
// signs, read as a number of that country; its international form when it reads, else
// the dial code followed by the reduced text (no number when nothing is left).
[[nodiscard]] PhoneEntry phoneEntryForInput(const QString& typed, const PhoneCountry& country);

// Brings the field's text in line with a reported entry: unchanged when it shows the
// entry's national number or the entry's number without its "+"; otherwise replaced by
// the national number, the cursor kept after the same typed characters where the texts
// agree.
void onPhoneInputChanged(QLineEdit& controller, const PhoneEntry& entry);

}  // namespace kestro::account
