// The FAQ answer's items: the entries as the FAQ page keeps them, their categories and the
// decoded link lists, and the title matching that expands entries.
#include "app/engagement/faq_content.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto answer = core::parseJson(fuzz::inputBytes(data, size));
    if (!answer || !answer->is_array()) return 0;
    std::vector<engagement::WebContentItem> items(answer->begin(), answer->end());
    core::Json categories = engagement::buildFaqContent(items, QStringLiteral("brix"));
    FUZZ_CHECK(categories.is_object());
    for (const auto& [name, entries] : categories.items()) {
        FUZZ_CHECK(entries.is_array() && !entries.empty());
        for (const auto& entry : entries) {
            FUZZ_CHECK(entry.is_object() && entry["title"].is_string());
            const auto& links = entry["field_links"];
            FUZZ_CHECK(links.is_null() || links.is_array() || links.is_string());
        }
    }
    engagement::expandMatchingFaqEntries(categories, QStringLiteral("vpn"), true);
    return 0;
}
