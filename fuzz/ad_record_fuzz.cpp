// One "ads" item as the catalogue keeps it: its fields parsed, its links rewritten and the
// filters every loader applies.
#include "app/engagement/ad_record.h"
#include "app/engagement/web_contents.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto item = core::parseJson(fuzz::inputBytes(data, size));
    // Only a JSON object can be an item, so other input ends here.
    if (!item || !item->is_object()) return 0;
    // The filters see the raw item before it is parsed, so they also run on items that yield no
    // record.
    const engagement::WebContentAudience audience{QStringLiteral("brix"), QStringLiteral("seo"),
                                                  QStringLiteral("2.0.0")};
    (void)engagement::passesSharedFilters(*item, audience, true);
    const auto ad = engagement::adRecordFromItem(*item);
    if (!ad) return 0;
    // An accepted record is either text or an image; an item of another type must not get this
    // far.
    FUZZ_CHECK(ad->type == engagement::kAdTypeText || ad->isImage());
    // The frequency is at least one, while both times may be zero.
    FUZZ_CHECK(ad->frequency >= 1 && ad->displayTime >= 0 && ad->autoDismissTime >= 0);
    FUZZ_CHECK(!ad->title.isNull());
    FUZZ_CHECK(ad->fields.is_object() && ad->extraConfig->is_object());
    // The three links are optional, so each is read only when set.
    for (const auto& link : {ad->body, ad->remoteMedia, ad->link}) {
        if (link) (void)link->size();
    }
    return 0;
}
