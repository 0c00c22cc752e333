#pragma once

#include "app/core/base/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestro::membership {

struct CheckInCounters {
    int checkedIn = 0;  // the larger of the device's and the account's count
    int limit = 0;

    friend bool operator==(const CheckInCounters&, const CheckInCounters&) = default;
};

// The counters of a check-in answer when its two counts and its limit are all integers.
[[nodiscard]] std::optional<CheckInCounters> checkInCountersFrom(const core::Json& answer);
// "status_refetch_time" when it reads as a date after the year 1.
[[nodiscard]] std::optional<QDateTime> checkInRefetchTimeFrom(const core::Json& answer);
// "next_available_checkin_time" written "yyyy-MM-dd HH:mm"; none when it is missing, does
// not read as a date or lies in the year 1 or before.
[[nodiscard]] std::optional<QString> nextCheckInTimeText(const core::Json& answer);

}  // namespace kestro::membership
