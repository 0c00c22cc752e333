// An answer of the in-app message endpoint as the message refresh reads it.
#include "app/engagement/in_app_message.h"
#include "app/service/api_client.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

// Follows a message refresh from raw bytes through body decoding and JSON to the items under data
// and the records made of them. Input that fails at one of these steps ends the run there, and the
// checks apply to what gets through.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto decoded = service::decodeJsonBody(
        service::decodeBody(fuzz::inputBytes(data, size), "application/json"));
    if (!decoded.answer || !decoded.answer->is_object()) return 0;
    const auto items = engagement::inAppMessageItems(decoded.answer->value("data", core::Json()));
    if (!items) return 0;
    FUZZ_CHECK(items->is_array());
    const core::Json records = engagement::inAppMessagesFromItems(*items);
    // Items may be dropped on the way, but one item must not become several records.
    FUZZ_CHECK(records.size() <= items->size());
    for (const core::Json& record : records) {
        FUZZ_CHECK(record.is_object() && record.contains("title") && record.contains("message"));
        // The date is optional, but a record that keeps one must keep one that can be read.
        if (record.contains("date")) FUZZ_CHECK(engagement::inAppMessageDate(record).has_value());
        (void)engagement::inAppMessageDateText(record, std::nullopt);
    }
    return 0;
}
