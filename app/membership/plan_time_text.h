#pragma once

#include <QString>
#include <QStringList>

namespace kestro::membership {

inline constexpr qint64 kSecondsPerDay = 86400;

// Whole seconds as "H:MM:SS" (hours without a leading zero); negative counts as 0.
[[nodiscard]] QString clockText(qint64 seconds);
// The first of `keys` that has a text, with the placeholders "days" (whole days of
// `seconds`), "day_unit" (the text of "day_unit") and "day_plus" ("+" when `seconds` is not
// a whole number of days).
[[nodiscard]] QString daysText(const QStringList& keys, qint64 seconds);

}  // namespace kestro::membership
