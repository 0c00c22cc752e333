// A datagram answering our STUN Binding request.
#include "app/service/stun_client.h"
#include "fuzz/support/fuzz_support.h"

#include <algorithm>

using namespace kestro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray datagram = fuzz::inputBytes(data, size);
    // Our transaction as the datagram names it (so that the attributes are read), and a
    // transaction of our own that it rarely names.
    service::StunTransactionId named{};
    if (datagram.size() >= 20) std::copy(data + 8, data + 20, named.begin());
    service::StunTransactionId ours{};
    ours.fill(0x5a);
    for (const auto& id : {named, ours}) {
        const auto answer = service::parseStunAnswer(datagram, id);
        if (answer) {
            FUZZ_CHECK(!answer->address.isNull());
            (void)answer->address.toString();
        }
    }
    return 0;
}
