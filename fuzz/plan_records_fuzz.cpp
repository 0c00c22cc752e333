// The membership answers: plan catalogue entries, the user's entitlements and the check-in
// counters, as single maps or in the lists the endpoints send.
#include "app/core/base/json.h"
#include "app/membership/check_in_answer.h"
#include "app/membership/plan.h"
#include "app/membership/plan_access.h"
#include "app/membership/price_format.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

namespace {

// The entry can be any JSON value, not just an object, so each reader called here has to cope with
// a number, a string or null.
void parseOne(const core::Json& entry) {
    const membership::Plan plan = membership::parsePlan(entry);
    // The count holds for every input, even an empty object; a key added to or dropped from
    // planToJson changes this number too.
    FUZZ_CHECK(planToJson(plan).size() == 18);
    // With time 30 and timeDisplay 40 the bonus must be -10; clamping it at zero would fail here.
    FUZZ_CHECK(plan.bonusTime == plan.time - plan.timeDisplay);
    (void)membership::planText(plan);
    (void)membership::planDisplayName(plan.name);
    (void)membership::formatPrice(double(plan.rmb), plan.method);

    const membership::PlanAccess access = membership::parsePlanAccess(entry);
    FUZZ_CHECK(access.remainingSeconds >= 0);
    if (access.state) FUZZ_CHECK(*access.state == access.state->toLower());

    if (const auto counters = membership::checkInCountersFrom(entry)) {
        // Only integers count; the larger of the two counts is kept.
        FUZZ_CHECK(entry["total_checkin_limit"].is_number_integer());
        FUZZ_CHECK(counters->checkedIn >= entry["current_user_checkin_count"].get<std::int64_t>());
    }
    if (const auto refetch = membership::checkInRefetchTimeFrom(entry)) {
        // A valid date can still lie in year 1 or earlier, so validity alone is not enough.
        FUZZ_CHECK(refetch->isValid() && refetch->date().year() > 1);
    }
    if (const auto next = membership::nextCheckInTimeText(entry)) FUZZ_CHECK(next->size() == 16);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = core::parseJson(fuzz::inputBytes(data, size));
    if (!parsed) return 0;
    parseOne(*parsed);
    for (const char* list : {"accesses", "prices"}) {
        // The order matters: the const lookup needs an object that holds the key.
        if (!parsed->is_object() || !parsed->contains(list) || !(*parsed)[list].is_array())
            continue;
        // {"prices":[{},5]} makes three parseOne calls: the whole map, {} and 5.
        for (const core::Json& entry : (*parsed)[list]) parseOne(entry);
    }
    return 0;
}
