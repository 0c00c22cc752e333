/*
 * Holds the bookmark list in memory, combines it with the server's defaults, saves it as a list of
 * JSON texts and fetches missing logos. loadBookmarks() comes first: it reads the store, ties old
 * bookmarks to defaults, refreshes and adds defaults, then starts the logo fetches. Later edits
 * change the list, emit changed() and write the whole list again in the background. Keys of
 * removed defaults are remembered so that the next load does not bring them back. Links in
 * pendingLogoLinks_ are those whose logo is still being fetched.
 */
#include "app/engagement/bookmark_store.h"

#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/engagement/site_logos.h"
#include "app/service/api_client.h"

#include <QPointer>

#include <optional>

namespace kestro::engagement {

namespace {

using core::Json;

const core::Logger bookmarkStoreLog("BookmarkStore");

// Only a boolean true counts; the text "true" or the number 1 leaves the bookmark as the person's
// own.
bool bookmarkIsDefault(const Json& bookmark) {
    const auto flag = bookmark.find("default");
    return flag != bookmark.end() && flag->is_boolean() && flag->get<bool>();
}

// The member as text; empty when it is missing or not text.
QString bookmarkText(const Json& bookmark, std::string_view key) {
    const auto member = bookmark.find(key);
    if (member == bookmark.end() || !member->is_string()) return {};
    return core::fromStd(member->get<std::string>());
}

// The member as it is, or "" when it is missing or null.
Json bookmarkValueOrEmpty(const Json& bookmark, std::string_view key) {
    const auto member = bookmark.find(key);
    if (member == bookmark.end() || member->is_null()) return "";
    return *member;
}

// A logo of another type, such as a number, counts as present and is neither fetched nor replaced
// by a fetched one.
bool bookmarkLogoMissing(const Json& bookmark) {
    const auto logo = bookmark.find("logo");
    return logo == bookmark.end() || logo->is_null() ||
           (logo->is_string() && logo->get_ref<const std::string&>().empty());
}

bool bookmarkTextIsEmpty(const Json& value) {
    return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty());
}

// The write runs in the background and its result is not reported, so the list in memory stays as
// it is even when saving fails.
void writeStringList(core::PreferenceStore* store, QString key, QStringList value) {
    if (!store) {
        bookmarkStoreLog.warning(QStringLiteral("no preference store; %1 not saved").arg(key));
        return;
    }
    // Key and list are handed over as parameters, so the coroutine owns them after this function
    // returns; captures would die with the lambda.
    core::spawnGuarded(
        [](core::PreferenceStore* target, QString name, QStringList list) -> QCoro::Task<> {
            const bool saved =
                co_await target->setPreferenceStringList(std::move(name), std::move(list));
            Q_UNUSED(saved);
        }(store, std::move(key), std::move(value)));
}

}  // namespace

BookmarkStore::BookmarkStore(QObject* parent) : QObject(parent) {}

BookmarkStore::BookmarkStore(core::PreferenceStore* preferences, service::ApiClient* client,
                             BookmarkStoreLimits limits, QObject* parent)
    : QObject(parent), preferences_(preferences), client_(client), limits_(limits) {}

// Looked up on each call unless one was passed in, so a service registered after construction is
// still found. The result can be null.
core::PreferenceStore* BookmarkStore::preferences() const {
    return preferences_ ? preferences_ : core::services().find<core::PreferenceStore>();
}

service::ApiClient* BookmarkStore::client() const {
    return client_ ? client_ : core::services().find<service::ApiClient>();
}

