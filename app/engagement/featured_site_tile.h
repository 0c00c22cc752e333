#pragma once

#include "app/engagement/top_site_tile_base.h"

class QToolButton;

namespace kestro::engagement {

inline constexpr int kFeaturedGridSpacing = 8;

// The columns of the featured grid for the width it is given, and the width of one tile.
[[nodiscard]] int featuredColumns(double gridWidth);
[[nodiscard]] double featuredTileWidth(double gridWidth);

// A small square of the "featured" grid: logo box, centred title sized by the tile, and in
// edit mode a round bookmark badge over its top-right corner.
class FeaturedSiteTile : public TopSiteTileBase {
    Q_OBJECT
public:
    FeaturedSiteTile(BookmarkStore* store, const core::Json& record, double gridWidth,
                     QWidget* parent = nullptr);

    [[nodiscard]] double tileWidth() const { return tileWidth_; }
    [[nodiscard]] double titleFontSize() const;

protected:
    void showBookmarkControl(bool shown, bool bookmarked) override;

private:
    double tileWidth_;
    QToolButton* badge_ = nullptr;
};

}  // namespace kestro::engagement
