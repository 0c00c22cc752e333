#pragma once

#include "app/core/base/json.h"

#include <QPointer>
#include <QWidget>

namespace kestro::engagement {

class BookmarkStore;

// What a top-site tile reads of its record: each text empty when missing.
struct TopSiteFields {
    QString link;   // "field_links"
    QString logo;   // "field_logo"
    QString title;  // "title"
    QString body;   // "body"
};
[[nodiscard]] TopSiteFields topSiteFields(const core::Json& record);

// What both kinds of top-site tile share: a tap opens the site, or in edit mode toggles its
// bookmark; the bookmark control follows the store's edit mode and the site's bookmark.
class TopSiteTileBase : public QWidget {
    Q_OBJECT
public:
    TopSiteTileBase(BookmarkStore* store, const core::Json& record, QWidget* parent = nullptr);

    [[nodiscard]] const TopSiteFields& fields() const { return fields_; }
    // The tap on the tile: toggle in edit mode, else open; nothing without a link.
    void tap();
    void toggleBookmark();
    [[nodiscard]] bool showsBookmarkControl() const { return controlShown_; }
    [[nodiscard]] bool controlShowsBookmarked() const { return controlBookmarked_; }

protected:
    // Shows the control for the pair, or hides it (shown false).
    virtual void showBookmarkControl(bool shown, bool bookmarked) = 0;
    void followStore();

    QPointer<BookmarkStore> store_;
    TopSiteFields fields_;

private:
    void refreshControl();

    bool controlShown_ = false;
    bool controlBookmarked_ = false;
    bool controlKnown_ = false;
};

}  // namespace kestro::engagement
