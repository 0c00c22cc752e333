#include "app/account/phone_entry.h"

#include "app/core/routing/route_extra_codec.h"

namespace kestro::account {

void registerPhoneEntryRouteValue() {
    core::RouteValueType type;
    type.type = QMetaType::fromType<PhoneEntry>();
    type.tag = QStringLiteral("PhoneNumber");
    type.toPlain = [](const QVariant& value) {
        const auto phone = value.value<PhoneEntry>();
        return QVariantMap{{QStringLiteral("phoneNumber"), phone.phoneNumber},
                           {QStringLiteral("dialCode"), phone.dialCode},
                           {QStringLiteral("isoCode"), phone.isoCode}};
    };
    type.fromPlain = [](const QVariantMap& plain) {
        return QVariant::fromValue(PhoneEntry{plain.value(QStringLiteral("phoneNumber")).toString(),
                                              plain.value(QStringLiteral("dialCode")).toString(),
                                              plain.value(QStringLiteral("isoCode")).toString()});
    };
    core::registerRouteValueType(std::move(type));
}

}  // namespace kestro::account
