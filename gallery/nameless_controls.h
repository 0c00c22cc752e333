#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace kestro::gallery {

// A visible button, field or check box that assistive technology would announce without a
// name.
struct NamelessControl {
    QString role;        // "button", "field", "check box", ...
    QString className;   // "QToolButton"
    QString objectName;  // may be empty
    QString path;        // the object names from the walk's root down to it
};

// Walks the accessibility tree under `root` and lists every visible control whose name is
// empty or made only of icon-font glyphs (an icon is no name).
[[nodiscard]] QList<NamelessControl> findNamelessControls(QWidget* root);

// A name a screen reader could read out: not empty once blanks and glyphs of the icon
// font's private-use range are left out.
[[nodiscard]] bool isReadableName(const QString& name);

}  // namespace kestro::gallery
