#include "app/ui_kit/formatters.h"

#include <QKeyEvent>

#include <cmath>

namespace kestro::ui_kit {

namespace {
constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
constexpr int kLastUnit = 8;
constexpr double kStep = 1024.0;
}  // namespace

QString formatByteSize(double bytes) {
    // Below one byte (and for negative counts) the plain byte unit is used.
    int unit = 0;
    if (bytes >= 1.0) {
        unit = std::min(kLastUnit, static_cast<int>(std::floor(std::log(bytes) / std::log(kStep))));
    }
    const double value = bytes / std::pow(kStep, unit);
    return QStringLiteral("%1 %2").arg(QString::number(std::round(value), 'f', 0),
                                       QLatin1String(kUnits[unit]));
}

bool isEnterKeyDown(const QKeyEvent& event) {
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat()) return false;
    // Qt reports the keypad's Enter as Key_Enter with the keypad modifier.
    return event.key() == Qt::Key_Select || event.key() == Qt::Key_Return ||
           event.key() == Qt::Key_Enter;
}

}  // namespace kestro::ui_kit
