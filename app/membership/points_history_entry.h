#pragma once

#include "app/core/base/json.h"

#include <QString>

#include <vector>

namespace kestro::membership {

// Completes one server entry: "date" (local time or null) from "created", "activityItem"
// and the keys of a JSON "desc", and the default "activity" of its "type".
[[nodiscard]] core::Json normalizePointsHistoryItem(core::Json entry);
// True when `a` sorts before `b`: the later date first, undated entries last.
[[nodiscard]] bool comparePointsHistoryDates(const core::Json& a, const core::Json& b);
// The answer's "points_histories", each entry completed, newest first.
[[nodiscard]] std::vector<core::Json> pointsHistoryFromAnswer(const core::Json& data);

// The text of an entry's activity cell in the current language.
[[nodiscard]] QString pointsHistoryActivityText(const core::Json& entry);

}  // namespace kestro::membership
