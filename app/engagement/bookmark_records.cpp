/*
 * Turns JSON text into bookmark records for the server's defaults and for the stored list.
 * Defaults are rebuilt with a fixed set of members, while stored records pass through as decoded.
 * Bad input is logged or dropped and ends in a shorter or empty list, so callers have no error to
 * handle.
 */
#include "app/engagement/bookmark_records.h"

#include "app/core/base/app_log.h"

namespace kestro::engagement {

namespace {

using core::Json;

const core::Logger bookmarkRecordsLog("BookmarkRecords");

// The member as it is, or "" when it is missing or null.
Json bookmarkRecordValue(const Json& record, std::string_view key) {
    const auto member = record.find(key);
    if (member == record.end() || member->is_null()) return "";
    return *member;
}

}  // namespace

// Other members are dropped: {"key": "a", "title": null} becomes key "a", empty title, link and
// logo, and "default" true.
BookmarkRecord normalizeDefaultBookmark(const Json& element) {
    return Json{{"key", bookmarkRecordValue(element, "key")},
                {"title", bookmarkRecordValue(element, "title")},
                {"link", bookmarkRecordValue(element, "link")},
                {"logo", bookmarkRecordValue(element, "logo")},
                {"default", true}};
}

std::vector<BookmarkRecord> parseDefaultBookmarks(const QString& text) {
    if (text.isEmpty()) return {};
    auto decoded = core::parseJson(text);
    if (!decoded) {
        bookmarkRecordsLog.debug(QStringLiteral("Failed to parse default bookmarks: ") +
                                 decoded.error().message);
        return {};
    }
    // Valid JSON of another kind, such as an object, gives no defaults either, and without a log
    // line.
    if (!decoded->is_array()) return {};
    std::vector<BookmarkRecord> defaults;
    for (const auto& element : *decoded) {
        if (!element.is_object()) {
            bookmarkRecordsLog.debug(
                QStringLiteral("Failed to parse default bookmarks: an element is not a map"));
            // Also discards the elements already collected before the bad one.
            return {};
        }
        defaults.push_back(normalizeDefaultBookmark(element));
    }
    return defaults;
}

std::vector<BookmarkRecord> parseStoredBookmarks(const QStringList& stored) {
    std::vector<BookmarkRecord> bookmarks;
    for (const QString& element : stored) {
        auto decoded = core::parseJson(element);
        if (!decoded) {
            bookmarkRecordsLog.debug(QStringLiteral("Failed to parse stored bookmark: ") +
                                     decoded.error().message);
            // A bad entry costs only itself, but the next save of the loaded list leaves it out
            // for good.
            continue;
        }
        if (!decoded->is_object()) {
            bookmarkRecordsLog.debug(QStringLiteral("Failed to parse stored bookmark: not a map"));
            continue;
        }
        bookmarks.push_back(std::move(*decoded));
    }
    return bookmarks;
}

}  // namespace kestro::engagement
