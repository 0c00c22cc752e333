/*
 * Checks how the user's rule sets and the server's rules become one domain expression and one list
 * of address blocks, how the sets are stored, and what is sent to the engine. A test fills the
 * remote config, picks a split mode, puts rules into the shared splitRouteRules object and runs
 * buildSplitRules or applyRoutingMode. The fake host records the calls, and the tests compare
 * their arguments, number and order. The controller remembers what it sent last, so an earlier run
 * in the same test decides whether a later one sends again.
 */
#include "app/connection/split_rules.h"

#include "app/connection/routing_modes.h"
#include "app/core/config/remote_config.h"
#include "tests/app/connection/vpn_fixture.h"

namespace kestro::connection::testing {
namespace {

using core::Json;

class SplitRulesTest : public VpnTest {
protected:
    void useSplitMode(const char* splitDomain, const QString& filter) {
        core::RemoteConfig::current().routingModes =
            Json{{"split_app", false}, {"split_domain", splitDomain}};
        applySplitConfig(controller.get());
        // Split scope comes before the filter, since the filter reads as empty while the mode is
        // global.
        runTask(setGlobalMode(*controller, false));
        setSplitFilter(*controller, filter);
    }

    void setRemote(const char* key, const char* value) {
        core::RemoteConfig::current().values[key] = value;
    }
    void setRemote(const char* key, const QString& value) {
        core::RemoteConfig::current().values[key] = core::toStd(value);
    }

    void setRuleSet(const QString& mode, Json rules) {
        // Changes the sets in memory only; nothing is saved. The key has to be the full mode name,
        // as returned by tunnelMethodName.
        splitRouteRules()[core::toStd(mode)] = std::move(rules);
    }

