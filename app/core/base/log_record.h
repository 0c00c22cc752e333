#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>

namespace kestro::core {

// One logged message as the boxed record both loggers write: top rule, time line, divider,
// one line per message line, bottom rule; each line ends with a line break.
[[nodiscard]] QByteArray formatLogRecord(const QString& message, const QDateTime& localTime,
                                         std::chrono::microseconds sinceStart);

// "+h:mm:ss.uuuuuu" without the sign: hours, minutes, seconds and six-digit microseconds.
[[nodiscard]] QString formatElapsed(std::chrono::microseconds elapsed);

}  // namespace kestro::core
