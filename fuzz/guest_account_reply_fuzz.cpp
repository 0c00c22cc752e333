// The data map of a guest account answer as the guest request reads it into a record,
// and the stored form the record then takes.
#include "app/account/guest_account_reply.h"
#include "app/account/user_account.h"
#include "app/core/base/json.h"
#include "fuzz/support/fuzz_support.h"

#include <cmath>

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = core::parseJson(fuzz::inputBytes(data, size));
    if (!parsed) return 0;
    const core::Json reply = std::move(parsed).value();
    const account::UserAccount user = account::guestAccountFromReply(reply);
    FUZZ_CHECK(user.data == reply);
    FUZZ_CHECK(user.flow.has_value() && std::isfinite(*user.flow));
    for (const QString& role : user.roles) FUZZ_CHECK(!role.isEmpty() && role == role.trimmed());
    const account::UserAccount stored =
        account::userAccountFromJson(account::userAccountToJson(user));
    (void)stored;
    return 0;
}
