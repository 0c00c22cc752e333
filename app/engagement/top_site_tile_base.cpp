/*
 * Holds the tap and bookmark behaviour that the site tiles share. Store changes go through
 * `refreshControl`, which passes the derived class a new state only when it differs from the last
 * one. A derived class must call `followStore` itself, once its control exists.
 */
#include "app/engagement/top_site_tile_base.h"

#include "app/core/base/guarded_spawn.h"
#include "app/engagement/bookmark_store.h"
#include "app/engagement/link_opener.h"
#include "app/engagement/site_bookmark_toggle.h"
#include "app/ui_kit/pressable.h"

#include <QMouseEvent>

namespace kestro::engagement {

namespace {

const QString kTopSiteLaunchEvent = QStringLiteral("launch_url_top_site");

}  // namespace

TopSiteFields topSiteFields(const core::Json& record) {
    if (!record.is_object()) return {};
    return {core::jsonString(record, "field_links"), core::jsonString(record, "field_logo"),
            core::jsonString(record, "title"), core::jsonString(record, "body")};
}

TopSiteTileBase::TopSiteTileBase(BookmarkStore* store, const core::Json& record, QWidget* parent)
    : QWidget(parent), store_(store), fields_(topSiteFields(record)) {
    setAccessibleName(fields_.title);
    // A tile without a link gets no press handling at all.
    if (!fields_.link.isEmpty()) ui_kit::Pressable::attach(this, [this] { tap(); });
}

// Not called by the base constructor, because `refreshControl` ends in a pure virtual call that
// the derived class can answer only once it is built.
void TopSiteTileBase::followStore() {
    if (store_) connect(store_, &BookmarkStore::changed, this, &TopSiteTileBase::refreshControl);
    refreshControl();
}

void TopSiteTileBase::refreshControl() {
    const bool edit = store_ && store_->isEditMode();
    const bool bookmarked = store_ && store_->hasBookmark(fields_.link);
    const bool shown = edit && !fields_.link.isEmpty();
    // `controlKnown_` lets the first call through even when both states are false, so the control
    // starts out in a defined state.
    if (controlKnown_ && shown == controlShown_ && bookmarked == controlBookmarked_) return;
    controlKnown_ = true;
    controlShown_ = shown;
    controlBookmarked_ = bookmarked;
    showBookmarkControl(shown, bookmarked);
}

void TopSiteTileBase::tap() {
    if (fields_.link.isEmpty()) return;
    if (store_ && store_->isEditMode()) {
        toggleBookmark();
        return;
    }
    OpenLinkOptions options;
    options.eventType = kTopSiteLaunchEvent;
    options.extraParameters = core::Json{{"title", core::toStd(fields_.title)}};
    // Link and options are parameters, not captures: they are kept in the coroutine frame, while
    // the temporary lambda is gone after this statement. The tile itself is not used, so it may be
    // destroyed meanwhile.
    core::spawnGuarded([](QString link, OpenLinkOptions opening) -> QCoro::Task<> {
        const bool opened = co_await openLink(std::move(link), std::move(opening));
        Q_UNUSED(opened);
    }(fields_.link, std::move(options)));
}

void TopSiteTileBase::toggleBookmark() {
    // Checked here too, since a derived class can connect its control straight to this method,
    // past `tap`.
    if (!store_ || fields_.link.isEmpty()) return;
    toggleSiteBookmark(*store_, this, fields_.link, fields_.logo, fields_.title);
}

}  // namespace kestro::engagement
