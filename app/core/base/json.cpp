/*
 * Turns text into Json values and back, and converts between Json and QVariant. The parse
 * functions all end in parseBytes, which caps the nesting depth and the number of values and
 * reports a stopped parse as an Error. The dump functions replace invalid UTF-8, and the two
 * variant converters walk nested lists and maps by calling themselves.
 */
#include "app/core/base/json.h"

#include "engine/bounded_json.h"

#include <QVariantList>
#include <QVariantMap>

namespace kestro::core {

namespace {

Result<Json> parseBytes(const char* begin, const char* end) {
    Json root;
    switch (engine::parseBoundedJson(begin, end, root, {kMaxJsonDepth, kMaxJsonValues})) {
        case engine::JsonParseStop::None:
            return root;
        case engine::JsonParseStop::TooMany:
            return Error{json_code::kTooLarge,
                         QStringLiteral("JSON text holds more than %1 values").arg(kMaxJsonValues)};
        case engine::JsonParseStop::TooDeep:
            return Error{
                json_code::kParse,
                QStringLiteral("JSON text nests deeper than %1 levels").arg(kMaxJsonDepth)};
        case engine::JsonParseStop::Malformed:
            break;
    }
    return Error{json_code::kParse, QStringLiteral("malformed JSON text")};
}

}  // namespace

Result<Json> parseJson(const QByteArray& text) {
    return parseBytes(text.constData(), text.constData() + text.size());
}

Result<Json> parseJson(const QString& text) {
    return parseJson(text.toUtf8());
}

// Malformed text, text over a limit and valid text that is not an object, such as [1], all give
// nullopt, so the caller cannot tell them apart.
std::optional<Json> parseJsonObject(const QByteArray& text) {
    auto parsed = parseJson(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return std::move(parsed).value();
}

// With the default handler dump throws on a string that is not valid UTF-8; replace puts U+FFFD in
// place of the bad bytes. The -1 keeps the text on one line.
QString dumpJson(const Json& value) {
    return fromStd(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString dumpJsonIndented(const Json& value) {
    return fromStd(value.dump(2, ' ', false, Json::error_handler_t::replace));
}

// A top-level string comes out without quotes and null as empty text; the rest is JSON, so 5 gives
// 5 and ["a"] keeps its quotes.
QString jsonText(const Json& value) {
    if (value.is_string()) return fromStd(value.get<std::string>());
    if (value.is_null()) return {};
    return dumpJson(value);
}

QString jsonString(const Json& object, std::string_view key, const QString& fallback) {
    if (!object.is_object()) return fallback;
    const auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (it->is_string()) return fromStd(it->get<std::string>());
    // A number is accepted as text: {"port": 443} read with the key port gives "443". Booleans,
    // null, arrays and objects give the fallback.
    if (it->is_number()) return dumpJson(*it);
    return fallback;
}

QVariant jsonToVariant(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return {};
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
            return QVariant::fromValue(value.get<qint64>());
        case Json::value_t::number_unsigned:
            // Kept unsigned, since a value above 9223372036854775807 does not fit qint64.
            return QVariant::fromValue(value.get<quint64>());
        case Json::value_t::number_float:
            return value.get<double>();
        case Json::value_t::string:
            return fromStd(value.get<std::string>());
        case Json::value_t::array: {
            QVariantList list;
            list.reserve(static_cast<qsizetype>(value.size()));
            for (const auto& item : value) list.append(jsonToVariant(item));
            return list;
        }
        case Json::value_t::object: {
            QVariantMap map;
            for (const auto& [key, item] : value.items()) map.insert(fromStd(key), jsonToVariant(item));
            return map;
        }
        case Json::value_t::binary:
            return {};
    }
    return {};
}

Json variantToJson(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return nullptr;
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Long:
            return value.toLongLong();
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::ULong:
            return value.toULongLong();
        case QMetaType::Double:
        case QMetaType::Float:
            return value.toDouble();
        case QMetaType::QString:
            return toStd(value.toString());
        case QMetaType::QByteArray:
            // The bytes go in as they are, not as base64; any that are not valid UTF-8 are
            // replaced when dumpJson writes them.
            return value.toByteArray().toStdString();
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            Json list = Json::array();
            for (const auto& item : value.toList()) list.push_back(variantToJson(item));
            return list;
        }
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            Json map = Json::object();
            const auto source = value.toMap();
            for (auto it = source.cbegin(); it != source.cend(); ++it) {
                map[toStd(it.key())] = variantToJson(it.value());
            }
            return map;
        }
        default:
            // Other types go in as their text, which is empty when QVariant has no conversion to a
            // string.
            return toStd(value.toString());
    }
}

}  // namespace kestro::core
