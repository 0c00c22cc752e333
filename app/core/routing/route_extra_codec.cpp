#include "app/core/routing/route_extra_codec.h"

#include "app/core/base/execution_context.h"

#include <QSequentialIterable>

namespace kestro::core {

namespace {
const QString kTypeKey = QStringLiteral("__type");

const ContextValue<std::vector<RouteValueType>> routeValueTypes{};

const RouteValueType* routeValueTypeTagged(const QString& tag) {
    for (const auto& type : routeValueTypes.ref()) {
        if (type.tag == tag) return &type;
    }
    return nullptr;
}

bool isMap(const QVariant& value) {
    const int type = value.typeId();
    return type == QMetaType::QVariantMap || type == QMetaType::QVariantHash;
}
}  // namespace

void registerRouteValueType(RouteValueType type) {
    auto& types = routeValueTypes.ref();
    for (auto& held : types) {
        if (held.tag == type.tag) {
            held = std::move(type);
            return;
        }
    }
    types.push_back(std::move(type));
}

const RouteValueType* routeValueTypeOf(const QVariant& value) {
    for (const auto& type : routeValueTypes.ref()) {
        if (value.metaType() == type.type) return &type;
    }
    return nullptr;
}

bool isRouteValueTypeRegistered(const QString& tag) { return routeValueTypeTagged(tag) != nullptr; }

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
            if (isRouteFunction(it.value())) continue;
            out.insert(it.key(), encode(it.value()));
        }
        return out;
    }
    if (const auto* type = routeValueTypeOf(value)) {
        QVariantMap plain = type->toPlain(value);
        plain.insert(kTypeKey, type->tag);
        return plain;
    }
    // Texts are iterable too, but stay texts.
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray &&
        value.canConvert<QVariantList>()) {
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
        if (const auto* type = routeValueTypeTagged(in.value(kTypeKey).toString())) {
            return type->fromPlain(in);
        }
        QVariantMap out;
        for (auto it = in.begin(); it != in.end(); ++it) out.insert(it.key(), decode(it.value()));
        return out;
    }
    return value;
}

}  // namespace kestro::core
