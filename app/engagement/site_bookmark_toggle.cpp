/*
 * Turns one tap on a site into adding or removing its bookmark and reports the outcome in a snack
 * bar. The store is asked first whether the link is known, and that answer picks the branch.
 */
#include "app/engagement/site_bookmark_toggle.h"

#include "app/core/config/translator.h"
#include "app/engagement/bookmark_store.h"
#include "app/ui_kit/snack_bar.h"

#include <QWidget>

namespace kestro::engagement {

namespace {

constexpr auto kToggleMessageTime = std::chrono::seconds(2);

}  // namespace

void removeBookmarksWithLink(BookmarkStore& store, const QString& link) {
    if (link.isEmpty()) return;
    const core::Json wanted = core::toStd(link);
    const auto& bookmarks = store.bookmarks();
    for (std::size_t i = 0; i < bookmarks.size(); ++i) {
        // An entry without a link yields a JSON null, which never equals the wanted string, so it
        // is passed over.
        if (bookmarks[i].value("link", core::Json()) == wanted) {
            store.removeBookmarkAt(static_cast<int>(i));
            // Leaves at once, since the removal changes the list being walked and the index would
            // no longer fit.
            return;
        }
    }
}

QString toggleSiteBookmark(BookmarkStore& store, QWidget* context, const QString& link,
                           const QString& logo, const QString& title) {
    QString key;
    if (store.hasBookmark(link)) {
        removeBookmarksWithLink(store, link);
        key = QStringLiteral("bookmark_removed_msg");
    } else if (store.addBookmark(link, title, logo)) {
        key = QStringLiteral("bookmark_added_msg");
    } else {
        key = QStringLiteral("bookmark_exists_msg");
    }
    // The message is optional: without a context widget the store is still changed and the key
    // still returned.
    if (context && context->window()) {
        ui_kit::SnackBar::show(context->window(), core::Translator::instance().translate(key),
                               kToggleMessageTime);
    }
    return key;
}

}  // namespace kestro::engagement
