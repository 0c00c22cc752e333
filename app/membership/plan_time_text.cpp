/*
 * Formats a number of seconds as a clock text or as a translated text that counts days.
 */
#include "app/membership/plan_time_text.h"

#include "app/core/config/translator.h"

namespace kestro::membership {

QString clockText(qint64 seconds) {
    const qint64 whole = qMax<qint64>(0, seconds);
    // Hours are not wrapped into days: 90061 seconds give 25:01:01.
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg((whole / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString daysText(const QStringList& keys, qint64 seconds) {
    auto& translator = core::Translator::instance();
    core::TranslateOptions options;
    // 200000 seconds give "2" days and "+", since 27200 seconds are left over; 172800 give "2" and
    // no plus.
    options.values = core::Json{
        {"days", core::toStd(QString::number(seconds / kSecondsPerDay))},
        {"day_unit", core::toStd(translator.translate(QStringLiteral("day_unit")))},
        {"day_plus", seconds % kSecondsPerDay != 0 ? "+" : ""},
    };
    return translator.translateFirstOf(keys, options);
}

}  // namespace kestro::membership
