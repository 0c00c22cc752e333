/*
 * Reads and writes single members of the chat's JSON records. Each reader fetches the value
 * through one lookup that turns absence into JSON null, then checks its type before converting, so
 * a mismatch comes back as an error result instead of an exception from the JSON library. The
 * optional readers accept null as no value, the required ones report it as a wrong type. The
 * writers do the reverse and turn an empty optional into null.
 */
#include "app/support_chat/chat_json_members.h"

#include "app/support_chat/chat_date_time.h"

#include <limits>

namespace kestro::support_chat::detail {

namespace {

// Supplies the wording for type errors, with the article included so that it fits straight into
// the sentence.
QString chatJsonTypeName(const core::Json& value) {
    switch (value.type()) {
        case core::Json::value_t::null:
            return QStringLiteral("null");
        case core::Json::value_t::boolean:
            return QStringLiteral("a boolean");
        case core::Json::value_t::number_integer:
        case core::Json::value_t::number_unsigned:
            // An integer can have the right JSON kind and still be refused for its size, so the
            // message has to tell the two apart.
            return isChatInteger(value) ? QStringLiteral("an integer")
                                        : QStringLiteral("an integer past 64 bits");
        case core::Json::value_t::number_float:
            return QStringLiteral("a decimal number");
        case core::Json::value_t::string:
            return QStringLiteral("a text");
        case core::Json::value_t::array:
            return QStringLiteral("a list");
        case core::Json::value_t::object:
            return QStringLiteral("an object");
        default:
            return QStringLiteral("an unknown value");
    }
}

// One shared null that lives until the process ends, so the lookup can return a reference even
// when there is no member to refer to.
const core::Json& chatNullJson() {
    static const core::Json null;
    return null;
}

}  // namespace

bool isChatInteger(const core::Json& value) {
    if (value.is_number_unsigned()) {
        // Unsigned values reach twice as far as qint64: 9223372036854775807 passes,
        // 9223372036854775808 does not. Without this test the later conversion to qint64 would
        // change the value.
        return value.get<std::uint64_t>() <=
               static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
    }
    return value.is_number_integer();
}

const core::Json& memberOrNull(const core::Json& object, std::string_view key) {
    // A value that is no object is treated as having no members, so callers need not check it
    // first. A found member is returned by reference into the object and is valid only as long as
    // that object stays alive and unchanged.
    if (!object.is_object()) return chatNullJson();
    const auto it = object.find(key);
    return it == object.end() ? chatNullJson() : *it;
}

bool hasInteger(const core::Json& object, std::string_view key) {
    return isChatInteger(memberOrNull(object, key));
}

bool hasStringMember(const core::Json& object, std::string_view key) {
    return memberOrNull(object, key).is_string();
}

ChatError wrongType(std::string_view what, const core::Json& value, const char* wanted) {
    // For a number under "content" this reads: "content" is an integer, not a text. The key is
    // passed with its length because a string view need not end in a zero byte.
    return ChatError::type(QStringLiteral("\"%1\" is %2, not %3")
                               .arg(QString::fromUtf8(what.data(), qsizetype(what.size())),
                                    chatJsonTypeName(value), QLatin1String(wanted)));
}

ChatResult<std::optional<qint64>> optionalInteger(const core::Json& object, std::string_view key) {
    const auto& value = memberOrNull(object, key);
    // An explicitly typed empty optional is a success without a value, which callers can tell from
    // the error results below.
    if (value.is_null()) return std::optional<qint64>();
    if (!isChatInteger(value)) return wrongType(key, value, "an integer");
    return std::optional<qint64>(value.get<qint64>());
}

ChatResult<std::optional<QString>> optionalText(const core::Json& object, std::string_view key) {
    const auto& value = memberOrNull(object, key);
    if (value.is_null()) return std::optional<QString>();
    if (!value.is_string()) return wrongType(key, value, "a text");
    return std::optional<QString>(core::fromStd(value.get<std::string>()));
}

ChatResult<std::optional<bool>> optionalBoolean(const core::Json& object, std::string_view key) {
    const auto& value = memberOrNull(object, key);
    if (value.is_null()) return std::optional<bool>();
    if (!value.is_boolean()) return wrongType(key, value, "a boolean");
    return std::optional<bool>(value.get<bool>());
}

ChatResult<std::optional<QDateTime>> optionalDateTime(const core::Json& object,
                                                      std::string_view key) {
    const auto& value = memberOrNull(object, key);
    if (value.is_null()) return std::optional<QDateTime>();
    // Only null is settled here; the type and format checks are left to the required reader, so
    // both report the same errors.
    auto time = requiredDateTime(object, key);
    if (!time) return time.error();
    return std::optional<QDateTime>(std::move(*time));
}

ChatResult<qint64> requiredInteger(const core::Json& object, std::string_view key) {
    const auto& value = memberOrNull(object, key);
    // A missing member arrives as null and fails here, with "null" named as the type found.
    if (!isChatInteger(value)) return wrongType(key, value, "an integer");
    return value.get<qint64>();
}

ChatResult<bool> requiredBoolean(const core::Json& object, std::string_view key) {
    const auto& value = memberOrNull(object, key);
    if (!value.is_boolean()) return wrongType(key, value, "a boolean");
    return value.get<bool>();
}

ChatResult<QDateTime> requiredDateTime(const core::Json& object, std::string_view key) {
    const auto& value = memberOrNull(object, key);
    if (!value.is_string()) return wrongType(key, value, "a date-time text");
    const QString text = core::fromStd(value.get<std::string>());
    auto time = parseChatDateTime(text);
    // The type was right but the text did not parse, hence a format error that quotes the text,
    // not a type error.
    if (!time) return ChatError::format(QStringLiteral("Invalid date format ") + text);
    return std::move(*time);
}

core::Json integerOrNull(const std::optional<qint64>& value) {
    // Both branches are spelled as JSON values because the conditional operator needs one common
    // type.
    return value ? core::Json(*value) : core::Json(nullptr);
}

core::Json textOrNull(const std::optional<QString>& value) {
    return value ? core::Json(core::toStd(*value)) : core::Json(nullptr);
}

core::Json dateTimeOrNull(const std::optional<QDateTime>& value) {
    // Written as text through the chat's own date-time formatter.
    return value ? core::Json(core::toStd(chatDateTimeText(*value))) : core::Json(nullptr);
}

}  // namespace kestro::support_chat::detail
