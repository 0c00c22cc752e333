/*
 * Decodes the text of a server menu into checked JSON entries and reads the numbers found inside
 * an entry. Both decoders parse the text first and check its shape second, then give back the
 * whole result or an error, so one bad entry drops the full list. The number readers work on the
 * text form of a value and answer none when it doesn't fit.
 */
#include "app/connection/menu_list_decoding.h"

#include <cmath>
#include <limits>

namespace kestro::connection {

namespace {

const QString kMenuShapeError = QStringLiteral("menu_shape");

core::Error menuShapeError(const QString& what) { return core::Error{kMenuShapeError, what}; }

bool holdsOnlyObjects(const core::Json& list) {
    for (const auto& entry : list) {
        if (!entry.is_object()) return false;
    }
    return true;
}

}  // namespace

std::optional<uint> readMenuNumber(const QString& text) {
    bool ok = false;
    qulonglong value = 0;
    if (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X"))) {
        const QStringView digits = QStringView(text).mid(2);
        // toULongLong would take a second sign or prefix here.
        if (digits.isEmpty() || digits.front() == QLatin1Char('+') ||
            digits.front() == QLatin1Char('-'))
            return std::nullopt;
        value = digits.toULongLong(&ok, 16);
    } else {
        if (text.isEmpty() || text.front() == QLatin1Char('+')) return std::nullopt;
        value = text.toULongLong(&ok, 10);
    }
    // The value is read in 64 bits so that one too large for 32 is seen instead of cut: 4294967295
    // passes, 4294967296 gives none.
    if (!ok || value > std::numeric_limits<quint32>::max()) return std::nullopt;
    return static_cast<uint>(value);
}

std::optional<uint> readMenuNumber(const core::Json& value) {
    return readMenuNumber(core::jsonText(value));
}

std::optional<double> readMenuFontSize(const core::Json& value) {
    bool ok = false;
    const double size = core::jsonText(value).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(size)) return std::nullopt;
    return size;
}

core::Result<std::vector<core::Json>> decodeMenuGroups(const QString& text) {
    auto parsed = core::parseJson(text);
    if (!parsed) return parsed.error();
    core::Json value = std::move(*parsed);
    if (!value.is_array()) return menuShapeError(QStringLiteral("menu groups: not a list"));
    std::vector<core::Json> groups;
    // An empty list has no first element to tell the shape by, so it leaves here with no groups.
    if (value.empty()) return groups;
    if (!value.front().is_array()) {
        if (!holdsOnlyObjects(value)) return menuShapeError(QStringLiteral("menu: bad entry"));
        groups.push_back(std::move(value));
        return groups;
    }
    for (auto& group : value) {
        if (!group.is_array()) {
            // The empty group keeps the later ones at their index: [[a], 5, [b]] gives three
            // groups, the middle one empty.
            groups.push_back(core::Json::array());
            continue;
        }
        if (!holdsOnlyObjects(group)) return menuShapeError(QStringLiteral("menu: bad entry"));
        groups.push_back(std::move(group));
    }
    return groups;
}

core::Result<core::Json> decodeMenuList(const QString& text) {
    auto parsed = core::parseJson(text);
    if (!parsed) return parsed.error();
    if (!parsed->is_array() || !holdsOnlyObjects(*parsed))
        return menuShapeError(QStringLiteral("menu list: not a list of entries"));
    return std::move(*parsed);
}

}  // namespace kestro::connection
