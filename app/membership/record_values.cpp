/*
 * Reads single members of a JSON record leniently, except for nested JSON text, which must be a
 * map. The number readers are layered: truncatedOf uses realOf, which uses textOf, so a missing or
 * null member ends as none, or as 0 for the integer.
 */
#include "app/membership/record_values.h"

#include <cmath>
#include <limits>

namespace kestro::membership::detail {

const core::Json* memberOf(const core::Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    // Points into `object`, so it is valid only while that object lives and is not changed.
    return it == object.end() ? nullptr : &*it;
}

std::optional<QString> textOf(const core::Json& object, std::string_view key) {
    const core::Json* value = memberOf(object, key);
    if (!value || value->is_null()) return std::nullopt;
    return core::jsonText(*value);
}

std::optional<double> realOf(const core::Json& object, std::string_view key) {
    const auto text = textOf(object, key);
    if (!text) return std::nullopt;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

qint64 truncatedOf(const core::Json& object, std::string_view key) {
    const auto value = realOf(object, key);
    if (!value) return 0;
    const double whole = std::trunc(*value);
    // 2^63 is exact as a double; anything at or past it has no integer form here.
    constexpr double kLimit = 9223372036854775808.0;
    // The bounds differ because -2^63 itself fits into qint64 while 2^63 does not. In range, 2.9
    // gives 2 and -2.9 gives -2.
    if (whole >= kLimit || whole < -kLimit) return 0;
    return static_cast<qint64>(whole);
}

core::Json mapFromJsonText(const core::Json& object, std::string_view key) {
    const core::Json* value = memberOf(object, key);
    if (!value || value->is_null()) return core::Json::object();
    // A map placed directly under the key is refused too; only its text form is decoded.
    if (!value->is_string()) throw WrongKind();
    auto decoded = core::parseJson(core::fromStd(value->get<std::string>()));
    if (!decoded || !decoded->is_object()) throw WrongKind();
    return std::move(*decoded);
}

}  // namespace kestro::membership::detail
