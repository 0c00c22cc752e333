// The check-IP page's readers of outside text: the configured site list, and the
// organisation and position texts of the IP information service.
#include "app/service/check_ip_values.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::inputBytes(data, size));
    const auto targets = service::connTargetsFromText(text);
    FUZZ_CHECK(!targets.empty());
    for (const auto& target : targets) {
        FUZZ_CHECK(!target.name.isEmpty() && !target.host.isEmpty());
        FUZZ_CHECK(target.name == target.name.trimmed());
    }
    const auto org = service::parseAsnOrg(text);
    FUZZ_CHECK(org.asn.isEmpty() || org.asn.startsWith(QLatin1String("AS")));
    (void)service::parseLatLon(text);
    return 0;
}
