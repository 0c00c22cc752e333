/*
 * Maps route names to screen factories and builds a screen from a navigation's state.
 * `buildRouteScreen` checks the name against the route table, finds the factory, lets
 * `readRouteArguments` reduce the raw input to the keys that route knows, and calls the factory.
 * Each way this can fail ends in the `notFoundScreen` hook. The factories live in a registry per
 * execution context, so registration has to happen in the context that later builds the screens.
 */
#include "app/core/routing/route_table.h"

#include "app/core/base/app_log.h"
#include "app/core/base/execution_context.h"
#include "app/core/config/remote_config.h"
#include "app/core/routing/route_extra_codec.h"
#include "app/core/routing/route_hooks.h"
#include "app/core/routing/route_names.h"

namespace kestro::core {

namespace {

const Logger routesLog("Routes");
const ContextValue<QHash<QString, RouteScreenFactory>> screenFactories;

// A key holding a null or invalid value counts as missing; an empty text counts as present.
bool present(const QVariantMap& args, const char* key) {
    const auto it = args.find(QLatin1String(key));
    return it != args.end() && it->isValid() && !it->isNull();
}

void copyText(const QVariantMap& args, QVariantMap& out, const char* key,
              std::optional<QString> fallback = std::nullopt) {
    // Any present value is converted to text, so a number 5 arrives as "5". An empty text is kept
    // and does not trigger the fallback.
    if (present(args, key)) {
        out.insert(QLatin1String(key), args.value(QLatin1String(key)).toString());
    } else if (fallback) {
        // An empty `QString` as fallback still inserts the key, so the screen finds an empty text;
        // without a fallback the key stays out of the map.
        out.insert(QLatin1String(key), *fallback);
    }
}

void copyTruthy(const QVariantMap& args, QVariantMap& out, const char* key) {
    if (!present(args, key)) return;
    // The value goes through text first, so a boolean from an extra and a word from the query are
    // judged by the same rule. A missing key is left out rather than set to false.
    out.insert(
        QLatin1String(key),
        isTruthyConfigValue(std::optional<QString>(args.value(QLatin1String(key)).toString())));
}

// "prev" is read from an extra map only, never from the query.
void copyPrev(const QVariantMap& args, bool fromExtra, QVariantMap& out, const QString& fallback) {
    if (fromExtra && present(args, "prev")) {
        out.insert(QStringLiteral("prev"), args.value(QStringLiteral("prev")).toString());
    } else {
        out.insert(QStringLiteral("prev"), fallback);
    }
}

// An unknown or missing type becomes "register", so the result is one of two values.
QString formType(const QVariantMap& args) {
    const QString type = args.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("register") || type == QLatin1String("pass_set")) return type;
    return QStringLiteral("register");
}

void copyPhone(const QVariantMap& args, QVariantMap& out) {
    const QVariant value = args.value(QStringLiteral("phone"));
    // A typed value (the account's phone entry) is used unchanged.
    QVariant phone = routeValueTypeOf(value) ? value : routeHooks().phoneEntryFromRouteArgs(args);
    // The hook gets the whole argument map, not just "phone", and an invalid answer leaves the key
    // out.
    if (phone.isValid()) out.insert(QStringLiteral("phone"), phone);
}

// The type must match exactly, with no conversion; anything else is dropped, and the screen has to
// cope without the callback.
void copyFunction(const QVariantMap& args, QVariantMap& out, const char* key, QMetaType wanted) {
    const QVariant value = args.value(QLatin1String(key));
    if (value.metaType() == wanted) out.insert(QLatin1String(key), value);
}

// An empty list passes, so it is handed on as an empty list, while one item of another type
// rejects the whole list.
bool isListOfMaps(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantList) return false;
    for (const auto& item : value.toList()) {
        if (item.typeId() != QMetaType::QVariantMap) return false;
    }
    return true;
}

// Keeps ASCII digits only: "12-3 4" becomes "1234". Digits of other scripts are dropped.
QString digitsOnly(const QString& text) {
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
    }
    return digits;
}

}  // namespace

QVariantMap routeScreenArguments(const RouteState& state) {
    // The two sources are not merged. With an extra of {"name": "ada"}, a "type" in the query is
    // ignored, and even an empty extra map hides the query.
    if (state.extra.typeId() == QMetaType::QVariantMap) return state.extra.toMap();
    return state.query;
}

