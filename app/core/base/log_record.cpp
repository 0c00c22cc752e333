/*
 * Builds a log entry as a list of text lines, then joins them with line breaks and encodes the
 * whole as UTF-8.
 */
#include "app/core/base/log_record.h"

#include <QStringList>

namespace kestro::core {

namespace {

constexpr int kRuleLength = 119;
const QString kDebugMark = QStringLiteral("🐛");

QString rule(const QString& corner, const QString& stroke) {
    return corner + stroke.repeated(kRuleLength);
}

}  // namespace

// Takes the largest unit first and leaves the rest to the next: 3723000045 microseconds give 1
// hour, 2 minutes, 3 seconds and 45 microseconds, printed as 1:02:03.000045. Hours are not padded
// and do not wrap at 24.
QString formatElapsed(std::chrono::microseconds elapsed) {
    using namespace std::chrono;
    const auto h = duration_cast<hours>(elapsed);
    const auto m = duration_cast<minutes>(elapsed - h);
    const auto s = duration_cast<seconds>(elapsed - h - m);
    const auto us = elapsed - h - m - s;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(h.count())
        .arg(m.count(), 2, 10, QLatin1Char('0'))
        .arg(s.count(), 2, 10, QLatin1Char('0'))
        .arg(us.count(), 6, 10, QLatin1Char('0'));
}

QByteArray formatLogRecord(const QString& message, const QDateTime& localTime,
                           std::chrono::microseconds sinceStart) {
    QStringList lines;
    lines << rule(QStringLiteral("┌"), QStringLiteral("─"));
    lines << QStringLiteral("│ %1 (+%2)")
                 .arg(localTime.toString(QStringLiteral("HH:mm:ss.zzz")), formatElapsed(sinceStart));
    lines << rule(QStringLiteral("├"), QStringLiteral("┄"));
    // An empty message still splits into one empty part, so the box has at least one marked line.
    const auto messageLines = message.split(QLatin1Char('\n'));
    for (const auto& line : messageLines) {
        lines << QStringLiteral("│ ") + kDebugMark + QLatin1Char(' ') + line;
    }
    lines << rule(QStringLiteral("└"), QStringLiteral("─"));
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

}  // namespace kestro::core
