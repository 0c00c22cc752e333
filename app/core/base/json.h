#pragma once

#include "app/core/base/result.h"
#include "engine/bounded_json.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

namespace kestro::core {

// Ordered: the server's member order and integer-versus-double survive a round trip.
using Json = nlohmann::ordered_json;

// Error codes of the parsers below.
namespace json_code {
inline const QString kParse = QStringLiteral("json_parse");         // malformed or too deep
inline const QString kTooLarge = QStringLiteral("json_too_large");  // more than kMaxJsonValues
}  // namespace json_code

// Text nested deeper than this is malformed: real answers nest a handful of levels, and
// copying, printing or converting a value recurses once per level.
inline constexpr int kMaxJsonDepth = engine::JsonBounds{}.depth;
// A parse that meets more values than this (containers included) stops: the byte caps alone
// let a few MiB of "[{},{},...]" grow to hundreds of MiB in memory.
inline constexpr std::size_t kMaxJsonValues = engine::JsonBounds{}.values;

// Parses JSON text; malformed text gives an Error with code "json_parse", never a throw.
[[nodiscard]] Result<Json> parseJson(const QByteArray& text);
[[nodiscard]] Result<Json> parseJson(const QString& text);
// The parsed value when it is an object, else none.
[[nodiscard]] std::optional<Json> parseJsonObject(const QByteArray& text);

// Compact JSON text (the "text form" of maps and lists).
[[nodiscard]] QString dumpJson(const Json& value);
// Indented with two spaces.
[[nodiscard]] QString dumpJsonIndented(const Json& value);

// Plain text of a value: strings as they are, null as "", anything else as compact JSON.
[[nodiscard]] QString jsonText(const Json& value);
// `object[key]` as text when it is a string (or a number, in its text form), else `fallback`.
[[nodiscard]] QString jsonString(const Json& object, std::string_view key,
                                 const QString& fallback = {});

// Conversions at the Qt edges (channels, widgets).
[[nodiscard]] QVariant jsonToVariant(const Json& value);
[[nodiscard]] Json variantToJson(const QVariant& value);

inline std::string toStd(const QString& text) {
    return text.toStdString();
}
inline QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace kestro::core