// Works as an allow-list: a key not read in the route's branch does not reach the screen, and a
// name without a branch, such as "home", gets an empty map.
QVariantMap readRouteArguments(const QString& name, const RouteState& state) {
    const QVariantMap args = routeScreenArguments(state);
    const bool fromExtra = state.extra.typeId() == QMetaType::QVariantMap;
    QVariantMap out;
    if (name == QLatin1String("login")) {
        copyText(args, out, "name");
        copyText(args, out, "password");
        copyPrev(args, fromExtra, out, QStringLiteral("login"));
    } else if (name == QLatin1String("code")) {
        out.insert(QStringLiteral("type"), formType(args));
        copyText(args, out, "name", QString());
        copyPrev(args, fromExtra, out, QStringLiteral("code"));
        copyPhone(args, out);
    } else if (name == QLatin1String("register")) {
        out.insert(QStringLiteral("type"), formType(args));
        const QString accType = args.value(QStringLiteral("accType")).toString();
        if (accType == QLatin1String("email") || accType == QLatin1String("phone") ||
            accType == QLatin1String("username")) {
            // Unlike "type", an unknown account type has no default and is left out.
            out.insert(QStringLiteral("accType"), accType);
        }
        copyText(args, out, "name", QString());
        copyText(args, out, "username", QString());
        copyPrev(args, fromExtra, out, QStringLiteral("register"));
        copyPhone(args, out);
        // A code that is present but has no digits is passed on as an empty text, not as absent.
        if (present(args, "code")) {
            out.insert(QStringLiteral("code"),
                       digitsOnly(args.value(QStringLiteral("code")).toString()));
        }
        copyText(args, out, "referral");
        copyTruthy(args, out, "sub");
    } else if (name == QLatin1String("nodes")) {
        copyText(args, out, "type");
        const QString type = out.value(QStringLiteral("type")).toString();
        // The tab is worked out from the copied type: "regular" gives 1, "vip" gives 2, and a
        // missing or other type gives 0. The type itself is passed on as well.
        out.insert(QStringLiteral("initialTab"), type == QLatin1String("regular") ? 1
                                                 : type == QLatin1String("vip")   ? 2
                                                                                  : 0);
    } else if (name == QLatin1String("share")) {
        copyText(args, out, "scrollTo");
    } else if (name == QLatin1String("sharePoster")) {
        copyText(args, out, "uid");
        copyText(args, out, "referral_link");
    } else if (name == QLatin1String("agentPage")) {
        copyFunction(args, out, "onBack", QMetaType::fromType<RouteTextCallback>());
    } else if (name == QLatin1String("faq")) {
        copyText(args, out, "title");
        copyTruthy(args, out, "contain");
    } else if (name == QLatin1String("topSites")) {
        // A fixed value: whatever the navigation carries under this key is ignored.
        out.insert(QStringLiteral("afterConnect"), false);
    } else if (name == QLatin1String("unbind")) {
        const QVariant tokens = args.value(QStringLiteral("tokens"));
        if (isListOfMaps(tokens)) out.insert(QStringLiteral("tokens"), tokens);
        copyFunction(args, out, "login", QMetaType::fromType<RouteLoginCallback>());
    } else if (name == QLatin1String("about")) {
        // The {{source}} and {{lang}} placeholders are passed on unfilled.
        out.insert(QStringLiteral("logoTemplate"),
                   QStringLiteral("assets/images/alias/{{source}}/logo{{lang}}.png"));
    } else if (name == QLatin1String("webPage")) {
        copyText(args, out, "initUrl", QString());
    } else if (name == QLatin1String("recoverUsername")) {
        copyFunction(args, out, "setRecoveredCred", QMetaType::fromType<RouteTextCallback>());
    } else if (name == QLatin1String("qrLoginScanner")) {
        copyTruthy(args, out, "returnToken");
    }
    return out;
}

void registerRouteScreen(const QString& name, RouteScreenFactory factory) {
    // Registering a name again replaces its earlier factory.
    screenFactories.ref().insert(name, std::move(factory));
}

void registerRouteScreen(const QString& name,
                         std::function<QWidget*(const QVariantMap& arguments)> factory) {
    // An empty function has to be caught before wrapping: the lambda below would count as a real
    // factory, so the name would be listed as registered and the call would throw.
    if (!factory) {
        registerRouteScreen(name, nullptr);
        return;
    }
    registerRouteScreen(name, [factory = std::move(factory)](const QVariantMap& arguments,
                                                             QWidget*) { return factory(arguments); });
}

void registerRouteScreen(const QString& name, std::nullptr_t) {
    // The explicit empty `RouteScreenFactory` selects the first overload; passing `nullptr` on
    // would call this function again without end.
    registerRouteScreen(name, RouteScreenFactory());
}

void unregisterRouteScreen(const QString& name) { screenFactories.ref().remove(name); }

QStringList registeredRouteScreenNames() {
    const auto& factories = screenFactories.ref();
    QStringList names;
    for (const QString& name : routeTableNames()) {
        const auto it = factories.find(name);
        // A name registered with no screen still has an entry, holding an empty function, so
        // finding the key is not enough.
        if (it != factories.end() && *it) names.append(name);
    }
    QStringList others;
    for (auto it = factories.begin(); it != factories.end(); ++it) {
        if (*it && !routeTableNames().contains(it.key())) others.append(it.key());
    }
    // Hash order is unspecified, so sorting gives the extra names a stable order.
    others.sort();
    return names + others;
}

QWidget* buildRouteScreen(const QString& name, const RouteState& state, QWidget* parent) {
    // "luckySpin" has a row but no screen of its own.
    if (!routeTableNames().contains(name) || name == QLatin1String("luckySpin")) {
        return routeHooks().notFoundScreen();
    }
    const auto& factories = screenFactories.ref();
    const auto it = factories.find(name);
    if (it == factories.end() || !*it) return routeHooks().notFoundScreen();
    try {
        // Arguments are read inside the `try` as well, so a failure there is handled like one in
        // the factory. A factory that returns null falls through to the not-found screen without a
        // log entry.
        if (QWidget* screen = (*it)(readRouteArguments(name, state), parent)) return screen;
    } catch (const std::exception& error) {
        routesLog.warning(
            QStringLiteral("screen %1 failed: %2").arg(name, QString::fromUtf8(error.what())));
    } catch (...) {
        routesLog.warning(QStringLiteral("screen %1 failed").arg(name));
    }
    // The hook takes no parent, so this screen, unlike one from a factory, is made without being
    // offered `parent`; the caller has to place it.
    return routeHooks().notFoundScreen();
}

}  // namespace kestro::core
