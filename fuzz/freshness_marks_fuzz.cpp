// The server's "last_modified" map (times in milliseconds or as dates) and its dates.
#include "app/core/base/json.h"
#include "app/service/api_client.h"
#include "app/service/freshness_marks.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

// Tries the input in two ways: line by line as server dates, and as a whole as a last_modified map
// merged into a client's marks. The client outlives the single run, so its marks are cleared
// before each merge.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::inputBytes(data, size);
    for (const QString& line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const auto date = service::parseServerDate(line);
        if (date) FUZZ_CHECK(date->isValid());
    }
    const auto parsed = core::parseJson(bytes);
    if (!parsed) return 0;
    // Shared by all inputs of the process. Without the clearing below, marks of an earlier input
    // could hold back those of this one and a failure would not repeat from its input alone.
    static service::ApiClient client;
    service::clearApiFreshness(client);
    service::mergeLastModified(client, *parsed);
    // Marks only move forward: merging the same map again changes nothing.
    const auto marks = client.freshness().serverMarks;
    service::mergeLastModified(client, *parsed);
    FUZZ_CHECK(client.freshness().serverMarks == marks);
    for (auto it = marks.cbegin(); it != marks.cend(); ++it) {
        FUZZ_CHECK(it.value().isValid());
        (void)service::needsRefresh(client, it.key());
    }
    // Comes last because this form of the merge is run without comparing the marks afterwards.
    service::mergeLastModified(client, *parsed, true);
    return 0;
}
