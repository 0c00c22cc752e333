#pragma once

#include <QString>

class QWidget;

namespace kestro::engagement {

class BookmarkStore;

// Removes the first bookmark with the link; nothing for an empty or unknown link.
void removeBookmarksWithLink(BookmarkStore& store, const QString& link);

// Bookmarks the site, or removes it when it is bookmarked, and shows the outcome for 2 s over
// the context's window; the key of the message shown.
QString toggleSiteBookmark(BookmarkStore& store, QWidget* context, const QString& link,
                           const QString& logo, const QString& title);

}  // namespace kestro::engagement
