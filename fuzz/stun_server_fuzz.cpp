// STUN server addresses as the configuration lists them: "host", "host:port", "[v6]:port".
#include "app/service/stun_client.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::inputBytes(data, size));
    const service::StunServer server = service::parseStunServer(text);
    FUZZ_CHECK(server.host.size() <= text.size());
    // One address per line, as a list of them arrives.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        (void)service::parseStunServer(line);
    }
    return 0;
}
