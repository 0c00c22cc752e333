// An answer of the QR sign-in endpoints as their calls read it: the result map, the issued
// token, the token's status with its device and device list, and the device's description.
#include "app/account/qr_answer.h"
#include "app/account/sign_in_reply.h"
#include "app/core/base/json.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = core::parseJson(fuzz::inputBytes(data, size));
    if (!parsed) return 0;
    const core::Json result = std::move(parsed).value();
    const account::SignInReply reply = account::readSignInReply(result);
    const core::Json& answer =
        reply.kind == account::SignInReply::Kind::Accepted ? reply.data : result;
    const account::QrIssuedToken issued = account::readQrIssuedToken(answer);
    FUZZ_CHECK(!issued.token || !issued.token->isEmpty());
    const account::QrStatus status = account::readQrStatus(answer);
    FUZZ_CHECK(status.device.is_object());
    FUZZ_CHECK(status.tokens.is_array());
    (void)account::qrDeviceDescription(status.device);
    for (const core::Json& entry : status.tokens) {
        if (entry.is_object()) (void)account::readDeviceRow(entry);
    }
    const core::Json device = account::qrDeviceOf(answer);
    FUZZ_CHECK(device.is_object());
    (void)account::qrDeviceDescription(device);
    return 0;
}
