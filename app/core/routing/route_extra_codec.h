#pragma once

#include <QCoroTask>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace kestro::core {

// Callbacks a navigation may carry to its screen ("onBack", "setRecoveredCred").
struct RouteTextCallback {
    std::function<void(const QString&)> call;
};
// The "login" callback of the device-limit page: takes an optional text, completes later.
struct RouteLoginCallback {
    std::function<QCoro::Task<>(std::optional<QString>)> call;
};

[[nodiscard]] bool isRouteFunction(const QVariant& value);

// A typed value that navigation extras carry unchanged and that survives encoding as a
// plain map tagged with its name; its owner registers it at start.
struct RouteValueType {
    QMetaType type;
    QString tag;
    std::function<QVariantMap(const QVariant& value)> toPlain;
    std::function<QVariant(const QVariantMap& plain)> fromPlain;
};
// A second registration under the same tag replaces the first.
void registerRouteValueType(RouteValueType type);
// The registered type of `value`; null when it has none.
[[nodiscard]] const RouteValueType* routeValueTypeOf(const QVariant& value);
[[nodiscard]] bool isRouteValueTypeRegistered(const QString& tag);

// Turns navigation extras into plain values when the router hands route information to
// the platform, and back. Functions do not survive encoding; registered value types do,
// tagged.
class RouteExtraCodec {
public:
    [[nodiscard]] static QVariant encode(const QVariant& value);
    [[nodiscard]] static QVariant decode(const QVariant& value);
};

}  // namespace kestro::core

Q_DECLARE_METATYPE(kestro::core::RouteTextCallback)
Q_DECLARE_METATYPE(kestro::core::RouteLoginCallback)
