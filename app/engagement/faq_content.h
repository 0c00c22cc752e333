#pragma once

#include "app/core/base/json.h"
#include "app/engagement/web_contents.h"

#include <QCoroTask>
#include <QString>

#include <vector>

namespace kestro::core {
class Translator;
}

namespace kestro::engagement {

inline const QString kFaqContentKey = QStringLiteral("faq");

// The FAQ entry of one item: category and title made plain, body and app answer with their
// links rewritten, "field_links" decoded into link objects (the text as it came when it does
// not decode, none for any other value).
[[nodiscard]] core::Json faqEntryFromItem(const WebContentItem& item);

// The link objects of a "field_links" text: the text wrapped in "[" and "]" and decoded,
// every object's "uri" rewritten and "title" made plain. None when it does not decode.
[[nodiscard]] std::optional<core::Json> decodeFaqLinks(const QString& text);

// The FAQ of one language: category name -> entries, both in the answer's order, items of
// another brand left out.
[[nodiscard]] core::Json buildFaqContent(const std::vector<WebContentItem>& items,
                                         const QString& brandKey);

// Fills the translator's FAQ of its current language when it is stale (or `force`); a failed
// or incomplete answer keeps the FAQ held before and goes to the translation error handler.
QCoro::Task<> loadFaqContent(core::Translator& translator, bool force = false);

// The FAQ categories of the current language (an object; empty when none were loaded).
[[nodiscard]] core::Json& currentFaqContent(core::Translator& translator);

// Marks as expanded the entries whose title equals `title` (or contains it, with `contain`),
// ignoring case; every other entry loses its mark.
void expandMatchingFaqEntries(core::Json& categories, const QString& title, bool contain);

}  // namespace kestro::engagement