void BookmarkStore::loadBookmarks() {
    if (isLoaded_) return;
    // Set before the work, so a second call returns at once and cannot overwrite later edits with
    // the stored list.
    isLoaded_ = true;
    auto* store = preferences();
    std::optional<QStringList> stored;
    if (store) {
        stored = store->getPreferenceStringList(kBookmarksKey);
        deletedDefaultKeys_ =
            store->getPreferenceStringList(kDeletedDefaultBookmarkKeysKey).value_or(QStringList());
    }
    const auto announced = core::RemoteConfig::current().value("bookmark_default");
    if (announced && !announced->isEmpty()) defaultBookmarks_ = parseDefaultBookmarks(*announced);

    bool changed = false;
    // No stored list means a first run, which takes the defaults as they are. A stored but empty
    // list is different: it stays, and mergeDefaultBookmarks() adds only what was not deleted.
    if (!stored) {
        bookmarks_ = defaultBookmarks_;
        changed = !bookmarks_.empty();
    } else {
        bookmarks_ = parseStoredBookmarks(*stored);
        changed = migrateBookmarksV3130();
    }
    // Must follow the migration, which gives old bookmarks the key that the merge matches on.
    if (mergeDefaultBookmarks()) changed = true;
    fetchMissingLogos(false);
    if (changed) saveBookmarks();
    // The local flag hides the signal of the same name, hence the explicit this.
    emit this->changed();
}

// Runs once to turn a person's own bookmark into a default when the links are equal. With a
// default of key "k1" and link "L", a bookmark titled "Docs" with link "L" gains key "k1" and
// "default" true. It keeps its title here, but the merge that follows puts the default's title in.
bool BookmarkStore::migrateBookmarksV3130() {
    auto* store = preferences();
    // Without defaults there is nothing to match, so the migration is not marked as done and can
    // still run on a later start.
    if ((store && store->getPreferenceBool(kBookmarksMigratedKey).value_or(false)) ||
        defaultBookmarks_.empty()) {
        return false;
    }
    bool changed = false;
    for (auto& bookmark : bookmarks_) {
        if (bookmarkIsDefault(bookmark)) continue;
        const auto link = bookmark.find("link");
        if (link == bookmark.end() || bookmarkTextIsEmpty(*link)) continue;
        const auto match = std::find_if(defaultBookmarks_.begin(), defaultBookmarks_.end(),
                                        [&](const Json& entry) { return entry["link"] == *link; });
        if (match == defaultBookmarks_.end()) continue;
        Json migrated = bookmark;
        migrated["key"] = (*match)["key"];
        migrated["default"] = true;
        bookmark = std::move(migrated);
        changed = true;
    }
    // Marked as done even when nothing matched, so bookmarks added later are not converted.
    if (store) {
        core::spawnGuarded([](core::PreferenceStore* target) -> QCoro::Task<> {
            const bool saved = co_await target->setPreferenceBool(kBookmarksMigratedKey, true);
            Q_UNUSED(saved);
        }(store));
    }
    return changed;
}

// Works in two passes: the first refreshes saved defaults from the server's entry with the same
// key, the second appends defaults the list lacks. Returns whether the list now differs and needs
// saving.
bool BookmarkStore::mergeDefaultBookmarks() {
    bool changed = false;
    for (auto& bookmark : bookmarks_) {
        if (!bookmarkIsDefault(bookmark)) continue;
        const auto key = bookmark.find("key");
        if (key == bookmark.end() || bookmarkTextIsEmpty(*key)) continue;
        const auto match = std::find_if(defaultBookmarks_.begin(), defaultBookmarks_.end(),
                                        [&](const Json& entry) { return entry["key"] == *key; });
        if (match == defaultBookmarks_.end()) continue;
        const Json& entry = *match;
        // An empty logo from the server keeps the saved one; otherwise each load would throw away
        // the logo that was fetched for this default.
        const Json logo = bookmarkTextIsEmpty(entry["logo"])
                              ? bookmarkValueOrEmpty(bookmark, "logo")
                              : entry["logo"];
        // Nothing differs, so the bookmark is left alone and causes no needless save.
        if (bookmark.value("title", Json()) == entry["title"] &&
            bookmark.value("link", Json()) == entry["link"] &&
            bookmark.value("logo", Json()) == logo) {
            continue;
        }
        const auto pick = [&](std::string_view member) {
            const Json& own = entry[std::string(member)];
            return own.is_null() ? bookmarkValueOrEmpty(bookmark, member) : own;
        };
        // The record is built anew, so members other than these five are lost.
        bookmark = Json{{"key", pick("key")},
                        {"title", pick("title")},
                        {"link", pick("link")},
                        {"logo", logo},
                        {"default", true}};
        changed = true;
    }

    // Collected after the refresh, because that may have changed links.
    QSet<QString> defaultKeys;
    QSet<QString> links;
    for (const auto& bookmark : bookmarks_) {
        if (bookmarkIsDefault(bookmark)) {
            const QString key = bookmarkText(bookmark, "key");
            if (!key.isEmpty()) defaultKeys.insert(key);
        }
        links.insert(bookmarkText(bookmark, "link"));
    }
    for (const auto& entry : defaultBookmarks_) {
        const QString key = bookmarkText(entry, "key");
        // A default is left out if it has no key, was deleted by the person, is already listed, or
        // has a link that some bookmark already uses. The link test keeps a person's own bookmark
        // from getting a twin.
        if (key.isEmpty() || deletedDefaultKeys_.contains(key) || defaultKeys.contains(key) ||
            links.contains(bookmarkText(entry, "link"))) {
            continue;
        }
        bookmarks_.push_back(entry);
        changed = true;
    }
    return changed;
}

