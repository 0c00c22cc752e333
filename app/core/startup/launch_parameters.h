#pragma once

#include "app/platform/clipboard.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

namespace kestro::core {

// Splits the launch text into pairs: the text after every "?" that precedes the first "=",
// pieces at "&", whitespace removed, pieces without a key skipped, later keys winning.
[[nodiscard]] QMap<QString, QString> parseLaunchText(const QString& decodedText);

// Reads the clipboard's plain text and fills `launchParameters`, moving the start-up stage
// through 11.0 to 14.0 and writing its markers. An error when the clipboard gave no answer
// (it is then logged, and the stage is 14.0); the parameters stay as they were.
QCoro::Task<core::Result<void>> readLaunchParameters(platform::Clipboard& clipboard);

}  // namespace kestro::core
