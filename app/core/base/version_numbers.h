#pragma once

#include <QString>

namespace kestro::core {

struct VersionNumbers {
    int major = 0;
    int minor = 0;
    int revision = 0;
};

// The first three dotted parts as whole numbers; a missing or unreadable part counts as 0
// (so "1.2.3+45" reads as 1, 2, 0), further parts are ignored.
[[nodiscard]] VersionNumbers parseVersion(const QString& text);

// True when `a` is greater than `b`, comparing major, then minor, then revision.
[[nodiscard]] bool isNewerVersion(const QString& a, const QString& b);

// True when `appVersion` lies outside the inclusive range from `lower` to `upper`: below a
// given lower bound or above a given upper bound. An empty bound does not limit.
[[nodiscard]] bool isVersionOutsideRange(const QString& upper, const QString& lower,
                                         const QString& appVersion);
// The same against the running app's version (without its build number).
[[nodiscard]] bool isVersionOutsideRange(const QString& upper, const QString& lower);

// A stable whole number in [0, |bound|) made from any text, for ids that must be numbers:
// the decimal character codes are gathered in runs of more than 11 digits whose low 43 bits
// are summed into 51 bits. A bound of 0 or -1 gives 0.
[[nodiscard]] qint64 boundedIdFromText(const QString& text, qint64 bound);

}  // namespace kestro::core
