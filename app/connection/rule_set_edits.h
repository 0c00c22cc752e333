#pragma once

#include "app/connection/split_rules.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestro::core {
class Translator;
}

namespace kestro::connection {

// The match kinds a typed rule can have, in the selector's order.
[[nodiscard]] const QStringList& ruleMatchKinds();

// The name a typed entry is stored under: trimmed, and a web address reduced to its host.
[[nodiscard]] QString typedRuleName(const QString& text);
// A typed rule: the name as its one alias, with the chosen match kind.
[[nodiscard]] SplitRule typedRule(const QString& name, const QString& matchKind);

// The rule set of `mode` as a list, empty when there is none.
[[nodiscard]] core::Json ruleSetOf(const SplitRouteRules& sets, const QString& mode);
// A rule's name; a plain text entry is its own name.
[[nodiscard]] QString ruleName(const core::Json& rule);
[[nodiscard]] QStringList ruleAliases(const core::Json& rule);
// Whether `list` holds a rule named `name`.
[[nodiscard]] bool ruleSetHasName(const core::Json& list, const QString& name,
                                  Qt::CaseSensitivity sensitivity);

// How a rule row reads: its title, its second line (empty for none) and the text a tap on it
// shows.
[[nodiscard]] QString ruleTitle(const core::Json& rule, const core::Translator& translator);
[[nodiscard]] QString ruleKindLine(const core::Json& rule, const core::Translator& translator);
[[nodiscard]] QString ruleDescription(const core::Json& rule, const core::Translator& translator);

// The image bytes of a logo: the Base64 after its last ",", or the whole logo without one;
// empty when that is no Base64.
[[nodiscard]] QByteArray logoImageData(const QString& logo);

}  // namespace kestro::connection
