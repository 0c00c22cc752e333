#pragma once

#include "app/connection/address_blocks.h"
#include "app/core/base/json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace kestro::connection {

class VpnController;

// One rule of a rule set: {"name", "aliasURL": [texts], "matchType", "logo", "desc"}. The name
// "default" stands for the server's own rules.
using SplitRule = core::Json;
// Routing-mode name -> list of SplitRule, newest first; the preference "splitRouteRules".
using SplitRouteRules = core::Json;

// The rule sets of this context, loaded from the preference on first use.
[[nodiscard]] SplitRouteRules& splitRouteRules();
// Reads the preference again (writing the default sets when there is none) and replaces the
// rule sets with what it holds; unreadable text gives no sets, is logged and is kept.
SplitRouteRules loadSplitRouteRules();
// Writes the rule sets back; a failure is logged. While the stored text could not be read
// nothing is written over it (logged too).
void saveSplitRouteRules();

// Computes the domain expression and the address blocks of the current split mode and sends
// each of them when it differs from what was computed last.
QCoro::Task<> buildSplitRules(VpnController& controller);
[[nodiscard]] QString buildDomainRegex(bool hasDefault, const QStringList& patterns,
                                       const QString& methodName);
// The server's address blocks, valid ones only, each with its prefix length.
[[nodiscard]] QStringList configCidrRules();

}  // namespace kestro::connection
