#pragma once

#include "app/core/routing/route_extra_codec.h"

#include <QString>
#include <QVariantMap>

#include <functional>

namespace kestro::membership {

// The reseller page's route argument: a callback that shows a section of the rewards page
// that opened it, by name.
inline const QString kOnBackArgument = QStringLiteral("onBack");

// The "onBack" callback of route arguments; empty when there is none or it is of another kind.
[[nodiscard]] inline std::function<void(const QString&)> onBackArgument(
    const QVariantMap& arguments) {
    const QVariant value = arguments.value(kOnBackArgument);
    if (!value.canConvert<core::RouteTextCallback>()) return {};
    return value.value<core::RouteTextCallback>().call;
}

}  // namespace kestro::membership
