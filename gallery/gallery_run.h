#pragma once

#include "gallery/gallery_index.h"
#include "gallery/gallery_options.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kestro::gallery {

struct GalleryReport {
    bool rendered = false;  // at least one picture was written
    QString error;          // why nothing could be rendered
    QStringList notes;      // what went wrong short of that
    QStringList screens;    // the route screens rendered, in order
    QStringList dialogs;
    std::vector<GalleryShot> shots;
    QString indexPath;
};

// Renders every chosen screen and dialog in every variant to PNG files in the output folder
// and writes the index page beside them. Every wait is bounded.
[[nodiscard]] GalleryReport runGallery(const GalleryOptions& options);

}  // namespace kestro::gallery
