// A reply payload from the helper daemon, as the host's link reads it for each operation.
#include "fuzz/support/fuzz_support.h"
#include "host/helper_wire_codec.h"

using namespace kestro;

namespace {

constexpr host::HelperOperation kLastOperation = host::HelperOperation::InAppUpdate;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray payload = fuzz::inputBytes(data, size);
    const auto id = host::helperReplyId(payload);
    for (int index = 0; index <= static_cast<int>(kLastOperation); ++index) {
        const auto operation = static_cast<host::HelperOperation>(index);
        const auto reply = host::decodeHelperReply(payload, operation);
        FUZZ_CHECK(reply.value.has_value() == reply.error.isEmpty());
        if (!reply) continue;
        FUZZ_CHECK(id && *id == reply.value->id);
        // A decoded reply encodes to one that decodes to the same values.
        const auto again =
            host::decodeHelperReply(host::encodeHelperReply(*reply.value), operation);
        FUZZ_CHECK(again);
        FUZZ_CHECK(again.value->values == reply.value->values);
        FUZZ_CHECK(again.value->error.has_value() == reply.value->error.has_value());
    }
    return 0;
}