    QString lastSent(const QString& method, const char* key) {
        const auto calls = host.callsOf(method);
        // The marker tells a call that was never made from one that carried empty text, which is a
        // valid value for both kinds of rules.
        if (calls.empty()) return QStringLiteral("<none>");
        return calls.back().arguments.toMap().value(QString::fromLatin1(key)).toString();
    }
};

TEST_F(SplitRulesTest, DomainExpressions) {
    // One-letter server rules make it easy to see where they land in the expected expressions.
    setRemote("split_routing_domain_included_rules", "S");
    setRemote("split_routing_domain_excluded_rules", "X");
    // Matches example.com and a.example.com but not myexample.com, because the name must follow
    // the start of the text or a dot.
    const QString wildcard = QStringLiteral("(?:^|.*\\.)example\\.com$");
    struct Case {
        bool hasDefault;
        QStringList patterns;
        QString method;
        QString expected;
    };
    // Without patterns the user part is "-^-^-", which can't match, as the start of the text never
    // follows a character. Included modes join the user and server parts as alternatives, so "a"
    // and "b" with the default give "((?:a|b))|(S)". Excluded modes put the user part into a
    // negative lookahead, and the server part, if used, comes after it.
    const std::vector<Case> cases{
        {true, {}, "split_proxy_domain_included", "((?:-^-^-))|(S)"},
        {false, {}, "split_proxy_domain_included", "(?:-^-^-)"},
        {false, {wildcard}, "split_proxy_domain_included", "(?:" + wildcard + ")"},
        {false, {wildcard}, "split_proxy_domain_excluded", "^(?!.*(?:" + wildcard + ")).*$"},
        {true, {wildcard}, "split_proxy_domain_excluded", "^(?!.*(?:" + wildcard + "))(X).*$"},
        {false, {}, "split_proxy_domain_excluded", "^(?!.*(?:-^-^-)).*$"},
        {true, {"a", "b"}, "split_proxy_domain_included", "((?:a|b))|(S)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(buildDomainRegex(c.hasDefault, c.patterns, c.method), c.expected);
    }
    setRemote("split_routing_domain_included_rules", "(unclosed");
    // A server expression that doesn't compile is left out, as if the default rule were absent.
    // Joined in, it would have made the user's part invalid too.
    EXPECT_EQ(buildDomainRegex(true, {}, "split_proxy_domain_included"), "(?:-^-^-)");
}

TEST_F(SplitRulesTest, AddressesAndBlocks) {
    // The prefix may run from 0 to 32 for IPv4 and to 128 for IPv6. Spaces around the whole text
    // are ignored, but those inside it are not.
    const std::vector<std::pair<QString, bool>> cases{
        {"1.2.3.4", true},
        {"1.2.3.4/33", false},
        {"1.2.3.4/x", false},
        {"::1/128", true},
        {"::1/129", false},
        {"1.2.3.4/0", true},
        {" 10.0.0.0/8 ", true},
        {"example.com", false},
        {"1.2.3.4/", false},
        {"", false},
        // Only canonical forms: shorthand, octal, hex, zones and odd prefixes are refused.
        {"1", false},
        {"127.1", false},
        {"10.1.2", false},
        {"017.0.0.1", false},
        {"0x7f.0.0.1", false},
        {"4294967295", false},
        {"fe80::1%eth0", false},
        {"1.2.3.4/ 8", false},
        {"1.2.3.4/+8", false},
        {"1.2.3.4/08", false},
        {"1.2.3.4/8", true},
        {"fe80::1/64", true},
        {"::ffff:1.2.3.4", true},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(isValidIpOrCidr(text), valid) << text.toStdString();
    // A bare address becomes a block of one: /32 for IPv4, /128 for IPv6. An existing prefix is
    // kept.
    EXPECT_EQ(normalizeCidr(" 10.0.0.1 "), "10.0.0.1/32");
    EXPECT_EQ(normalizeCidr("::1"), "::1/128");
    EXPECT_EQ(normalizeCidr("10.0.0.0/8"), "10.0.0.0/8");
    setRemote("split_routing_cidr_included_rules", " 1.1.1.1,2.2.2.0/24|bad 127.1 fe80::1%eth0");
    // Spaces, commas and bars all separate entries. The last three fail the check above and are
    // dropped without affecting the valid ones.
    EXPECT_EQ(configCidrRules().join(','), "1.1.1.1/32,2.2.2.0/24");
}

TEST_F(SplitRulesTest, DefaultRuleSetsAreWrittenWhenAbsentAndBadTextGivesNone) {
    const auto sets = loadSplitRouteRules();
    ASSERT_EQ(sets.size(), 6u);
    EXPECT_EQ(sets.begin().key(), "split_tun_domain_included");
    EXPECT_EQ(sets["split_proxy_domain_excluded"], Json::array({Json{{"name", "default"}}}));
    // The defaults are written in the background, so the test waits for the key before it reads
    // the text back.
    spinUntil([&] { return preferences->getPreferenceString("splitRouteRules").has_value(); });
    EXPECT_EQ(core::parseJson(*preferences->getPreferenceString("splitRouteRules")).value(), sets);

    // Removing one mode's default leaves the others.
    splitRouteRules()["split_proxy_domain_included"] = Json::array();
    EXPECT_EQ(splitRouteRules()["split_net_ext_domain_included"].size(), 1u);

    // The list under "a" mixes an object with plain text. One such list makes the whole text count
    // as unreadable, not just its own key.
    runTask(preferences->setPreference("splitRouteRules",
                                       R"({"a":[{"name":"x"},"y"],"b":["t",1],"c":5})"));
    EXPECT_TRUE(loadSplitRouteRules().empty());
    runTask(preferences->setPreference("splitRouteRules", R"({"b":["t",1],"c":5,"d":[]})"));
    // A list without objects is kept with its values turned into text, so 1 becomes "1". "c" is no
    // list and is dropped, while the empty list stays.
    EXPECT_EQ(loadSplitRouteRules(), (Json{{"b", {"t", "1"}}, {"d", Json::array()}}));
    runTask(preferences->setPreference("splitRouteRules", "not json"));
    EXPECT_TRUE(loadSplitRouteRules().empty());
}

// Stored rule sets that cannot be read count as none, and no save writes over them (a write
// shows in the store at once); once readable sets are stored again, saving works as before.
TEST_F(SplitRulesTest, UnreadableStoredRuleSetsAreNeverWrittenOver) {
    const Json rule{{"name", "example.org"}};
    // Three ways to be unreadable: no JSON at all, a mixed list, and valid JSON whose top level
    // isn't an object.
    for (const char* text : {"not json", R"({"a":[{"name":"x"},"y"]})", "[1,2]"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(runTask(preferences->setPreference("splitRouteRules", text)));
        EXPECT_TRUE(loadSplitRouteRules().empty());
        // The sets in memory can still be changed and used; just the save after this is held back,
        // so the stored text survives unaltered.
        splitRouteRules()["split_proxy_domain_included"] = Json::array({rule});
        saveSplitRouteRules();
        EXPECT_EQ(preferences->getPreferenceString("splitRouteRules"), QString::fromUtf8(text));
    }
    ASSERT_TRUE(runTask(preferences->setPreference("splitRouteRules", R"({"b":[]})")));
    // Loading readable text is what lifts the block, so it has to come before the save below.
    ASSERT_EQ(loadSplitRouteRules(), (Json{{"b", Json::array()}}));
    splitRouteRules()["b"] = Json::array({rule});
    saveSplitRouteRules();
    const auto stored = preferences->getPreferenceString("splitRouteRules");
    ASSERT_TRUE(stored);
    EXPECT_EQ(core::parseJson(*stored).value(), (Json{{"b", {rule}}}));
}

TEST_F(SplitRulesTest, UserRulesBuildTheExpressionAndBlocks) {
    setRemote("split_routing_cidr_included_rules", "9.9.9.9 10.0.0.1");
    setRemote("split_routing_domain_included_rules", "S");
    useSplitMode("dynamic", "domain_included");
    const QString mode = tunnelMethodName(*controller);
    ASSERT_EQ(mode, "split_proxy_domain_included");
    // Contains entries that must be skipped, namely the number 7 and the plain text "skipped". The
    // rule named "DEFAULT" isn't a pattern: it switches the server's rules on, whatever its letter
    // case.
    setRuleSet(mode,
               Json::array({Json{{"name", "Example"},
                                 {"aliasURL", {" example.com ", "10.0.0.1", 7}},
                                 {"matchType", "wildcard"}},
                            "skipped",
                            Json{{"name", "Eq"}, {"aliasURL", {"a.b"}}, {"matchType", "equals"}},
                            Json{{"name", "DEFAULT"}}}));
    runTask(buildSplitRules(*controller));
    // " example.com " is trimmed and becomes the wildcard form, "a.b" with "equals" becomes
    // ^a\.b$, and the default rule adds (S).
    EXPECT_EQ(lastSent("set_rules", "rules"), "((?:(?:^|.*\\.)example\\.com$|^a\\.b$))|(S)");
    // The user's blocks come first, then the server's that aren't already there.
    EXPECT_EQ(lastSent("set_cidr_rules", "cidrRules"), "10.0.0.1/32,9.9.9.9/32");

    // Excluded sets drop address aliases and the server's blocks.
    setSplitFilter(*controller, "domain_excluded");
    setRuleSet(tunnelMethodName(*controller),
               Json::array({Json{{"name", "Example"},
                                 {"aliasURL", {"example.com", "10.0.0.1"}},
                                 {"matchType", "wildcard"}}}));
    runTask(buildSplitRules(*controller));
    // This set has no default rule, so nothing follows the lookahead.
    EXPECT_EQ(lastSent("set_rules", "rules"), "^(?!.*(?:(?:^|.*\\.)example\\.com$)).*$");
    // The empty list is really sent, as lastSent would otherwise still return the blocks of the
    // included mode.
    EXPECT_EQ(lastSent("set_cidr_rules", "cidrRules"), "");
}

TEST_F(SplitRulesTest, FixedModeUsesTheServerRulesOnly) {
    setRemote("split_tunnel_rules", "T");
    setRemote("split_routing_cidr_included_rules", "1.1.1.1");
    useSplitMode("fixed", "domain_included");
    // Even an empty user set, without a default rule, doesn't keep the server's rules out in fixed
    // mode.
    setRuleSet(tunnelMethodName(*controller), Json::array());
    runTask(buildSplitRules(*controller));
    // The text is sent as it is, with no group around it, and comes from another key than in
    // dynamic mode.
    EXPECT_EQ(lastSent("set_rules", "rules"), "T");
    EXPECT_EQ(lastSent("set_cidr_rules", "cidrRules"), "1.1.1.1/32");
}

// Server lists too large for our own expression engine are the tunnel's to use: passed on
// whole, in fixed and in dynamic mode.
TEST_F(SplitRulesTest, LargeServerRuleListsArePassedOnWhole) {
    QStringList domains;
    for (int i = 0; i < 5000; ++i) domains << QStringLiteral("(?:^|.*\\.)site%1\\.example$").arg(i);
    const QString large = domains.join(QLatin1Char('|'));
    // Guards the test itself: with a shorter text it would no longer cover the large case.
    ASSERT_GT(large.size(), 100000);
    setRemote("split_tunnel_rules", large);
    useSplitMode("fixed", "domain_included");
    setRuleSet(tunnelMethodName(*controller), Json::array());
    runTask(buildSplitRules(*controller));
    EXPECT_EQ(lastSent("set_rules", "rules"), large);

    setRemote("split_routing_domain_included_rules", large);
    // Unlike the unclosed expression in the earlier test, a text that is merely too large must not
    // be taken for an invalid one and dropped.
    EXPECT_EQ(buildDomainRegex(true, {}, "split_proxy_domain_included"),
              "((?:-^-^-))|(" + large + ")");
}

TEST_F(SplitRulesTest, SendsOnlyWhatChanged) {
    useSplitMode("dynamic", "domain_included");
    runTask(buildSplitRules(*controller));
    // Nothing was sent before, so the first run sends both parts, even though the block list is
    // empty.
    EXPECT_EQ(host.count("set_rules"), 1);
    EXPECT_EQ(host.count("set_cidr_rules"), 1);
    EXPECT_EQ(lastSent("set_cidr_rules", "cidrRules"), "");
    runTask(buildSplitRules(*controller));
    // The second run builds the same two values, finds them equal to those sent last, and makes no
    // call.
    EXPECT_EQ(host.count("set_rules"), 1);
    EXPECT_EQ(host.count("set_cidr_rules"), 1);

    // Split scope without a filter keeps the rules and sends only changed blocks.
    controller->setSplitModeFilterValue(QString());
    ASSERT_EQ(tunnelMethodName(*controller), "split_proxy");
    // Changes the remembered value by hand, so the empty block list now differs from it and is
    // sent a second time.
    controller->lastSplitRules.insert("cidrRules", "stale");
    runTask(buildSplitRules(*controller));
    EXPECT_EQ(host.count("set_rules"), 1);
    EXPECT_EQ(host.count("set_cidr_rules"), 2);
}

TEST_F(SplitRulesTest, RoutingModeSendsForceRoutingOnceThenRules) {
    runTask(applyRoutingMode(*controller));
    ASSERT_EQ(host.count("set_force_routing"), 1);
    // A fresh controller is in global scope, where force routing is on and no rules are sent.
    EXPECT_EQ(lastSent("set_force_routing", "state"), "on");
    runTask(applyRoutingMode(*controller));
    EXPECT_EQ(host.count("set_force_routing"), 1);
    EXPECT_EQ(host.count("set_rules"), 0);

    useSplitMode("dynamic", "domain_included");
    runTask(applyRoutingMode(*controller));
    QStringList order;
    for (const auto& call : host.calls) order << call.method;
    // The first entry is left over from the global run above; the others belong to this one. Force
    // routing is switched before the rules go out.
    EXPECT_EQ(order, (QStringList{"set_force_routing", "set_force_routing", "set_rules",
                                  "set_cidr_rules"}));
    EXPECT_EQ(lastSent("set_force_routing", "state"), "off");
}

TEST_F(SplitRulesTest, ReconnectWhileConnectedRunsOffRoutingOn) {
    controller->connected = true;
    // The handler clears the flag as the reply is given, so the controller is really disconnected
    // when the routing step begins.
    host.on("off", [this](const engine::MethodCall&, const engine::MethodReply& r) {
        controller->connected = false;
        r.success();
    });
    host.reply("get_status", QVariantMap{{"connected", false}});
    runTask(applyRoutingMode(*controller, true));
    QStringList order;
    for (const auto& call : host.calls) {
        // Status queries are left out, since how many are made is not what this test is about.
        if (call.method != "get_status") order << call.method;
    }
    // Routing changes between off and on, so the new connection starts with the new setting. The
    // mode is global, hence no rules in between.
    EXPECT_EQ(order, (QStringList{"off", "set_force_routing", "on"}));
    EXPECT_FALSE(controller->reconnectPending);
}

TEST_F(SplitRulesTest, AReconnectThatFailsAfterARoutingChangeIsReported) {
    controller->connected = true;
    host.on("off", [this](const engine::MethodCall&, const engine::MethodReply& r) {
        controller->connected = false;
        r.success();
    });
    // Starting answers with an error code as text; the same code has to arrive in reconnectFailed.
    host.reply("on", QStringLiteral("2009"));
    QStringList failures;
    QObject::connect(controller.get(), &VpnController::reconnectFailed, controller.get(),
                     [&](const QString& code) { failures << code; });
    int toldOff = 0;
    // Counts the change signals that find the controller disconnected. Exactly one is wanted:
    // listeners must learn that the connection is down, but not twice.
    QObject::connect(controller.get(), &VpnController::changed, controller.get(),
                     [&] { toldOff += controller->connected ? 0 : 1; });
    runTask(applyRoutingMode(*controller, true));
    EXPECT_EQ(failures, QStringList{"2009"});
    EXPECT_EQ(toldOff, 1);
    EXPECT_FALSE(controller->connected);
}

TEST_F(SplitRulesTest, AModeChangeDuringAReconnectDefersIt) {
    controller->connected = true;
    // Holds the reply back, which stops the first run after "off" and before "on".
    host.hang("set_force_routing");
    host.on("off", [this](const engine::MethodCall&, const engine::MethodReply& r) {
        controller->connected = false;
        r.success();
    });
    auto first = applyRoutingMode(*controller, true);
    // Only when the call is held is the first run known to be at that point.
    ASSERT_TRUE(spinUntil([&] { return !host.held.empty(); }));
    useSplitMode("dynamic", "domain_included");  // the scope changes while the first run waits
    // The hold is removed before the waiting call is answered, or later calls of this method would
    // hang too.
    host.answers.remove("set_force_routing");
    host.held.front().success();
    runTask(std::move(first));
    // The first run sees that the scope is no longer the one it began with. It leaves the
    // connection off and marks the reconnect as still owed.
    EXPECT_TRUE(controller->reconnectPending);
    EXPECT_EQ(host.count("on"), 0);
    runTask(applyRoutingMode(*controller, true));
    EXPECT_FALSE(controller->reconnectPending);
    EXPECT_EQ(host.count("on"), 1);
    // The second run pays the debt: it switches on without another "off", because the first run
    // already disconnected.
    EXPECT_EQ(host.count("off"), 1);
}

}  // namespace
}  // namespace kestro::connection::testing
