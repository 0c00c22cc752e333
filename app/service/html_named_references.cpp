/*
 * Finds the longest HTML named character reference at the start of a text by binary search in a
 * static sorted table. The name's run of letters and digits is measured first, then tried with its
 * ";", then without it in ever shorter prefixes. Nothing is stored between calls.
 */
#include "app/service/html_named_references.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace kestro::service {

namespace {

struct NamedReferenceEntry {
    std::u16string_view name;
    std::u16string_view value;
};

// Must stay sorted by name in UTF-16 code unit order, the order findNamedReference searches by.
// Names that end in ";" carry it as part of the name.
constexpr NamedReferenceEntry kNamedReferences[] = {
#include "app/service/html_named_references_table.inc"
};

// Caps the run, and so the number of lookups, however long the text is. A longer name in the table
// would need a larger value here.
constexpr qsizetype kLongestReferenceName = 32;

bool isReferenceNameCharacter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

const NamedReferenceEntry* findNamedReference(std::u16string_view name) {
    const auto* end = std::end(kNamedReferences);
    const auto* found = std::lower_bound(
        std::begin(kNamedReferences), end, name,
        [](const NamedReferenceEntry& entry, std::u16string_view key) { return entry.name < key; });
    return found != end && found->name == name ? found : nullptr;
}

}  // namespace

std::optional<HtmlNamedReference> matchHtmlNamedReference(QStringView text) {
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype limit = std::min(text.size(), kLongestReferenceName);
    qsizetype run = 0;
    while (run < limit && isReferenceNameCharacter(units[run])) ++run;
    if (run == 0) return std::nullopt;
    // A name with its ";" can only be the whole run; the old names without one may be shorter.
    if (run < text.size() && units[run] == u';') {
        // One unit more than the cap, so a run of 32 still has room for its ";".
        std::array<char16_t, kLongestReferenceName + 1> withSemicolon{};
        std::copy(units, units + run + 1, withSemicolon.begin());
        const std::u16string_view name(withSemicolon.data(), static_cast<std::size_t>(run + 1));
        if (const auto* entry = findNamedReference(name)) {
            return HtmlNamedReference{run + 1, entry->value};
        }
    }
    // Example: "notit;" has no entry with its ";", so "notit", "noti" and "not" are tried, and
    // "not" matches with length 3. The caller keeps "it;" as text.
    for (qsizetype length = run; length > 0; --length) {
        if (const auto* entry =
                findNamedReference(std::u16string_view(units, static_cast<std::size_t>(length)))) {
            return HtmlNamedReference{length, entry->value};
        }
    }
    return std::nullopt;
}

}  // namespace kestro::service
