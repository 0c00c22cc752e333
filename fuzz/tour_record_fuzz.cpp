// One "tour" item as the tour catalogue keeps it: its lists, label and step configuration,
// and the readers of the configuration's colours, numbers and positions.
#include "app/engagement/tour_record.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Any JSON value goes on to the record reader, not just objects, so the reader itself has to
    // turn down the wrong types.
    auto item = core::parseJson(fuzz::inputBytes(data, size));
    if (!item) return 0;
    const auto tour = engagement::tourRecordFromItem(*item);
    // Items that make no record end here; the checks below are promises about accepted records
    // only.
    if (!tour) return 0;
    FUZZ_CHECK(!tour->nid.isEmpty());
    FUZZ_CHECK(tour->config.is_object() && tour->fields.is_object());
    for (const QString& media : tour->medias) FUZZ_CHECK(!media.isEmpty());
    for (const QString& page : tour->pages) FUZZ_CHECK(!page.isEmpty());
    // These defaults name a top and a right distance but no bottom, so the reader is also tried
    // with defaults on the other edge than the Bottom it is given.
    const core::Json defaults = {{"top", 0}, {"right", 0}};
    for (const char* key : {"contentPosition", "skipPosition", "controllerPosition"}) {
        const auto found = tour->config.find(key);
        // An absent key is passed as null, which makes the reader fall back instead of being
        // skipped.
        const core::Json value = found == tour->config.end() ? core::Json(nullptr) : *found;
        const auto position = engagement::readStepPosition(
            value, defaults, engagement::TourVerticalEdge::Bottom, true);
        // Whatever the value was, a position must name at least one vertical edge and carry an
        // alignment from -1 to 1, both ends included.
        FUZZ_CHECK(position.top || position.bottom);
        FUZZ_CHECK(position.align && *position.align >= -1 && *position.align <= 1);
    }
    for (const char* key : {"backgroundColor", "backgroundOpacity"}) {
        const auto found = tour->config.find(key);
        // Unlike the positions, these readers are only tried on values that are present.
        if (found == tour->config.end()) continue;
        (void)engagement::tourColorValue(*found);
        (void)engagement::tourNumberValue(*found);
    }
    return 0;
}
