#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace kestro::membership {

// A callback that shows a section of the rewards page by name; it travels in route
// arguments under "onBack".
struct SectionScroller {
    std::function<void(const QString& section)> scroll;
};

inline const QString kOnBackArgument = QStringLiteral("onBack");

// The "onBack" callback of route arguments; empty when there is none or it is of another kind.
[[nodiscard]] inline std::function<void(const QString&)> onBackArgument(
    const QVariantMap& arguments) {
    const QVariant value = arguments.value(kOnBackArgument);
    if (!value.canConvert<SectionScroller>()) return {};
    return value.value<SectionScroller>().scroll;
}

}  // namespace kestro::membership

Q_DECLARE_METATYPE(kestro::membership::SectionScroller)
