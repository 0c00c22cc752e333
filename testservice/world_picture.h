#pragma once

#include "app/core/base/json.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestro::testservice {

// A picture of the world as PNG bytes, drawn from {"size": [w, h], "background": "#RRGGBB",
// "shapes": [...]}; each shape is {"rect" | "ellipse" | "ring": [x, y, w, h] or "polygon":
// [[x, y], ...], "color", optional "radius" (rect corners) and "width" (ring line)}. Shapes
// only: the service runs without a display, so no text is drawn. None (with `error`, naming
// `place`) when the entry cannot be drawn.
[[nodiscard]] std::optional<QByteArray> drawWorldPicture(const core::Json& entry,
                                                         const QString& place, QString* error);

}  // namespace kestro::testservice
