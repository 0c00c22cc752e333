// A probe node's answer to "GET /system/state", as the latency test reads it.
#include "app/connection/node_probe_answer.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    connection::ServerNode node;
    node.host = QStringLiteral("a.nodes.test");
    const connection::ServerNode before = node;
    const bool taken = connection::takeProbeAnswer(node, fuzz::inputBytes(data, size));
    // A refused answer leaves the node as it was.
    if (!taken) FUZZ_CHECK(node == before);
    return 0;
}
