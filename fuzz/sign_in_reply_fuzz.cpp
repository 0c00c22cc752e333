// A sign-in, device-limit or device-removal answer as the account calls read it: the
// result map of the request road, its device list and the record a successful answer makes.
#include "app/account/sign_in_reply.h"
#include "app/account/user_account.h"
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
    FUZZ_CHECK(reply.tokens.is_array());
    for (const core::Json& entry : reply.tokens) {
        FUZZ_CHECK(entry.is_object());
        const account::DeviceRow row = account::readDeviceRow(entry);
        (void)row;
    }
    if (reply.kind == account::SignInReply::Kind::Accepted) {
        FUZZ_CHECK(reply.data.is_object());
        const account::UserAccount user = account::userAccountFromReply(reply.data);
        for (const core::Json& entry : user.tokens) (void)account::readDeviceRow(entry);
        (void)core::dumpJson(account::userAccountToJson(user));
    }
    return 0;
}
