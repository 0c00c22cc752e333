#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestro::account {

// One row of the phone country table.
struct PhoneCountry {
    QString isoCode;   // "CN"
    QString dialCode;  // "+86"
    QString englishName;
};

// Every country the phone-number library knows, by dial code; where countries share a
// dial code, the one the library names for it comes first ("+1": US, "+7": RU).
[[nodiscard]] const QList<PhoneCountry>& phoneCountryTable();
// The table's row of `isoCode` (any case); none when the code is unknown.
[[nodiscard]] std::optional<PhoneCountry> phoneCountry(const QString& isoCode);
// The code of the first row whose dial code is `prefix` ("+" added when missing); none for
// an empty prefix or when no row has it.
[[nodiscard]] std::optional<QString> isoCodeForDialCode(const QString& prefix);

// The countries the phone inputs offer and accept: the remote "phone_countries" in upper
// case, split at "|" (an empty text gives one empty entry); "CN" without the key.
[[nodiscard]] QStringList phoneCountryList();
// The order of the country selector: `phoneCountryList`, or when that has no entries the
// remote "phone_countries_priority" (upper case, split at "|") or its built-in list.
[[nodiscard]] QStringList phoneCountryOrderList();
// The rows the selector offers: those of `phoneCountryList`, or every row when it names
// none the table knows; in selector order.
[[nodiscard]] QList<PhoneCountry> offeredPhoneCountries();

// The selector's order of two countries given by their ISO and dial codes (none counts as
// empty): listed ones first by position, then by dial code in character order. Negative
// when a comes first, positive when b does.
struct PhoneCountryKey {
    std::optional<QString> isoCode;
    std::optional<QString> dialCode;
};
[[nodiscard]] int comparePhoneCountries(const PhoneCountryKey& a, const PhoneCountryKey& b,
                                        const QStringList& orderList);

// The country's name in the interface language `language` ("en", "zh_hans"); the code
// itself when the locale data has no name for it.
[[nodiscard]] QString phoneCountryName(const QString& isoCode, const QString& language);
// The country's flag image; a drawn grey plate with the code where no image is bundled.
[[nodiscard]] QImage phoneCountryFlag(const QString& isoCode);

}  // namespace kestro::account
