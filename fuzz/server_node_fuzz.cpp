// The node list's node objects, as the server sends them and as they are stored.
#include "app/connection/server_node.h"
#include "app/core/base/json.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = core::parseJson(fuzz::inputBytes(data, size));
    if (!parsed) return 0;
    const core::Json list = parsed->is_array() ? *parsed : core::Json::array({*parsed});
    for (const auto& item : list) {
        const connection::ServerNode node = connection::serverNodeFromJson(item);
        const core::Json stored = connection::serverNodeToJson(node);
        FUZZ_CHECK(stored.size() == 20);
        // The stored form reads back to the same node.
        FUZZ_CHECK(connection::serverNodeFromJson(stored) == node);
    }
    return 0;
}
