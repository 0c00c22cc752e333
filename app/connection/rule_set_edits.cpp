/*
 * Turns what a user types into split rules and reads rule entries back for display. An entry is
 * either plain text or an object with a name, aliases and a match kind; the readers accept both
 * and give empty results for other shapes. Title, kind line and description build on the name and
 * alias readers and give the rule named "default" translated texts of its own.
 */
#include "app/connection/rule_set_edits.h"

#include "app/core/config/translator.h"

#include <QUrl>

#include <algorithm>

namespace kestro::connection {

namespace {

const QString kRuleSetDefault = QStringLiteral("default");
const QString kRuleSetContains = QStringLiteral("contains");

}  // namespace

const QStringList& ruleMatchKinds() {
    static const QStringList kinds = {"wildcard", "contains", "equals", "startswith", "endswith"};
    return kinds;
}

QString typedRuleName(const QString& text) {
    const QString trimmed = text.trimmed();
    if (isValidIpOrCidr(trimmed)) return trimmed;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty()) return url.host();
    return trimmed;
}

SplitRule typedRule(const QString& name, const QString& matchKind) {
    return SplitRule{{"name", core::toStd(name)},
                     {"aliasURL", core::Json::array({core::toStd(name)})},
                     {"matchType", core::toStd(matchKind)}};
}

// The result is a copy: changing it does not touch `sets` until the caller writes it back.
core::Json ruleSetOf(const SplitRouteRules& sets, const QString& mode) {
    if (!sets.is_object()) return core::Json::array();
    const auto found = sets.find(core::toStd(mode));
    if (found == sets.end() || !found->is_array()) return core::Json::array();
    return *found;
}

QString ruleName(const core::Json& rule) {
    if (rule.is_string()) return core::fromStd(rule.get<std::string>());
    if (!rule.is_object()) return {};
    const auto name = rule.find("name");
    return name != rule.end() && name->is_string() ? core::fromStd(name->get<std::string>())
                                                   : QString();
}

QStringList ruleAliases(const core::Json& rule) {
    if (rule.is_string()) return {core::fromStd(rule.get<std::string>())};
    QStringList aliases;
    if (!rule.is_object()) return aliases;
    const auto list = rule.find("aliasURL");
    if (list == rule.end() || !list->is_array()) return aliases;
    for (const auto& alias : *list) {
        if (alias.is_string()) aliases << core::fromStd(alias.get<std::string>());
    }
    return aliases;
}

// An entry without a readable name counts as having an empty one, so an empty `name` matches it.
bool ruleSetHasName(const core::Json& list, const QString& name, Qt::CaseSensitivity sensitivity) {
    if (!list.is_array()) return false;
    for (const auto& rule : list) {
        if (ruleName(rule).compare(name, sensitivity) == 0) return true;
    }
    return false;
}

QString ruleTitle(const core::Json& rule, const core::Translator& translator) {
    const QString name = ruleName(rule);
    if (name == kRuleSetDefault)
        return translator.translate(QStringLiteral("split_routing_rules_label"));
    return name;
}

QString ruleKindLine(const core::Json& rule, const core::Translator& translator) {
    if (ruleName(rule) == kRuleSetDefault) return {};
    const QStringList aliases = ruleAliases(rule);
    // all_of is true for an empty list, so the emptiness test keeps a rule without aliases from
    // reading as an address rule. A single domain among the aliases is enough to show the match
    // kind instead.
    const bool blocks = !aliases.isEmpty() &&
                        std::all_of(aliases.begin(), aliases.end(),
                                    [](const QString& alias) { return isValidIpOrCidr(alias); });
    if (blocks) return translator.translate(QStringLiteral("cidr_rule_label"));
    // Stays in force for plain text entries and for objects whose matchType is absent or no text.
    QString kind = kRuleSetContains;
    if (rule.is_object()) {
        const auto found = rule.find("matchType");
        if (found != rule.end() && found->is_string())
            kind = core::fromStd(found->get<std::string>());
    }
    return translator.translate(QStringLiteral("regex_operator")) + QStringLiteral(": ") +
           translator.translate(QStringLiteral("regex_operator_") + kind);
}

QString ruleDescription(const core::Json& rule, const core::Translator& translator) {
    if (ruleName(rule) == kRuleSetDefault) {
        return translator.translate(QStringLiteral("split_routing_rules_desc"));
    }
    if (rule.is_object()) {
        const auto desc = rule.find("desc");
        if (desc != rule.end() && desc->is_string()) return core::fromStd(desc->get<std::string>());
    }
    return ruleAliases(rule).join(QStringLiteral(", "));
}

QByteArray logoImageData(const QString& logo) {
    // Drops a data-URL prefix: "data:image/png;base64,AAAA" leaves "AAAA". The abort option
    // rejects the whole text at a stray character, where the default would skip it and return
    // damaged bytes.
    const qsizetype comma = logo.lastIndexOf(QLatin1Char(','));
    const QString data = comma < 0 ? logo : logo.mid(comma + 1);
    auto decoded = QByteArray::fromBase64Encoding(data.trimmed().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

}  // namespace kestro::connection
