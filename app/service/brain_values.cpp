/*
 * Builds two display texts: a source with its local time and age, and a one-word state of the
 * public-IP information.
 */
#include "app/service/brain_values.h"

#include "app/service/public_ip.h"

namespace kestro::service {

QString formatSourceWithAge(const QString& source, const std::optional<QDateTime>& time,
                            const QDateTime& now) {
    if (!time) return source;
    // A time later than now counts as age 0, so the text never shows a negative age.
    const qint64 seconds = std::max<qint64>(0, time->secsTo(now));
    QString age;
    // The largest unit that fits wins and the rest is cut off: 90000 seconds give 1d, 7199 seconds
    // give 1h.
    if (seconds >= 86400) {
        age = QString::number(seconds / 86400) + QLatin1Char('d');
    } else if (seconds >= 3600) {
        age = QString::number(seconds / 3600) + QLatin1Char('h');
    } else if (seconds >= 60) {
        age = QString::number(seconds / 60) + QLatin1Char('m');
    } else {
        age = QString::number(seconds) + QLatin1Char('s');
    }
    return source + QStringLiteral(" · ") +
           time->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" (") + age + QStringLiteral(" ago)");
}

QString ipInfoState(const PublicIpLookup& lookup) {
    auto& facts = const_cast<PublicIpLookup&>(lookup).facts();
    // The order matters: a running re-check hides both a missing and an outdated result, and age
    // is asked about only once something was fetched.
    if (lookup.isIpRefreshActive()) return QStringLiteral("dirty");
    if (!facts.ipAt) return QStringLiteral("unresolved");
    if (lookup.publicIpNeedsRefresh()) return QStringLiteral("stale");
    return QStringLiteral("fresh");
}

}  // namespace kestro::service