// With skipPending, links that are already being fetched and repeats within the list are passed
// over, so one link starts one fetch.
void BookmarkStore::fetchMissingLogos(bool skipPending) {
    QStringList links;
    for (const auto& bookmark : bookmarks_) {
        const QString link = bookmarkText(bookmark, "link");
        if (link.isEmpty() || !bookmarkLogoMissing(bookmark)) continue;
        if (skipPending && (pendingLogoLinks_.contains(link) || links.contains(link))) continue;
        links.append(link);
    }
    // The links are gathered before any fetch starts. Without an API client a fetch emits
    // changed() before it returns, and a listener that edits bookmarks_ would break a loop over
    // that list.
    for (const QString& link : links) {
        pendingLogoLinks_.insert(link);
        startLogoFetch(link);
    }
}

void BookmarkStore::refetchMissingLogos() {
    const auto before = pendingLogoLinks_.size();
    fetchMissingLogos(true);
    // Growth means new links are waiting. A fetch that already ended has removed its link and
    // emitted the signal itself.
    if (pendingLogoLinks_.size() != before) emit changed();
}

void BookmarkStore::startLogoFetch(const QString& link) {
    // Nothing is left to do on completion, as fetchBookmarkLogo() stores its own result.
    QCoro::connect(fetchBookmarkLogo(link), this, [] {});
}

QCoro::Task<> BookmarkStore::fetchBookmarkLogo(QString link) {
    // The store may be destroyed during the wait, so this is tested before any member is touched
    // again. The link is taken by value for the same reason: the caller's string may be gone.
    QPointer<BookmarkStore> self(this);
    auto* api = client();
    QString logo;
    if (!api) {
        bookmarkStoreLog.warning(QStringLiteral("no API client; no logo for ") + link);
    } else {
        auto fetch = fetchWebLogo(*api, link);
        const auto outcome = co_await core::withTimeout(std::move(fetch), limits_.logoFetch);
        if (!self) co_return;
        // An empty outcome is a timeout; a fetch that ended with an error arrives as a filled
        // outcome and is handled below.
        if (!outcome) {
            bookmarkStoreLog.debug(QStringLiteral("Failed to fetch web logo for %1: %2")
                                       .arg(link, QStringLiteral("web logo fetch timed out")));
            // Taking the link out lets refetchMissingLogos() try it again.
            pendingLogoLinks_.remove(link);
            emit changed();
            co_return;
        }
        if (outcome->ok()) {
            logo = outcome->data();
        } else {
            bookmarkStoreLog.debug(QStringLiteral("Failed to fetch web logo for %1: %2")
                                       .arg(link, outcome->error().textForm()));
        }
    }
    bool changedLogo = false;
    if (!logo.isEmpty()) {
        // The list may have changed during the wait, so bookmarks are found again by link. One
        // that was removed or has gained a logo meanwhile is not touched, and several with the
        // same link all get the logo.
        for (auto& bookmark : bookmarks_) {
            if (bookmarkText(bookmark, "link") != link || !bookmarkLogoMissing(bookmark)) continue;
            bookmark["logo"] = core::toStd(logo);
            changedLogo = true;
        }
    }
    pendingLogoLinks_.remove(link);
    emit changed();
    // A failed fetch changes no record, so only a filled logo is worth a write.
    if (changedLogo) saveBookmarks();
}

