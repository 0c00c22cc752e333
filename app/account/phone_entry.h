#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace kestro::account {

// The value of a phone-number input: each part is absent until it is known.
struct PhoneEntry {
    // "+", the dial-code digits and the national digits ("+8613812345678"); absent while
    // nothing was typed.
    std::optional<QString> number;
    // The country's dial code with its "+" ("+86").
    std::optional<QString> dialCode;
    // The two-letter ISO 3166 country code ("CN").
    std::optional<QString> isoCode;

    friend bool operator==(const PhoneEntry&, const PhoneEntry&) = default;
};

// `number` without its dial code: what the text field of the entry shows. Empty when no
// number was typed.
[[nodiscard]] QString nationalNumber(const PhoneEntry& entry);

// The entry that route data describes under "phone", "isoCode" and "dialCode"; none when
// it has no "phone". A dial code is put in front of a number without "+"; a number with
// "+" and no fitting dial code gets the longest of its prefixes of up to four digits that
// is a dial code (the given "isoCode"'s, when one is given, which is always kept).
[[nodiscard]] std::optional<PhoneEntry> phoneEntryFromRouteArgs(const QVariantMap& arguments);
// The same as a variant, as the route builder takes it: invalid when there is none.
[[nodiscard]] QVariant phoneEntryVariantFromRouteArgs(const QVariantMap& arguments);

// The entry a sign-up form starts from when it was given none: only a country, the remote
// "default_iso_code" or else the operating system's region (`systemRegion` in place of
// it), in canonical form; no country when neither gives one.
[[nodiscard]] PhoneEntry initialPhoneEntry();
[[nodiscard]] PhoneEntry initialPhoneEntry(const std::optional<QString>& systemRegion);
// The operating system's region code ("CN"); none when the locale names no region.
[[nodiscard]] std::optional<QString> systemRegionCode();

// When the offered countries (`phoneCountryList`) do not include the entry's country: the
// entry that replaces it, holding only the first offered country. None when the entry may
// stay.
[[nodiscard]] std::optional<PhoneEntry> countryCheckedPhoneEntry(const PhoneEntry& entry);

}  // namespace kestro::account

Q_DECLARE_METATYPE(kestro::account::PhoneEntry)
