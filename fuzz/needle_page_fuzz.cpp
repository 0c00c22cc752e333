// A host-list page: the hosts in every marked payload of its text.
#include "app/service/needle_page.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication(true);  // the payload's markup goes through a text document
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString page = QString::fromUtf8(fuzz::inputBytes(data, size));
    QStringList hosts = service::needleHostsFromText(page);
    FUZZ_CHECK(hosts.removeDuplicates() == 0);
    for (const QString& host : hosts) FUZZ_CHECK(!host.isEmpty());
    return 0;
}
