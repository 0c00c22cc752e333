/*
 * Forwards phone-number queries to a table of C functions taken from a module that loads on
 * demand, and rebuilds Qt values from what it reports. The address of the caller's local result
 * travels through the table as an untyped context, and the callback passed with it casts it back
 * to the same type. Without a table, the queries give an empty list, an empty string or no value.
 */
#include "app/account/phone_numbers.h"

#include "app/account/phone_numbers_api.h"
#include "app/core/base/lazy_module.h"

namespace kestro::account {

namespace {

// The module object is built on the first call and shared by later ones, so `loaded()` can ask
// about it without going through `face()`.
core::LazyModule& module() {
    static core::LazyModule held(QStringLiteral("libKestroPhoneNumbers.so"),
                                 kKestroPhoneNumbersEntry, kKestroPhoneNumbersApiVersion);
    return held;
}

const KestroPhoneNumbersApi* api() {
    return static_cast<const KestroPhoneNumbersApi*>(module().face());
}

void intoString(void* context, const char* text, int size) {
    *static_cast<QString*>(context) = QString::fromUtf8(text, size);
}

void intoRegions(void* context, const char* region, int dialCode, int main, const char* englishName,
                 int englishNameSize) {
    static_cast<QList<PhoneNumbers::Region>*>(context)->append(
        {QString::fromLatin1(region), dialCode, main != 0,
         QString::fromUtf8(englishName, englishNameSize)});
}

}  // namespace

QList<PhoneNumbers::Region> PhoneNumbers::regions() {
    QList<Region> found;
    if (const auto* face = api()) face->regions(&found, &intoRegions);
    return found;
}

QString PhoneNumbers::countryName(const QString& isoCode, const QByteArray& locale) {
    QString name;
    if (const auto* face = api()) {
        // The converted byte arrays are temporaries that last until this call returns, so their
        // pointers are good for the call alone.
        face->countryName(isoCode.toLatin1().constData(), locale.constData(), &name, &intoString);
    }
    return name;
}

std::optional<QString> PhoneNumbers::e164(const QString& number, const QString& isoCode) {
    const auto* face = api();
    if (!face) return std::nullopt;
    QString formatted;
    if (face->e164(number.toUtf8().constData(), isoCode.toLatin1().constData(), &formatted,
                   &intoString) == 0) {
        return std::nullopt;
    }
    return formatted;
}

bool PhoneNumbers::loaded() { return module().loaded(); }

}  // namespace kestro::account
