#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QWidget;

namespace kestro::ui_kit {

// The view as a PNG image of its own size, one image pixel per logical pixel, with what it
// leaves unpainted transparent; none when there is no view, it has no area or encoding fails.
[[nodiscard]] std::optional<QByteArray> renderViewImage(QWidget* view);

// Renders the view into `directory`/`fileName`, replacing an earlier file of that name; the
// path written, or none after a failure, which is logged and leaves no partial file.
[[nodiscard]] std::optional<QString> writeViewImage(QWidget* view, const QString& directory,
                                                    const QString& fileName);

// Renders the view into a new file in `directory`: `fileName` when no file or link has that
// name, else the first free "stem (2).ext", "stem (3).ext"... Nothing that exists is opened,
// followed or replaced. The path written, or none after a failure, which is logged and leaves
// no partial file.
[[nodiscard]] std::optional<QString> writeViewImageAsNewFile(QWidget* view,
                                                             const QString& directory,
                                                             const QString& fileName);

}  // namespace kestro::ui_kit
