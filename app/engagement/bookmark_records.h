#pragma once

#include "app/core/base/json.h"

#include <QStringList>

#include <vector>

namespace kestro::engagement {

// One bookmark is a JSON object with "title", "link" and "logo" (empty, an http(s) address
// or Base64 image bytes); one that stands for a server default also has "key" and
// "default": true. Values stay as they were decoded.
using BookmarkRecord = core::Json;

// The default bookmark made of one element of "bookmark_default".
[[nodiscard]] BookmarkRecord normalizeDefaultBookmark(const core::Json& element);
// The defaults of the remote "bookmark_default" text: all of them or, when the text or any
// element is bad, none.
[[nodiscard]] std::vector<BookmarkRecord> parseDefaultBookmarks(const QString& text);
// The stored elements that decode to objects, in order; the others are skipped.
[[nodiscard]] std::vector<BookmarkRecord> parseStoredBookmarks(const QStringList& stored);

}  // namespace kestro::engagement
