/*
 * Reads dotted version texts as three numbers, compares them, and checks a version against
 * optional bounds. Every comparison goes through the same parsing, so texts that differ only in
 * ignored or unreadable parts count as equal. Separately, it folds any text into a bounded numeric
 * id.
 */
#include "app/core/base/version_numbers.h"

#include "app/core/base/app_identity.h"

#include <QStringList>

#include <tuple>

namespace kestro::core {

namespace {

int wholeNumber(const QStringList& parts, int index) {
    if (index >= parts.size()) return 0;
    bool ok = false;
    const int value = parts[index].toInt(&ok);
    return ok ? value : 0;
}

constexpr qint64 kIdRunMask = (qint64{1} << 43) - 1;
constexpr qint64 kIdSumMask = (qint64{1} << 51) - 1;
constexpr int kIdRunDigits = 11;

}  // namespace

VersionNumbers parseVersion(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    return VersionNumbers{wholeNumber(parts, 0), wholeNumber(parts, 1), wholeNumber(parts, 2)};
}

bool isNewerVersion(const QString& a, const QString& b) {
    const auto x = parseVersion(a);
    const auto y = parseVersion(b);
    // The tuples compare as numbers from the left, so 1.10.0 is newer than 1.9.9.
    return std::tie(x.major, x.minor, x.revision) > std::tie(y.major, y.minor, y.revision);
}

bool isVersionOutsideRange(const QString& upper, const QString& lower, const QString& appVersion) {
    if (!lower.isEmpty() && isNewerVersion(lower, appVersion)) return true;
    if (upper.isEmpty()) return false;
    return isNewerVersion(appVersion, upper);
}

bool isVersionOutsideRange(const QString& upper, const QString& lower) {
    return isVersionOutsideRange(upper, lower, appVersion());
}

qint64 boundedIdFromText(const QString& text, qint64 bound) {
    qint64 sum = 0;
    QString digits;
    for (const QChar c : text) {
        digits += QString::number(c.unicode());
        // A UTF-16 code has at most five digits, so a run closes at 12 to 16 digits and fits a
        // qint64.
        if (digits.size() > kIdRunDigits) {
            const qint64 run = digits.toLongLong();  // 0 when unreadable
            sum = (sum + (run & kIdRunMask)) & kIdSumMask;
            digits.clear();
        }
    }
    // The leftover has at most 11 digits, below 2^43, so it needs no run mask. "ab" gives "9798";
    // with bound 100 the id is 98.
    sum = (sum + digits.toLongLong()) & kIdSumMask;
    if (bound == 0) return 0;
    const qint64 modulus = bound < 0 ? -bound : bound;
    return sum % modulus;
}

}  // namespace kestro::core
