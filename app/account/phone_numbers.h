#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace kestro::account {

// The phone-number library, reached through its own module (libKestroPhoneNumbers.so beside
// the application library), which is loaded the first time a phone input or the country list
// needs it: most runs never do. A module that cannot be loaded is logged once and answers as a
// library that knows no region.
class PhoneNumbers {
public:
    struct Region {
        QString isoCode;  // "CN"
        int dialCode = 0;
        bool main = false;  // the region the library names first for its dial code
        QString englishName;
    };

    // Every supported region with a dial code.
    [[nodiscard]] static QList<Region> regions();
    // The region's name in the ICU locale `locale` ("en", "zh_Hans"); empty when unknown.
    [[nodiscard]] static QString countryName(const QString& isoCode, const QByteArray& locale);
    // The E.164 form of `number` read in `isoCode`'s numbering plan; none when it does not parse.
    [[nodiscard]] static std::optional<QString> e164(const QString& number, const QString& isoCode);

    // Whether the module is loaded (tests: nothing loads it before it is needed).
    [[nodiscard]] static bool loaded();
};

}  // namespace kestro::account
