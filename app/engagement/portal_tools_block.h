#pragma once

#include <QWidget>

namespace kestro::engagement {

class BookmarkStore;

// The sites portal's tools of the dark theme: the web search bar when "search_bar_status"
// is on, and the bookmark row with a thin divider when "bookmark_section_status" is on.
class PortalToolsColumn : public QWidget {
    Q_OBJECT
public:
    explicit PortalToolsColumn(BookmarkStore* bookmarks, QWidget* parent = nullptr);
};

// The sites portal's tools of the light theme: only the bookmark row with its divider, under
// the same switch.
class PortalBookmarksBlock : public QWidget {
    Q_OBJECT
public:
    explicit PortalBookmarksBlock(BookmarkStore* bookmarks, QWidget* parent = nullptr);
};

// The tools block of the current theme.
[[nodiscard]] QWidget* portalToolsBlock(BookmarkStore* bookmarks);

// Whether the portal shows its search bar ("search_bar_status"; missing means on).
[[nodiscard]] bool portalSearchBarShown();

}  // namespace kestro::engagement
