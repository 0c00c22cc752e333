// An HTTP answer's body: the first line is the Content-Type header, the rest the body.
#include "app/core/base/json.h"
#include "app/service/api_client.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

// Decodes a body by its Content-Type into text and reads that text as a JSON answer, checking when
// an answer has to exist and what shape it has.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [contentType, body] = fuzz::splitHeaderLine(fuzz::inputBytes(data, size));
    const QString text = service::decodeBody(body, contentType);
    const auto decodedBody = service::decodeJsonBody(text);
    const auto& decoded = decodedBody.answer;
    // Empty text and an oversized body are the two reasons for having no answer; text that is not
    // JSON still has to give an object.
    FUZZ_CHECK(decoded.has_value() == (!text.isEmpty() && !decodedBody.tooLarge));
    if (decoded) {
        FUZZ_CHECK(decoded->is_object());
        (void)core::dumpJson(*decoded);
    }
    return 0;
}
