#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestro::service {

class PublicIpLookup;

// "source · yyyy-MM-dd HH:mm:ss (age ago)" with the age in whole days, hours, minutes or
// seconds; the source alone without a time; empty without either.
[[nodiscard]] QString formatSourceWithAge(const QString& source,
                                          const std::optional<QDateTime>& time,
                                          const QDateTime& now = QDateTime::currentDateTime());

// The state of the public-IP information: "dirty" while its re-check runs, "unresolved" when
// it was never fetched, "stale" when it needs a refresh, else "fresh".
[[nodiscard]] QString ipInfoState(const PublicIpLookup& lookup);

}  // namespace kestro::service
