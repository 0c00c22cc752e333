/*
 * Pins down how loosely typed remote configuration becomes booleans, numbers, version matches and
 * per-country decisions. The fixture enters a context and installs fake ports; tests of keyed
 * readers then load their values with setValues before asking by key. Version and country are
 * changed between calls, so the results must follow the current state. Table-driven tests add a
 * trace naming the row that failed.
 */
#include "app/core/base/language_values.h"
#include "app/core/base/remote_log_service.h"
#include "app/core/config/remote_config.h"
#include "tests/app/core/config/fake_config_ports.h"

#include <gtest/gtest.h>

namespace kestro::core {
namespace {

using testing::FakeConfigPorts;

// Each test works in an execution context of its own, so no configuration leaks between them.
class ConfigReaders : public ::testing::Test {
protected:
    ExecutionContext context_{QStringLiteral("test")};
    // Declared after context_ because it is built from it; members are destroyed in reverse order,
    // so the scope ends while its context still exists.
    ExecutionContext::Scope scope_{context_};
    // Shared with setConfigPorts, so a later write to ports_->version changes what the readers see
    // without installing the ports again.
    std::shared_ptr<FakeConfigPorts> ports_ = std::make_shared<FakeConfigPorts>();

    void SetUp() override { setConfigPorts(ports_); }

