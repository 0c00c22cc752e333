#pragma once

#include <QString>
#include <QVariant>

namespace kestro::engine {

// One call on a method channel. Arguments are plain values (null, bool, int, double,
// string, list, map) and are copied across; neither side keeps the other's objects.
struct MethodCall {
    QString method;
    QVariant arguments;

    // The argument map's entry `key`, or an invalid QVariant when the arguments are no map.
    [[nodiscard]] QVariant argument(const QString& key) const {
        return arguments.toMap().value(key);
    }
};

}  // namespace kestro::engine
