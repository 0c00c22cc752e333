// An answer of the verification-code, user-name suggestion, sign-up or reset endpoints as
// the account calls read it: the result map, where the code went, the proposed names and
// the verification image it carries.
#include "app/account/account_answer.h"
#include "app/account/verification_image.h"
#include "app/core/base/json.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = core::parseJson(fuzz::inputBytes(data, size));
    if (!parsed) {
        // Not JSON: the bytes as an image text on their own.
        (void)account::decodeVerificationImage(QString::fromLatin1(fuzz::inputBytes(data, size)));
        return 0;
    }
    const core::Json result = std::move(parsed).value();
    const account::AccountAnswer answer = account::readAccountAnswer(result);
    FUZZ_CHECK(answer.data.is_object());
    FUZZ_CHECK(answer.error.is_object());
    FUZZ_CHECK(!(answer.failed && answer.ok));
    const account::CodeContact contact = account::codeContactOf(answer.data, "email");
    FUZZ_CHECK(!contact.type.isEmpty());
    (void)account::usernameSuggestionsOf(answer.data);
    const QString image = core::jsonString(answer.data, "base64_verification_image");
    if (const auto decoded = account::decodeVerificationImage(image)) {
        FUZZ_CHECK(!decoded->isNull());
    }
    return 0;
}
