// The rewards answers: the reseller record of a status answer, the withdrawal options and
// the points history with the texts its table shows.
#include "app/account/agent_info.h"
#include "app/account/withdrawal_option.h"
#include "app/core/base/json.h"
#include "app/membership/points_history_entry.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = core::parseJson(fuzz::inputBytes(data, size));
    if (!parsed) return 0;
    if (const auto agent = account::agentInfoFromAnswer(*parsed)) {
        FUZZ_CHECK((*parsed)["agent"].is_object());
        FUZZ_CHECK(!(account::isAgentActive(agent) && account::isAgentInReview(agent)));
    }
    const auto options = account::withdrawalOptionsFromAnswer(*parsed);
    if (!options.empty()) FUZZ_CHECK((*parsed)["options"].size() >= options.size());
    const auto history = membership::pointsHistoryFromAnswer(*parsed);
    bool undatedSeen = false;
    for (const core::Json& entry : history) {
        FUZZ_CHECK(entry.is_object() && entry.contains("date") && entry.contains("activity"));
        const bool dated = entry["date"].is_string();
        FUZZ_CHECK(!(dated && undatedSeen));  // undated entries come last
        undatedSeen = undatedSeen || !dated;
        (void)membership::pointsHistoryActivityText(entry);
    }
    return 0;
}
