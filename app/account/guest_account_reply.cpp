/*
 * Turns the nested data map of a guest reply into a UserAccount. The fields are read through one
 * path walk that answers null for a gap, so the mapping picks a default per field and a partial
 * reply still gives an account. The whole map is kept in the account as well, beside the values
 * taken out of it.
 */
#include "app/account/guest_account_reply.h"

#include "app/service/freshness_marks.h"

#include <cmath>

namespace kestro::account {

namespace {

using core::Json;

// Bytes of traffic; a text that is no finite number counts as none left.
double guestFlowOf(const std::optional<QString>& text) {
    if (!text) return 0.0;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

QSet<QString> guestRolesOf(const std::optional<QString>& text) {
    QSet<QString> roles;
    if (!text) return roles;
    for (const QString& piece : text->split(QLatin1Char(','))) {
        const QString role = piece.trimmed();
        // The split keeps empty pieces, and they are dropped here: "a, ,b,a" gives the set of a
        // and b.
        if (!role.isEmpty()) roles.insert(role);
    }
    return roles;
}

}  // namespace

const Json* guestValueAt(const Json& data, std::initializer_list<std::string_view> path) {
    const Json* at = &data;
    for (const std::string_view key : path) {
        if (!at->is_object()) return nullptr;
        const auto it = at->find(key);
        // An explicit null counts as missing, so the caller's default applies to it too. The
        // returned pointer points into `data` and is valid only while that map lives unchanged.
        if (it == at->end() || it->is_null()) return nullptr;
        at = &*it;
    }
    return at;
}

std::optional<QString> guestTextAt(const Json& data, std::initializer_list<std::string_view> path) {
    const Json* value = guestValueAt(data, path);
    if (!value) return std::nullopt;
    return core::jsonText(*value);
}

UserAccount guestAccountFromReply(const Json& data) {
    UserAccount account;
    account.data = data;
    account.token = guestTextAt(data, {"guest", "token", "token"}).value_or(QString());
    account.app = guestTextAt(data, {"guest", "token", "app"});
    account.uid = guestTextAt(data, {"guest", "token", "uid"});
    account.oid = guestTextAt(data, {"guest", "access", "oid"});
    account.type = guestTextAt(data, {"guest", "access", "type"}).value_or(QStringLiteral("free"));
    account.endTime = service::parseServerDate(guestTextAt(data, {"guest", "access", "end"}));
    account.flow = guestFlowOf(guestTextAt(data, {"guest", "access", "flow"}));
    account.init = service::parseServerDate(guestTextAt(data, {"guest", "token", "created"}));
    account.roles = guestRolesOf(guestTextAt(data, {"guest", "token", "roles"}));
    return account;
}

}  // namespace kestro::account
