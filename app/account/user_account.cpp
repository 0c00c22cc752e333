/*
 * Converts the user record between memory, its stored JSON form and a server reply. Both readers
 * go through build, which hands a default account to one of two fill functions and keeps whatever
 * was set if that function throws. The order of assignments in a fill function therefore decides
 * what survives a malformed document. The helpers fail in two ways: number and date parsing gives
 * an empty optional and the filling goes on, while a wrong kind of map, list or role throws and
 * ends it.
 */
#include "app/account/user_account.h"

#include "app/service/freshness_marks.h"

#include <QStringList>

#include <cmath>
#include <stdexcept>

namespace kestro::account {

namespace {

using core::Json;

// Thrown inside a builder only; ends the filling.
struct UnexpectedKind : std::runtime_error {
    UnexpectedKind() : std::runtime_error("unexpected kind") {}
};

// Folds a parent that is no object, an absent key and a JSON null into one null pointer, so
// callers need a single test. The result points into `object` and must not outlive it.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<QString> textOf(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    return core::jsonText(*value);
}

// The map under `key`; none when missing; anything else stops the filling.
const Json* mapOf(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value && !value->is_object()) throw UnexpectedKind();
    return value;
}

// The list under `key` with every element a map; an empty list when missing.
Json listOfMaps(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value) return Json::array();
    if (!value->is_array()) throw UnexpectedKind();
    for (const Json& element : *value) {
        // One bad element rejects the whole list: the caller's assignment never happens and
        // `tokens` keeps its default empty array.
        if (!element.is_object()) throw UnexpectedKind();
    }
    return *value;
}

std::optional<qint64> integerOf(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    bool ok = false;
    // Whole numbers only: " 42 " gives 42, while "4.5", empty text or a number beyond 64 bits
    // clears `ok` and gives none.
    const qint64 value = text->trimmed().toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<double> realOf(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

std::optional<int> intOf(const std::optional<QString>& text) {
    const auto value = integerOf(text);
    // The range is tested before the narrowing cast: 3000000000 fits a qint64 but not an int, so
    // it gives none.
    if (!value || *value < INT_MIN || *value > INT_MAX) return std::nullopt;
    return int(*value);
}

// Lower-cases, trims and drops empty pieces: "Admin, vip,,ADMIN" gives {"admin", "vip"}.
QSet<QString> rolesFromText(const QString& text) {
    QSet<QString> roles;
    for (const QString& piece : text.toLower().split(QLatin1Char(','))) {
        const QString role = piece.trimmed();
        if (!role.isEmpty()) roles.insert(role);
    }
    return roles;
}

// Unlike rolesFromText, keeps each role exactly as spelled, and one element that is not a string
// throws.
QSet<QString> rolesFromList(const Json& list) {
    if (!list.is_array()) throw UnexpectedKind();
    QSet<QString> roles;
    for (const Json& role : list) {
        if (!role.is_string()) throw UnexpectedKind();
        roles.insert(core::fromStd(role.get<std::string>()));
    }
    return roles;
}

// Text that is no ISO date gives none instead of throwing, so the fields after it are still read.
// The conversion to local time changes the representation, not the instant.
std::optional<QDateTime> storedDate(const Json& stored, std::string_view key) {
    const auto text = textOf(stored, key);
    if (!text) return std::nullopt;
    const QDateTime date = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!date.isValid()) return std::nullopt;
    return date.toLocalTime();
}

// Written in UTC, so the stored instant holds when the device's time zone changes. An invalid date
// becomes null, which member reads back as missing.
Json dateJson(const std::optional<QDateTime>& date) {
    if (!date || !date->isValid()) return nullptr;
    return core::toStd(date->toUTC().toString(Qt::ISODateWithMs));
}

// Null rather than empty text keeps "none" and "" apart across a save and a load.
Json optionalText(const std::optional<QString>& text) {
    return text ? Json(core::toStd(*text)) : Json(nullptr);
}

Json optionalInt(const std::optional<int>& value) { return value ? Json(*value) : Json(nullptr); }

// The texts that name the user, read alike from the stored form and a reply's "user" map.
void fillIdentity(UserAccount& account, const Json& fields) {
    account.app = textOf(fields, "app");
    account.uid = textOf(fields, "uid");
    account.oid = textOf(fields, "oid");
    account.name = textOf(fields, "name");
    account.email = textOf(fields, "email");
    account.phone = textOf(fields, "phone");
}

void fillFromJson(UserAccount& account, const Json& stored) {
    if (!stored.is_object()) throw UnexpectedKind();
    const Json* data = mapOf(stored, "data");
    // A missing "data" gives an empty map here, not the default "fail" map.
    // UserModel::restoreStoredUser tests for that empty map and then takes only the roles.
    account.data = data ? *data : Json::object();
    if (const Json* token = member(stored, "token")) {
        if (!token->is_string()) throw UnexpectedKind();
        account.token = core::fromStd(token->get<std::string>());
    }
    fillIdentity(account, stored);
    account.type = textOf(stored, "type").value_or(QStringLiteral("free"));
    account.point = integerOf(textOf(stored, "point")).value_or(0);
    account.endTime = storedDate(stored, "endTime");
    // Unlimited flow is stored as null and comes back as none. A default of 0 here would turn
    // unlimited into nothing left.
    account.flow = realOf(textOf(stored, "flow"));
    account.init = storedDate(stored, "init");
    if (const Json* roles = member(stored, "roles")) {
        account.roles = roles->is_string() ? rolesFromText(core::fromStd(roles->get<std::string>()))
                                           : rolesFromList(*roles);
    }
    account.tokens = listOfMaps(stored, "tokens");
    account.deviceCount = intOf(textOf(stored, "deviceCount"));
}

void fillFromReply(UserAccount& account, const Json& data) {
    if (!data.is_object()) throw UnexpectedKind();
    // Copied whole before anything else can throw, so accountDataText can still read "status" and
    // "reason" when a later field ends the filling.
    account.data = data;
    const Json* token = mapOf(data, "token");
    account.token = token ? textOf(*token, "token").value_or(QString()) : QString();
    const Json* user = mapOf(data, "user");
    // Stands in for a missing "user" map, so the lookups below find nothing and give their
    // defaults. It is a named local because `fields` refers to it until the end of the function.
    const Json none = Json::object();
    const Json& fields = user ? *user : none;
    fillIdentity(account, fields);
    const Json* access = mapOf(fields, "access");
    account.type =
        (access ? textOf(*access, "type") : std::nullopt).value_or(QStringLiteral("free"));
    if (const Json* roles = member(fields, "roles")) {
        // The server sends a comma-separated text; a list of texts is taken as it is.
        account.roles =
            roles->is_array() ? rolesFromList(*roles) : rolesFromText(core::jsonText(*roles));
    }
    const double score = realOf(textOf(fields, "score")).value_or(0.0);
    // Ten score units make one point, cut towards zero: 1299 gives 129 and -15 gives -1.
    account.point = qint64(std::trunc(score / 10.0));
    account.endTime = service::parseServerDate(textOf(fields, "endtime"));
    if (textOf(fields, "flow_infinite") == QStringLiteral("true")) {
        account.flow = std::nullopt;
    } else {
        // A missing or unreadable amount counts as 0.0, because none would mean unlimited.
        account.flow = realOf(textOf(fields, "allflow")).value_or(0.0);
    }
    account.init = service::parseServerDate(textOf(fields, "initime"));
    account.tokens = listOfMaps(data, "tokens");
    // With no tokens listed the count stays empty, and UserModel::setUser then carries over the
    // one it holds.
    if (!account.tokens.empty()) account.deviceCount = int(account.tokens.size());
}

// The account is created outside the try block, so an exception of whatever type from `fill` still
// leaves the partly filled record to return.
template <typename Fill>
UserAccount build(const Json& source, Fill fill) {
    UserAccount account;
    try {
        fill(account, source);
    } catch (...) {
        // The fields filled so far stay.
    }
    return account;
}

}  // namespace

