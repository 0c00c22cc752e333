// The reader of address blocks, which the server's "split_routing_cidr_included_rules" and
// the rules a person types reach before they go to the tunnel.
#include "app/connection/address_blocks.h"
#include "fuzz/support/fuzz_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::inputBytes(data, size));
    if (!connection::isValidIpOrCidr(text)) return 0;
    // What passes goes out as a block the tunnel reads: an address, "/", a prefix length.
    const QString block = connection::normalizeCidr(text);
    const qsizetype slash = block.indexOf(QLatin1Char('/'));
    FUZZ_CHECK(slash > 0 && block.indexOf(QLatin1Char('/'), slash + 1) < 0);
    const QByteArray address = block.left(slash).toLatin1();
    unsigned char buffer[sizeof(in6_addr)];
    FUZZ_CHECK(::inet_pton(AF_INET, address.constData(), buffer) == 1 ||
               ::inet_pton(AF_INET6, address.constData(), buffer) == 1);
    bool number = false;
    const int prefix = block.mid(slash + 1).toInt(&number);
    FUZZ_CHECK(number && prefix >= 0 && prefix <= 128);
    FUZZ_CHECK(connection::isValidIpOrCidr(block));
    return 0;
}
