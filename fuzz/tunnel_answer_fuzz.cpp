// The own transport's answer: de-scrambling, strict UTF-8 and JSON, as the socket client
// reads what the server sent before it closed.
#include "app/core/base/json.h"
#include "app/service/tunnel_codec.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::inputBytes(data, size);
    // Each side of the scrambling undoes the other.
    FUZZ_CHECK(service::scrambleResponse(service::descrambleResponse(bytes)) == bytes);
    FUZZ_CHECK(service::scrambleRequest(service::scrambleRequest(bytes)) == bytes);
    // The input as the scrambled bytes on the wire, and as the answer before scrambling.
    for (const QByteArray& wire : {bytes, service::scrambleResponse(bytes)}) {
        const service::TunnelResult result = service::decodeTunnelResult(wire);
        FUZZ_CHECK(result.ok() != result.error.has_value());
        (void)core::dumpJson(service::tunnelResultToMap(result));
    }
    return 0;
}