    void setValues(Json values) { extractConfigValues(Json{{"config", std::move(values)}}, "en"); }
};

// Case is ignored, but spaces are not trimmed: "YES" is on and " yes" is off. Being non-zero is
// not enough either, as "2" is off.
TEST_F(ConfigReaders, TruthyValues) {
    struct Case {
        Json value;
        bool want;
    };
    const Case cases[] = {{"YES", true}, {"true", true}, {"On", true},     {"1", true},
                          {1, true},     {true, true},   {" yes", false},  {"2", false},
                          {nullptr, false}, {"", false}, {false, false},   {"no", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(isTruthyConfigValue(c.value), c.want);
    }
    EXPECT_FALSE(isTruthyConfigValue(std::optional<QString>()));
}

// Events are on unless switched off: "vpn_connect_fail" has no entry and still reads as on.
TEST_F(ConfigReaders, ARemoteLogEventWithoutASwitchIsOn) {
    remoteLogEventSwitches.set(
        Json{{"node_error_single", "0"}, {"node_error_region", true}, {"api_error", "off"}});
    struct Case {
        const char* event;
        bool on;
    };
    const Case cases[] = {{"node_error_single", false},
                          {"node_error_region", true},
                          {"api_error", false},
                          {"vpn_connect_fail", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        EXPECT_EQ(remoteLogEventOn(c.event), c.on);
    }
    // Setting an empty object must replace the earlier switches, not merge with them, so
    // "node_error_single" goes from off to on.
    remoteLogEventSwitches.set(Json::object());
    EXPECT_TRUE(remoteLogEventOn("node_error_single"));
    EXPECT_TRUE(remoteLogEventOn("node_error_region"));
}

TEST_F(ConfigReaders, NumbersFallBackAndNeverGoNegative) {
    // No stored value equals the fallback 9, so a result of 9 proves the fallback was used. "-4"
    // is a valid number and is raised to 0 instead of falling back.
    setValues({{"negative", "-4"}, {"half", "2.5"}, {"word", "x"}, {"int", 7}, {"none", nullptr}});
    EXPECT_EQ(remoteConfigNumber("negative", 9), 0);
    EXPECT_EQ(remoteConfigNumber("half", 9), 2.5);
    EXPECT_EQ(remoteConfigNumber("word", 9), 9);
    EXPECT_EQ(remoteConfigNumber("int", 9), 7);
    EXPECT_EQ(remoteConfigNumber("none", 9), 9);
    EXPECT_EQ(remoteConfigNumber("absent", 9), 9);
}

// Missing parts count as zero, so "2.0" equals "2.0.0". A part that is not a number gives nullopt,
// so the result may be dereferenced only when both versions parse.
TEST_F(ConfigReaders, VersionComparison) {
    EXPECT_EQ(compareVersions("2.0", "2.0.0"), 0);
    EXPECT_GT(*compareVersions("2.1.5", "2.1"), 0);
    EXPECT_LT(*compareVersions("1.9.9", "2"), 0);
    EXPECT_EQ(compareVersions("2.x", "2"), std::nullopt);
}

// A rule is a list split on "|" where one match is enough: 2.0.1 passes ">2.0|2.1.5" through its
// first part. Comparisons are strict, and spaces around a part are ignored. Blank or malformed
// parts match nothing.
TEST_F(ConfigReaders, VersionRules) {
    struct Case {
        const char* rule;
        const char* appVersion;
        bool want;
    };
    const Case cases[] = {
        {"all", "0.1", true},          {"ALL", "9", true},
        {">2.0|2.1.5", "2.1.5", true}, {">2.0|2.1.5", "2.0.1", true},
        {">2.0", "2.0.0", false},      {"> 2.0", "3.0", false},  // a space after ">" is skipped
        {"<2.0", "1.9", true},         {"2.1", "2.1.0", true},
        {" | 2.1 ", "2.1", true},      {"2..1|x", "2.1", false},
        {"", "2.1", false},            {"   ", "2.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " @ " + c.appVersion);
        ports_->version = QString::fromLatin1(c.appVersion);
        EXPECT_EQ(matchesVersionRule("macos", Json{{"macos", c.rule}}), c.want);
    }
    // Even "all" has no effect when it is stored under a key other than the one asked for.
    EXPECT_FALSE(matchesVersionRule("macos", Json{{"seo", "all"}}));
}

TEST_F(ConfigReaders, FeatureSwitches) {
    // Each value is JSON text held in a string. A feature needs both a truthy status and a
    // matching version rule, which may sit under the platform, the channel or the platform joined
    // to the bundle id by "::".
    setValues({
        {"on_all", R"({"status":"1","macos":"all"})"},
        {"off", R"({"status":"0","macos":"all"})"},
        {"no_rule", R"({"status":"1","windows":"all"})"},
        {"by_channel", R"({"status":"on","seo":">2.0"})"},
        {"by_bundle", R"({"status":"on","macos::com.quorvane.app":"2.1.5"})"},
        {"not_json", "{status"},
        {"list", "[1]"},
        {"example", R"({"status":"on","macos":">2.0|2.1.5"})"},
    });
    EXPECT_TRUE(isRemoteFeatureEnabled("on_all"));
    EXPECT_FALSE(isRemoteFeatureEnabled("off"));
    EXPECT_FALSE(isRemoteFeatureEnabled("no_rule"));
    EXPECT_TRUE(isRemoteFeatureEnabled("by_channel"));
    EXPECT_TRUE(isRemoteFeatureEnabled("by_bundle"));
    EXPECT_FALSE(isRemoteFeatureEnabled("not_json"));
    EXPECT_FALSE(isRemoteFeatureEnabled("list"));
    EXPECT_FALSE(isRemoteFeatureEnabled("absent"));
    EXPECT_TRUE(isRemoteFeatureEnabled("example"));
    // The stored value is unchanged, but 2.0 is neither above 2.0 nor equal to 2.1.5, so the
    // feature turns off.
    ports_->version = QStringLiteral("2.0");
    EXPECT_FALSE(isRemoteFeatureEnabled("example"));
    // A version that cannot be parsed satisfies neither part of the rule, so the feature stays
    // off.
    ports_->version = QStringLiteral("bad.version");
    EXPECT_FALSE(isRemoteFeatureEnabled("example"));
}

// Country lists are split on "|" without trimming, so "us| gb" does not match "gb". An empty
// country matches an empty piece, which is why it is on for "us||gb", "us|", an empty value and an
// absent key, but off for "false".
TEST_F(ConfigReaders, CountrySwitches) {
    setValues({{"all", "all"},
               {"list", "us|gb"},
               {"spaced", "us| gb"},
               {"true", "true"},
               {"on", "on"},
               {"false", "false"},
               {"empty", ""},
               {"doubled", "us||gb"},
               {"trailing", "us|"}});
    struct Case {
        const char* key;
        const char* country;
        bool want;
    };
    const Case cases[] = {
        {"all", "de", true},      {"list", "gb", true},       {"list", "GB", true},
        {"list", "de", false},    {"spaced", "gb", false},    {"true", "de", true},
        {"on", "de", true},       {"false", "de", false},     {"absent", "de", false},
        {"absent", "", true},     {"empty", "", true},        {"doubled", "", true},
        {"trailing", "", true},   {"doubled", "de", false},   {"false", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " for '" + c.country + "'");
        // The reader takes only the key, so the country has to be in place before the call.
        countryValues.ref().countryInForce = QString::fromLatin1(c.country);
        EXPECT_EQ(isConfigOnForCountry(c.key), c.want);
    }
}

// The pattern must cover the whole text, and case matters. Only "*" and "?" are special: a
// backslash is literal, so a\* matches a\bc. For "*ab" on "aab", the star must first try nothing,
// then retry by taking one "a". The emoji fills two UTF-16 units in a QString, yet counts as one
// character for "?".
TEST_F(ConfigReaders, Wildcards) {
    struct Case {
        const char* pattern;
        const char* text;
        bool want;
    };
    const Case cases[] = {
        {"seo*", "seo", true},     {"seo*", "seo_google", true}, {"seo*", "xseo", false},
        {"se?", "seo", true},      {"se?", "se", false},         {"se?", "seoo", false},
        {"seo", "SEO", false},     {"a.b", "a.b", true},         {"a.b", "axb", false},
        {"*", "", true},           {"(x)+", "(x)+", true},       {"a\\*", "a\\bc", true},
        {"*ab", "aab", true},      {"a*b*c", "abxbc", true},     {"a*b*c", "abxbd", false},
        {"*a?", "aaa", true},      {"**", "x", true},            {"a*", "a\nb", true},
        {"?", "\xF0\x9F\x98\x80", true}, {"??", "\xF0\x9F\x98\x80", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        EXPECT_EQ(matchesWildcard(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text)),
                  c.want);
    }
}

// Only a string that begins with "{" and parses is decoded; a leading space is enough to leave it
// as text. Everything else comes back unchanged, including broken JSON, arrays in text and values
// that are not strings.
TEST_F(ConfigReaders, DecodeJsonIfObject) {
    // The parentheses around the expected object are needed because the preprocessor would
    // otherwise split the macro arguments at the comma inside the braces.
    EXPECT_EQ(decodeJsonIfObject(R"({"a":1})"), (Json{{"a", 1}}));
    EXPECT_EQ(decodeJsonIfObject("{broken"), Json("{broken"));
    EXPECT_EQ(decodeJsonIfObject("[1]"), Json("[1]"));
    EXPECT_EQ(decodeJsonIfObject(" {\"a\":1}"), Json(" {\"a\":1}"));
    EXPECT_EQ(decodeJsonIfObject(Json{{"b", 2}}), (Json{{"b", 2}}));
    EXPECT_EQ(decodeJsonIfObject(5), Json(5));
}

}  // namespace
}  // namespace kestro::core
