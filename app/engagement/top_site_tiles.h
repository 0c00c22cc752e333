#pragma once

#include "app/engagement/top_site_tile_base.h"

class QToolButton;

namespace kestro::engagement {

// The row of a site in an ordinary category: logo box, bold title over the body, and in edit
// mode the bookmark toggle at the end; a divider lines up with the text below it.
class TopSiteTiles : public TopSiteTileBase {
    Q_OBJECT
public:
    TopSiteTiles(BookmarkStore* store, const core::Json& record, QWidget* parent = nullptr);

protected:
    void showBookmarkControl(bool shown, bool bookmarked) override;

private:
    QToolButton* toggle_ = nullptr;
};

}  // namespace kestro::engagement
