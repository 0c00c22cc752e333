/*
 * Turns the loosely typed argument map of a route into a struct with its defaults filled in. Both
 * builders use the same small readers, so a missing argument or an unknown type is treated alike
 * on either kind of route.
 */
#include "app/account/account_route_args.h"

namespace kestro::account {

namespace {

const QString kPasswordReset = QStringLiteral("pass_set");
const QString kRegister = QStringLiteral("register");

std::optional<QString> routeArgText(const QVariantMap& arguments, const char* key) {
    const auto it = arguments.find(QLatin1String(key));
    // A null value counts as missing, so the caller's default applies; an empty text is a value
    // and is kept.
    if (it == arguments.end() || !it->isValid() || it->isNull()) return std::nullopt;
    return it->toString();
}

QString routeArgTextOrEmpty(const QVariantMap& arguments, const char* key) {
    return routeArgText(arguments, key).value_or(QString());
}

QString routeArgType(const QVariantMap& arguments) {
    const QString type = routeArgTextOrEmpty(arguments, "type");
    // Any text other than "pass_set", and a missing type too, means registration.
    return type == kPasswordReset ? kPasswordReset : kRegister;
}

std::optional<PhoneEntry> routeArgPhone(const QVariantMap& arguments) {
    const QVariant value = arguments.value(QStringLiteral("phone"));
    // Only an exact PhoneEntry is accepted; a phone number given as plain text yields none.
    if (value.metaType() != QMetaType::fromType<PhoneEntry>()) return std::nullopt;
    return value.value<PhoneEntry>();
}

bool isAccountMethod(const QString& method) {
    return method == QLatin1String("email") || method == QLatin1String("phone") ||
           method == QLatin1String("username");
}

// A password reset uses "email" whatever was given. Otherwise a known method wins, then a phone,
// then a user name: accType "other" with no phone and username "ann" gives "username".
QString settledAccountMethod(const AccountRouteArgs& args, const std::optional<QString>& given) {
    if (args.type == kPasswordReset) return QStringLiteral("email");
    if (given && isAccountMethod(*given)) return *given;
    if (args.phone) return QStringLiteral("phone");
    if (!args.username.isEmpty()) return QStringLiteral("username");
    return QStringLiteral("email");
}

}  // namespace

CodeRouteArgs codeRouteArgs(const QVariantMap& arguments) {
    CodeRouteArgs args;
    args.type = routeArgType(arguments);
    args.name = routeArgTextOrEmpty(arguments, "name");
    args.prev = routeArgText(arguments, "prev").value_or(QStringLiteral("code"));
    args.phone = routeArgPhone(arguments);
    return args;
}

AccountRouteArgs accountRouteArgs(const QVariantMap& arguments) {
    AccountRouteArgs args;
    args.type = routeArgType(arguments);
    args.username = routeArgTextOrEmpty(arguments, "username");
    args.name = routeArgTextOrEmpty(arguments, "name");
    args.prev = routeArgText(arguments, "prev").value_or(QStringLiteral("register"));
    args.phone = routeArgPhone(arguments);
    args.code = routeArgText(arguments, "code");
    args.referral = routeArgText(arguments, "referral");
    // Tested for presence first, so a missing "sub" leaves the struct's own default in place.
    if (arguments.contains(QStringLiteral("sub"))) {
        args.sub = arguments.value(QStringLiteral("sub")).toBool();
    }
    // Has to come after type, username and phone are set, because the choice reads all three from
    // `args`.
    args.accType = settledAccountMethod(args, routeArgText(arguments, "accType"));
    return args;
}

}  // namespace kestro::account
