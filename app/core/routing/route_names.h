#pragma once

#include <QString>
#include <QStringList>

namespace kestro::core {

// Accepts the lower-case and dashed forms of a few route and action names; every other
// name is returned unchanged.
[[nodiscard]] QString normalizeRouteName(const QString& name);

// The names of the route table, in its order ("init" and "home" first).
[[nodiscard]] const QStringList& routeTableNames();

// The names `openRoute` opens as screens.
[[nodiscard]] const QStringList& openableScreenNames();

inline const QString kInitLocation = QStringLiteral("/init");
inline const QString kHomeLocation = QStringLiteral("/");

}  // namespace kestro::core
