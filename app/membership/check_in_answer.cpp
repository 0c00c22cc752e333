/*
 * Picks the check-in values out of a JSON answer and returns them as optionals, so a missing or
 * unusable value comes back as none. Two private readers do the checking, one for integers and one
 * for dates; the public functions choose the keys, then combine or format what was read. No state
 * is kept between calls.
 */
#include "app/membership/check_in_answer.h"

#include "app/membership/record_values.h"
#include "app/service/freshness_marks.h"

#include <limits>

namespace kestro::membership {

namespace {

using core::Json;

// A JSON integer that fits an int; texts and reals are not counts.
std::optional<int> checkInInteger(const Json& answer, std::string_view key) {
    const Json* value = detail::memberOf(answer, key);
    if (!value || !value->is_number_integer()) return std::nullopt;
    // Large positive numbers are tested while still unsigned, since reading one as a signed 64-bit
    // value could turn it negative and let it through. A count of 3000000000 gives none.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<int>::max())) return std::nullopt;
        return int(number);
    }
    const auto number = value->get<std::int64_t>();
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return int(number);
}

// A server date after the year 1 (the servers send "0001-01-01 00:00:00" for none).
std::optional<QDateTime> checkInDate(const Json& answer, std::string_view key) {
    const auto date = service::parseServerDate(detail::textOf(answer, key));
    if (!date || !date->isValid() || date->date().year() <= 1) return std::nullopt;
    return date;
}

}  // namespace

std::optional<CheckInCounters> checkInCountersFrom(const Json& answer) {
    const auto device = checkInInteger(answer, "current_device_checkin_count");
    const auto user = checkInInteger(answer, "current_user_checkin_count");
    const auto limit = checkInInteger(answer, "total_checkin_limit");
    if (!device || !user || !limit) return std::nullopt;
    // The larger count is kept: a device at 2 and a user at 1 give 2.
    return CheckInCounters{qMax(*device, *user), *limit};
}

std::optional<QDateTime> checkInRefetchTimeFrom(const Json& answer) {
    return checkInDate(answer, "status_refetch_time");
}

std::optional<QString> nextCheckInTimeText(const Json& answer) {
    const auto date = checkInDate(answer, "next_available_checkin_time");
    if (!date) return std::nullopt;
    return date->toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace kestro::membership
