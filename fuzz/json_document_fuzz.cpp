// JSON text from outside: parse, copy, the compact and indented dumps, and the conversions
// at the channel edge.
#include "app/core/base/json.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::inputBytes(data, size);
    auto parsed = core::parseJson(bytes);
    if (!parsed) {
        FUZZ_CHECK(!core::parseJsonObject(bytes).has_value());
        return 0;
    }
    const core::Json copy = *parsed;
    FUZZ_CHECK(copy == *parsed);
    const QString compact = core::dumpJson(copy);
    // What the client writes out it can read back.
    FUZZ_CHECK(core::parseJson(compact).ok());
    (void)core::dumpJsonIndented(copy);
    (void)core::jsonText(copy);
    (void)core::jsonString(copy, "data");
    const QVariant variant = core::jsonToVariant(copy);
    (void)core::dumpJson(core::variantToJson(variant));
    const core::Json moved = std::move(parsed).value();
    FUZZ_CHECK(moved == copy);
    return 0;
}
