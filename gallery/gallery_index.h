#pragma once

#include "gallery/gallery_options.h"
#include "gallery/nameless_controls.h"

#include <QList>
#include <QString>

#include <vector>

namespace kestro::gallery {

// One rendered picture: a row (screen or dialog) in one variant.
struct GalleryShot {
    QString row;         // "home", "dialog appDialog"
    QString variantKey;  // GalleryVariant::key()
    QString fileName;    // relative to the gallery folder; empty when the grab failed
    QList<NamelessControl> nameless;
};

// The page that shows the pictures side by side: a row per screen or dialog, a column per
// variant, and the nameless controls found on each.
class GalleryIndex {
public:
    explicit GalleryIndex(std::vector<GalleryVariant> variants);

    void add(GalleryShot shot);
    [[nodiscard]] const std::vector<GalleryShot>& shots() const { return shots_; }

    // "index.html".
    [[nodiscard]] static QString fileName();
    [[nodiscard]] QString html() const;
    // Writes "index.html" into `directory`; false with `error` when it cannot.
    [[nodiscard]] bool write(const QString& directory, QString* error = nullptr) const;

private:
    [[nodiscard]] QStringList rows() const;
    [[nodiscard]] const GalleryShot* find(const QString& row, const QString& variantKey) const;

    std::vector<GalleryVariant> variants_;
    std::vector<GalleryShot> shots_;
};

}  // namespace kestro::gallery