// Writes the complete list in its present order, which is also the order the next load restores.
void BookmarkStore::saveBookmarks() {
    QStringList stored;
    stored.reserve(static_cast<qsizetype>(bookmarks_.size()));
    for (const auto& bookmark : bookmarks_) stored.append(core::dumpJson(bookmark));
    writeStringList(preferences(), kBookmarksKey, std::move(stored));
}

// Links are compared exactly as text, so one with a trailing slash and one without are two
// bookmarks. An empty link is never found.
bool BookmarkStore::hasBookmark(const QString& link) const {
    if (link.isEmpty()) return false;
    const Json wanted = core::toStd(link);
    return std::any_of(bookmarks_.begin(), bookmarks_.end(), [&](const Json& bookmark) {
        return bookmark.value("link", Json()) == wanted;
    });
}

// Returns false for an empty or known link, yet still leaves edit mode when asked to. The title
// falls back to the link.
bool BookmarkStore::addBookmark(const QString& link, const QString& title, const QString& logo,
                                bool leaveEditMode) {
    const bool added = !link.isEmpty() && !hasBookmark(link);
    const bool fetchLogo = added && logo.isEmpty() && !pendingLogoLinks_.contains(link);
    if (added) {
        bookmarks_.push_back(Json{{"title", core::toStd(title.isEmpty() ? link : title)},
                                  {"link", core::toStd(link)},
                                  {"logo", core::toStd(logo)}});
        // Marked as pending before changed() goes out, so listeners already see the logo as on its
        // way.
        if (fetchLogo) pendingLogoLinks_.insert(link);
        saveBookmarks();
    }
    bool leftEditMode = false;
    if (leaveEditMode && isEditMode_) {
        isEditMode_ = false;
        leftEditMode = true;
    }
    if (added || leftEditMode) emit changed();
    // Started last, because the fetch can emit changed() itself and the new bookmark should be
    // announced and saved by then.
    if (fetchLogo) startLogoFetch(link);
    return added;
}

void BookmarkStore::removeBookmarkAt(int index) {
    if (index < 0 || index >= static_cast<int>(bookmarks_.size())) return;
    const Json& bookmark = bookmarks_[static_cast<std::size_t>(index)];
    // Link and key are copied out now, as the reference is invalid after the erase.
    const QString link = bookmarkText(bookmark, "link");
    const QString key = bookmarkIsDefault(bookmark) ? bookmarkText(bookmark, "key") : QString();
    // Only a default with a key is remembered; a person's own bookmark simply goes, since no merge
    // would add it again.
    const bool remember = !key.isEmpty() && !deletedDefaultKeys_.contains(key);
    bookmarks_.erase(bookmarks_.begin() + index);
    // A fetch still under way is not stopped; when it ends, it fills only bookmarks that still
    // have this link.
    if (!link.isEmpty()) pendingLogoLinks_.remove(link);
    if (remember) deletedDefaultKeys_.append(key);
    emit changed();
    if (remember)
        writeStringList(preferences(), kDeletedDefaultBookmarkKeysKey, deletedDefaultKeys_);
    saveBookmarks();
}

void BookmarkStore::setBookmarkEditMode(bool value) {
    // Setting the same value sends no signal, so a listener that sets the mode from changed()
    // cannot cause an endless loop.
    if (value == isEditMode_) return;
    isEditMode_ = value;
    emit changed();
}

}  // namespace kestro::engagement
