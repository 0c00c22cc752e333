#pragma once

#include <QCoroTask>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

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

// Turns navigation extras into plain values when the router hands route information to
// the platform, and back. Functions do not survive encoding; phone entries do, tagged.
class RouteExtraCodec {
public:
    [[nodiscard]] static QVariant encode(const QVariant& value);
    [[nodiscard]] static QVariant decode(const QVariant& value);
};

}  // namespace kestro::core

Q_DECLARE_METATYPE(kestro::core::RouteTextCallback)
Q_DECLARE_METATYPE(kestro::core::RouteLoginCallback)
