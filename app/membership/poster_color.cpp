/*
 * Turns the text of a colour number into a colour, taking the base from the prefix and keeping the
 * low 32 bits.
 */
#include "app/membership/poster_color.h"

namespace kestro::membership {

std::optional<QColor> parsePosterColor(const QString& text) {
    bool ok = false;
    qulonglong value = 0;
    if (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X"))) {
        value = text.mid(2).toULongLong(&ok, 16);
    } else {
        // Read as signed, so "-1" is accepted and masks to 0xFFFFFFFF, opaque white.
        value = static_cast<qulonglong>(text.toLongLong(&ok, 10));
    }
    if (!ok) return std::nullopt;
    return QColor::fromRgba(static_cast<QRgb>(value & 0xFFFFFFFFULL));
}

}  // namespace kestro::membership
