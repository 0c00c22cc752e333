/*
 * Converts navigation extras to plain values and back, walking maps and lists recursively. Phone
 * entries become maps tagged under `__type`, which `decode` uses to rebuild them. Callbacks are
 * lost on the way.
 */
#include "app/core/routing/route_extra_codec.h"

#include "app/account/phone_entry.h"

#include <QSequentialIterable>

namespace kestro::core {

namespace {
const QString kTypeKey = QStringLiteral("__type");
const QString kPhoneType = QStringLiteral("PhoneNumber");

// An absent part travels as null.
QVariant optionalText(const std::optional<QString>& text) {
    return text ? QVariant(*text) : QVariant();
}

// Reverses `optionalText`: null becomes absent again, while an empty text stays a present, empty
// text.
std::optional<QString> textOrAbsent(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return value.toString();
}

bool isMap(const QVariant& value) {
    const int type = value.typeId();
    return type == QMetaType::QVariantMap || type == QMetaType::QVariantHash;
}
}  // namespace

bool isRouteFunction(const QVariant& value) {
    return value.metaType() == QMetaType::fromType<RouteTextCallback>() ||
           value.metaType() == QMetaType::fromType<RouteLoginCallback>();
}

QVariant RouteExtraCodec::encode(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return {};
    if (isRouteFunction(value)) return {};
    if (isMap(value)) {
        QVariantMap out;
        const QVariantMap in = value.toMap();
        for (auto it = in.begin(); it != in.end(); ++it) {
            // The key is dropped here, so {"a": 1, "onBack": callback} encodes to {"a": 1}. Inside
            // a list a callback becomes a null item instead, which keeps the positions of the
            // others: [callback, 2] gives [null, 2].
            if (isRouteFunction(it.value())) continue;
            out.insert(it.key(), encode(it.value()));
        }
        return out;
    }
    if (value.metaType() == QMetaType::fromType<account::PhoneEntry>()) {
        const auto phone = value.value<account::PhoneEntry>();
        return QVariantMap{{kTypeKey, kPhoneType},
                           {QStringLiteral("phoneNumber"), optionalText(phone.number)},
                           {QStringLiteral("dialCode"), optionalText(phone.dialCode)},
                           {QStringLiteral("isoCode"), optionalText(phone.isoCode)}};
    }
    // Texts are iterable too, but stay texts.
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray &&
        value.canConvert<QVariantList>()) {
        // Other sequences end up as a QVariantList too, so a QStringList comes back from `decode`
        // as a list of variants, not as a QStringList.
        QVariantList out;
        for (const auto& item : value.value<QSequentialIterable>()) out.append(encode(item));
        return out;
    }
    return value;
}

QVariant RouteExtraCodec::decode(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return {};
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList out;
        for (const auto& item : value.toList()) out.append(decode(item));
        return out;
    }
    if (isMap(value)) {
        const QVariantMap in = value.toMap();
        // The tag has to be checked before the generic copy below, which would return the phone
        // entry as an ordinary map. A map without the tag yields an empty text here and falls
        // through.
        if (in.value(kTypeKey).toString() == kPhoneType) {
            return QVariant::fromValue(
                account::PhoneEntry{textOrAbsent(in.value(QStringLiteral("phoneNumber"))),
                                    textOrAbsent(in.value(QStringLiteral("dialCode"))),
                                    textOrAbsent(in.value(QStringLiteral("isoCode")))});
        }
        QVariantMap out;
        for (auto it = in.begin(); it != in.end(); ++it) out.insert(it.key(), decode(it.value()));
        return out;
    }
    return value;
}

}  // namespace kestro::core
