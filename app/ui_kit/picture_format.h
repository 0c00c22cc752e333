#pragma once

#include <QByteArray>

class QImageReader;

namespace kestro::ui_kit {

// Points `reader` at the decoder its picture needs when that is known beforehand: from the
// picture's first bytes (PNG, which Qt decodes itself) or, for a file of our bundle, from its
// name. A reader left to find the format asks every image plug-in in turn, and so loads all of
// them into the process for the rest of the run; a picture of another format is still found that
// way.
void nameKnownPictureFormat(QImageReader& reader, const QByteArray& firstBytes);
void nameBundledPictureFormat(QImageReader& reader, const QString& fileName);

}  // namespace kestro::ui_kit