UserAccount userAccountFromJson(const Json& stored) { return build(stored, fillFromJson); }

UserAccount userAccountFromReply(const Json& data) { return build(data, fillFromReply); }

Json userAccountToJson(const UserAccount& account) {
    QStringList roles(account.roles.cbegin(), account.roles.cend());
    // QSet iterates in no fixed order; sorting makes equal role sets give the same JSON.
    roles.sort();
    Json roleList = Json::array();
    for (const QString& role : roles) roleList.push_back(core::toStd(role));
    return Json{
        {"data", account.data},
        {"token", core::toStd(account.token)},
        {"tokens", account.tokens.is_array() ? account.tokens : Json::array()},
        {"app", optionalText(account.app)},
        {"uid", optionalText(account.uid)},
        {"oid", optionalText(account.oid)},
        {"name", optionalText(account.name)},
        {"email", optionalText(account.email)},
        {"phone", optionalText(account.phone)},
        {"type", core::toStd(account.type)},
        {"roles", roleList},
        {"point", account.point},
        {"endTime", dateJson(account.endTime)},
        {"flow", account.flow ? Json(*account.flow) : Json(nullptr)},
        {"init", dateJson(account.init)},
        {"deviceCount", optionalInt(account.deviceCount)},
        {"checkedInCount", optionalInt(account.checkedInCount)},
        {"checkInLimit", optionalInt(account.checkInLimit)},
    };
}

// A missing key gives empty text, so callers can compare the result directly.
QString accountDataText(const UserAccount& account, std::string_view key) {
    return textOf(account.data, key).value_or(QString());
}

bool isPlanReason(const QString& reason) {
    return reason == QStringLiteral("not time") || reason == QStringLiteral("not flow");
}

}  // namespace kestro::account
