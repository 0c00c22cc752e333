#pragma once

#include <QMetaType>
#include <QString>

namespace kestro::account {

// A phone number as the sign-up forms hold it: the national number, the dial code ("+86")
// and the region's ISO code ("CN").
struct PhoneEntry {
    QString phoneNumber;
    QString dialCode;
    QString isoCode;

    friend bool operator==(const PhoneEntry&, const PhoneEntry&) = default;
};

// Lets navigation extras carry phone entries, tagged "PhoneNumber" when encoded.
void registerPhoneEntryRouteValue();

}  // namespace kestro::account

Q_DECLARE_METATYPE(kestro::account::PhoneEntry)
