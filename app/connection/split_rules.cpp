/*
 * Keeps the user's split-routing rule sets, turns them into one domain expression and a list of
 * address blocks, and sends both to the VPN side. The sets are loaded on first use into a context
 * value and stored as one JSON text. Applying the routing mode runs under the settings lock: first
 * the force-routing state, then the split rules if routing is split, then a reconnect if one is
 * due. The controller remembers the texts last computed, so that only changed ones are sent. Since
 * the controller can vanish during any suspension, it is watched through a QPointer.
 */
#include "app/connection/split_rules.h"

#include "app/connection/address_blocks.h"
#include "app/connection/routing_modes.h"
#include "app/connection/vpn_connect.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/config/remote_config.h"

#include <QPointer>
#include <QRegularExpression>

#include <exception>
#include <optional>

namespace kestro::connection {

namespace {

using core::Json;

const core::Logger splitRulesLog("SplitRules");
const QString kSplitRouteRulesKey = QStringLiteral("splitRouteRules");
// Matches no text: outside multiline mode "^" holds only at the very start, so it cannot follow a
// "-". It fills the place of the user's patterns when there are none.
const QString kSplitNothing = QStringLiteral("(?:-^-^-)");

// None means not loaded yet, which differs from a loaded but empty object.
const core::ContextValue<std::optional<SplitRouteRules>> splitRuleSets{};

// Each key must equal the name tunnelMethodName builds for that mode, since computeSplitRules
// looks the set up by it. A fresh set holds only the "default" rule, which stands for the server's
// own rules.
SplitRouteRules defaultSplitRouteRules() {
    Json sets = Json::object();
    for (const char* name : {"split_tun_domain_included", "split_proxy_domain_included",
                             "split_net_ext_domain_included", "split_tun_domain_excluded",
                             "split_proxy_domain_excluded", "split_net_ext_domain_excluded"}) {
        sets[name] = Json::array({Json{{"name", "default"}}});
    }
    return sets;
}

// A list of texts, a list of maps, or nothing for a value of any other shape.
std::optional<Json> readRuleList(const Json& value) {
    if (!value.is_array()) return std::nullopt;
    // The first item decides the shape. ["a", 5] is read as texts, a list starting with a number
    // is left out, and an empty list stays an empty list.
    if (value.empty() || value.front().is_string()) {
        Json texts = Json::array();
        for (const auto& item : value) texts.push_back(core::toStd(core::jsonText(item)));
        return texts;
    }
    if (!value.front().is_object()) return std::nullopt;
    for (const auto& item : value) {
        // The throw reaches decodeSplitRouteRules, which then rejects the whole stored text, not
        // just this list.
        if (!item.is_object()) throw std::runtime_error("rule list mixes maps and other values");
    }
    return value;
}

// None when the text cannot be read as rule sets at all.
std::optional<SplitRouteRules> decodeSplitRouteRules(const QString& text) {
    try {
        auto decoded = core::parseJson(text);
        if (!decoded || !decoded->is_object()) return std::nullopt;
        Json sets = Json::object();
        for (auto it = decoded->begin(); it != decoded->end(); ++it) {
            if (auto list = readRuleList(it.value())) sets[it.key()] = std::move(*list);
        }
        return sets;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Set while the stored rule sets could not be read: that text stays as it is, so that no
// save replaces the person's rules with the empty sets read from it.
const core::ContextValue<bool> storedRulesUnreadable{false};

void storeSplitRouteRulesText(const QString& text) {
    auto* store = core::readyPreferenceStore();
    if (!store) {
        splitRulesLog.warning(
            QStringLiteral("Failed to save splitRouteRules: no preference store"));
        return;
    }
    // The write task is a parameter, not a capture: parameters live in the coroutine frame, while
    // captures would die with the temporary lambda at the end of the statement, before the write
    // completes.
    core::spawnGuarded([](QCoro::Task<bool> write) -> QCoro::Task<> {
        const bool stored = co_await write;
        if (!stored)
            splitRulesLog.warning(QStringLiteral("Failed to save splitRouteRules: write failed"));
    }(store->setPreference(kSplitRouteRulesKey, text)));
}

// What our own engine says of an expression that fails only by its size; empty when the
// engine has no such limit.
const QString& sizeLimitError() {
    // Tries 262144 literal characters once and keeps the message. The text is compared because
    // QRegularExpression offers no error code; an empty message means this size compiled, so
    // serverRulesText must rule that out before comparing.
    static const QString error = [] {
        const QRegularExpression huge(QStringLiteral("a").repeated(1 << 18));
        return huge.isValid() ? QString() : huge.errorString();
    }();
    return error;
}

// A server expression that does not compile counts as none. The tunnel, not this side, uses
// it, so one that is only too large for our engine is passed on whole.
QString serverRulesText(std::string_view key) {
    const QString text = core::RemoteConfig::current().text(key);
    if (text.isEmpty()) return {};
    const QRegularExpression expression(text);
    if (expression.isValid()) return text;
    if (!sizeLimitError().isEmpty() && expression.errorString() == sizeLimitError()) return text;
    splitRulesLog.warning(QStringLiteral("server rules in ") + QString::fromLatin1(key) +
                          QStringLiteral(" do not compile: ") + expression.errorString());
    return {};
}

// `escaped` must already be regex-escaped. For example.com, "wildcard" gives
// "(?:^|.*\.)example\.com$", which matches example.com and a.example.com but not badexample.com.
// An unknown kind is treated as "contains".
QString patternFor(const QString& kind, const QString& escaped) {
    if (kind == QLatin1String("equals")) return QLatin1Char('^') + escaped + QLatin1Char('$');
    if (kind == QLatin1String("wildcard"))
        return QStringLiteral("(?:^|.*\\.)") + escaped + QLatin1Char('$');
    if (kind == QLatin1String("startswith"))
        return QLatin1Char('^') + escaped + QStringLiteral(".*");
    if (kind == QLatin1String("endswith")) return QStringLiteral(".*") + escaped + QLatin1Char('$');
    return QStringLiteral(".*") + escaped + QStringLiteral(".*");
}

void addUnique(QStringList& list, const QString& item) {
    if (!list.contains(item)) list.push_back(item);
}

struct UserRules {
    bool hasDefault = false;
    QStringList patterns;
};

// Sorts a rule list into patterns and address blocks; the blocks go to `cidr`, and only in
// included mode. A rule named "default", in any letter case, just sets the flag and its aliases
// are not read. Plain text entries are skipped.
UserRules readUserRules(const Json& list, bool included, QStringList& cidr) {
    UserRules rules;
    if (!list.is_array()) return rules;
    for (const auto& entry : list) {
        if (!entry.is_object()) continue;
        if (core::jsonText(entry.value("name", Json(""))).toLower() == QLatin1String("default")) {
            rules.hasDefault = true;
            continue;
        }
        // value() uses its fallback only for a missing key, so a null matchType needs the separate
        // check below to mean "contains" as well.
        const Json kindValue = entry.value("matchType", Json("contains"));
        const QString kind =
            kindValue.is_null() ? QStringLiteral("contains") : core::jsonText(kindValue);
        const Json aliases = entry.value("aliasURL", Json());
        if (!aliases.is_array()) continue;
        for (const auto& aliasValue : aliases) {
            if (!aliasValue.is_string()) continue;
            const QString alias = core::fromStd(aliasValue.get<std::string>()).trimmed();
            if (isValidIpOrCidr(alias)) {
                if (included) addUnique(cidr, normalizeCidr(alias));
                continue;
            }
            rules.patterns.push_back(patternFor(kind, QRegularExpression::escape(alias)));
        }
    }
    return rules;
}

// Updates the last computed rules at once (no suspension), so two callers never send the
// same text twice; returns the previous ones.
TextMap computeSplitRules(VpnController& controller) {
    // A copy taken before the inserts below; splitRuleChanged compares against it later.
    const TextMap previous = controller.lastSplitRules;
    const QString methodName = tunnelMethodName(controller);
    const auto modes = availableTunnelModes();
    const auto* info = findTunnelMode(modes, methodName);
    const QString filter = info ? info->filter : QString();
    const bool included = filter.contains(QLatin1String("domain_included"));
    QStringList cidr;
    // With the dynamic mode off the user's own sets are not consulted: the server's
    // "split_tunnel_rules" apply, or its included-domain rules when that text is empty or does not
    // compile.
    if (!splitFlags().splitDomainModeDynamic) {
        QString rules = serverRulesText("split_tunnel_rules");
        if (rules.isEmpty()) rules = serverRulesText("split_routing_domain_included_rules");
        controller.lastSplitRules.insert(QStringLiteral("rules"), rules);
        if (included) {
            for (const auto& block : configCidrRules()) addUnique(cidr, block);
        }
    } else if (filter.contains(QLatin1String("domain"))) {
        const auto& sets = splitRouteRules();
        const Json list = sets.is_object() ? sets.value(core::toStd(methodName), Json()) : Json();
        const UserRules user = readUserRules(list, included, cidr);
        controller.lastSplitRules.insert(
            QStringLiteral("rules"), buildDomainRegex(user.hasDefault, user.patterns, methodName));
        // The server's blocks join the user's only through the "default" rule. Both sides went
        // through normalizeCidr, so addUnique can recognise a block that appears in both.
        if (included && user.hasDefault) {
            for (const auto& block : configCidrRules()) addUnique(cidr, block);
        }
    }
    // Written in every case. In dynamic mode without a domain filter the "rules" text keeps its
    // last value while the block list becomes empty.
    controller.lastSplitRules.insert(QStringLiteral("cidrRules"), cidr.join(QLatin1Char(',')));
    return previous;
}

// A text computed for the first time counts as changed.
bool splitRuleChanged(const TextMap& previous, const TextMap& now, const QString& key) {
    // The contains test matters because value() returns an empty text for a missing key: a first
    // text that is empty would otherwise look unchanged.
    return now.contains(key) && (!previous.contains(key) || previous.value(key) != now.value(key));
}

}  // namespace

// Callers get the live sets and may edit them in place, but an edit reaches the store only through
// saveSplitRouteRules.
SplitRouteRules& splitRouteRules() {
    auto& sets = splitRuleSets.ref();
    if (!sets) sets = loadSplitRouteRules();
    return *sets;
}

SplitRouteRules loadSplitRouteRules() {
    auto* store = core::readyPreferenceStore();
    const auto stored = store ? store->getPreferenceString(kSplitRouteRulesKey) : std::nullopt;
    SplitRouteRules sets;
    // Cleared before every load, so that one readable load permits saving again.
    storedRulesUnreadable.set(false);
    // Nothing stored means a first run: the defaults are used and, given a store, written at once.
    // Without a store they only live in memory.
    if (!stored) {
        sets = defaultSplitRouteRules();
        if (store) storeSplitRouteRulesText(core::dumpJson(sets));
    } else if (auto decoded = decodeSplitRouteRules(*stored)) {
        sets = std::move(*decoded);
    } else {
        sets = Json::object();
        storedRulesUnreadable.set(true);
        splitRulesLog.warning(QStringLiteral(
            "The stored splitRouteRules cannot be read; they are kept as stored and used as none"));
    }
    splitRuleSets.set(sets);
    return sets;
}

void saveSplitRouteRules() {
    // This has to come before the flag test: splitRouteRules may trigger the first load, and it is
    // that load which sets storedRulesUnreadable.
    const QString text = core::dumpJson(splitRouteRules());
    if (storedRulesUnreadable.get()) {
        splitRulesLog.warning(QStringLiteral(
            "splitRouteRules not saved: the stored rule sets cannot be read and are kept"));
        return;
    }
    storeSplitRouteRulesText(text);
}

QCoro::Task<> buildSplitRules(VpnController& controller) {
    QPointer<VpnController> self(&controller);
    const TextMap previous = computeSplitRules(controller);
    // Both texts are copied before the first suspension, because another call may replace
    // lastSplitRules while "set_rules" is under way.
    const QString rules = controller.lastSplitRules.value(QStringLiteral("rules"));
    const QString cidrRules = controller.lastSplitRules.value(QStringLiteral("cidrRules"));
    if (splitRuleChanged(previous, controller.lastSplitRules, QStringLiteral("rules"))) {
        auto send = invokeVpnMethod(QStringLiteral("set_rules"), {{QStringLiteral("rules"), rules}},
                                    self.data());
        co_await send;
        if (!self) co_return;
    }
    if (splitRuleChanged(previous, controller.lastSplitRules, QStringLiteral("cidrRules"))) {
        auto send = invokeVpnMethod(QStringLiteral("set_cidr_rules"),
                                    {{QStringLiteral("cidrRules"), cidrRules}}, self.data());
        co_await send;
    }
}

// Examples with the one pattern "^a\.com$": included gives "(?:^a\.com$)", and with the default
// rule and server text S "((?:^a\.com$))|(S)". For excluded modes the result is reversed and
// matches what the patterns do not: the pattern ".*ads.*" gives "^(?!.*(?:.*ads.*)).*$", which
// fails on any name containing "ads".
QString buildDomainRegex(bool hasDefault, const QStringList& patterns, const QString& methodName) {
    const bool excluded = methodName.contains(QLatin1String("excluded"));
    const QString server = hasDefault
                               ? serverRulesText(excluded ? "split_routing_domain_excluded_rules"
                                                          : "split_routing_domain_included_rules")
                               : QString();
    // The group is needed because "|" binds weakest: in the lookahead below, an ungrouped "a|b"
    // would tie the leading ".*" to "a" alone.
    const QString body =
        patterns.isEmpty()
            ? kSplitNothing
            : QStringLiteral("(?:") + patterns.join(QLatin1Char('|')) + QLatin1Char(')');
    if (excluded) {
        // Without patterns the body matches nothing, so the negative lookahead holds everywhere
        // and excludes no name.
        QString result = QStringLiteral("^(?!.*") + body + QLatin1Char(')');
        if (hasDefault) result += QLatin1Char('(') + server + QLatin1Char(')');
        return result + QStringLiteral(".*$");
    }
    // An empty server text must not be joined on: "|()" would match every name and send all of
    // them the included way.
    if (!hasDefault || server.isEmpty()) return body;
    return QLatin1Char('(') + body + QStringLiteral(")|(") + server + QLatin1Char(')');
}

QStringList configCidrRules() {
    static const QRegularExpression separators(QStringLiteral("[\\s,|]+"));
    const QString text = core::RemoteConfig::current().text("split_routing_cidr_included_rules");
    QStringList blocks;
    for (const auto& item : text.split(separators, Qt::SkipEmptyParts)) {
        if (isValidIpOrCidr(item)) blocks.push_back(normalizeCidr(item));
    }
    return blocks;
}

// With `reconnect`, a live tunnel is switched off and brought back under the new mode. Without it
// a running tunnel is not switched off here, and a connect follows only if an earlier run left
// reconnectPending set.
QCoro::Task<> applyRoutingMode(VpnController& controller, bool reconnect) {
    QPointer<VpnController> self(&controller);
    try {
        auto lockingSettings = settingsLock().lock();
        // Held in a local until the try block ends, so the settings lock spans the whole sequence,
        // including the connect.
        auto settings = co_await lockingSettings;
        if (!self) co_return;
        const bool global = isGlobalMode(*self);
        // Read before the disconnect, which may change `connected`; the later steps still need to
        // know that a tunnel was up.
        const bool wasConnected = reconnect && self->connected;
        if (wasConnected) core::spawnGuarded(disconnectVpn(*self, false));
        const QString state = global ? QStringLiteral("on") : QStringLiteral("off");
        if (self->forceRoutingArgs.value(QStringLiteral("state")) != state) {
            // Taken while the settings lock is held, so code that needs both must use this order
            // or risk a deadlock. It is released at the end of this block, before any connect.
            auto lockingConnection = connectionLock().lock();
            auto connection = co_await lockingConnection;
            if (!self) co_return;
            self->forceRoutingArgs.insert(QStringLiteral("state"), state);
            // All remembered arguments are sent, not just the changed state.
            QVariantMap arguments;
            for (auto it = self->forceRoutingArgs.begin(); it != self->forceRoutingArgs.end(); ++it)
                arguments.insert(it.key(), it.value());
            auto send =
                invokeVpnMethod(QStringLiteral("set_force_routing"), arguments, self.data());
            co_await send;
            if (!self) co_return;
        }
        if (!global) {
            auto building = buildSplitRules(*self);
            co_await building;
            if (!self) co_return;
        }
        if (!wasConnected && !self->reconnectPending) co_return;
        // The mode may have been switched during the awaits above, and what was sent then belongs
        // to the old one. Connecting is left to a later run, which the pending flag lets through
        // even when it finds no tunnel up.
        if (global != isGlobalMode(*self)) {
            self->reconnectPending = true;
            co_return;
        }
        if (reconnect) {
            // A change of routing switched the tunnel off: a failure to come back is told.
            auto reconnecting = reconnectAfterChange(*self);
            co_await reconnecting;
        } else {
            // Who connects next (the connect button, the repair) reports its own outcome.
            auto connecting = connectVpn(*self, true);
            co_await connecting;
        }
        // Reached only when the connect step returns normally; an exception skips it and leaves a
        // pending reconnect marked for the next run.
        if (self) self->reconnectPending = false;
    } catch (const std::exception& error) {
        splitRulesLog.warning(QStringLiteral("routing mode not applied: ") +
                              QString::fromUtf8(error.what()));
    }
}

}  // namespace kestro::connection
