/*
 * Tests how the translator picks its start language, turns keys into texts, overlays server texts
 * and keeps the country, along with what it writes to preferences and analytics parameters. The
 * fixture enters an execution context and installs fake ports before a translator is built,
 * because construction already reads stored values and publishes the language and country.
 * Asynchronous loads run to their end through runTask. Results are then read from the translator,
 * from what the ports recorded, and from shared values such as currentLanguage and countryValues.
 */
#include "app/core/config/translator.h"

#include "app/core/base/language_values.h"
#include "app/core/config/country_list.h"
#include "app/core/config/remote_config.h"
#include "tests/app/core/config/fake_config_ports.h"
#include "tests/support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kestro::core {
namespace {

using kestro::testing::runTask;
using testing::FakeConfigPorts;

// The options hold just a pointer to the table, so the table must outlive the lookup. Without one,
// the lookup uses the translator's own texts.
TranslateOptions inLanguage(QString language, const TextTable* data = nullptr) {
    TranslateOptions options;
    options.language = std::move(language);
    options.data = data;
    return options;
}

class TranslatorTest : public ::testing::Test {
protected:
    // The context is declared before the scope that enters it. Members are destroyed in reverse
    // order, so the scope is left before the context goes.
    ExecutionContext context_{QStringLiteral("test")};
    ExecutionContext::Scope scope_{context_};
    std::shared_ptr<FakeConfigPorts> ports_ = std::make_shared<FakeConfigPorts>();

    // Tests keep using `ports_` after this call, to prepare stored values and answers and to read
    // what was recorded.
    void SetUp() override { setConfigPorts(ports_); }

    // Preferences have to be prepared before this call, since the constructor reads them. The
    // defaults, with nothing stored, start the translator in English.
    std::unique_ptr<Translator> make(std::optional<QString> commandLine = {},
                                     QString locale = QStringLiteral("en_US")) {
        return std::make_unique<Translator>(
            LanguageStart{std::move(commandLine), std::move(locale)});
    }

    // Makes a table with a single language, so lookups in another language find nothing in it.
    static TextTable table(const QString& language, QHash<QString, QString> texts) {
        TextTable data;
        data.insert(language, std::move(texts));
        return data;
    }
};

TEST_F(TranslatorTest, LanguageChoice) {
    struct Case {
        std::optional<QString> commandLine;
        std::optional<QString> stored;
        const char* locale;
        const char* want;
    };
    // The command line comes first, then the stored language, then the locale. A stored `fr` is
    // not available and gives way to the locale, where `zh_TW` leads to `zh_hans` like the other
    // Chinese tags. Whatever is left ends at `en`, including an unknown command-line language and
    // an empty locale.
    const Case cases[] = {
        {QStringLiteral("zh_hans"), QStringLiteral("en"), "en_US", "zh_hans"},
        {{}, QStringLiteral("zh_hans"), "en_US", "zh_hans"},
        {{}, QStringLiteral("fr"), "zh_TW", "zh_hans"},
        {{}, QStringLiteral("fr"), "zh_CN", "zh_hans"},
        {{}, {}, "zh", "zh_hans"},
        {{}, {}, "zh_Hans_HK", "zh_hans"},
        {{}, {}, "de_DE", "en"},
        {{}, {}, "EN_gb", "en"},
        {{}, {}, "", "en"},
        {QStringLiteral("xx"), {}, "de_DE", "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(chooseStartLanguage(c.commandLine, c.stored, QString::fromLatin1(c.locale)),
                  QString::fromLatin1(c.want));
    }
}

TEST_F(TranslatorTest, StartChoiceWritesTheStoredLanguageOnlyWhenItChanges) {
    ports_->preferences["langCode"] = "fr";
    auto chinese = make({}, QStringLiteral("zh_TW"));
    EXPECT_EQ(chinese->language(), "zh_hans");
    EXPECT_EQ(currentLanguage.get(), "zh_hans");
    EXPECT_EQ(ports_->preferences.value("langCode"), "zh_hans");
    EXPECT_EQ(ports_->defaultParameters["lang_code"], "zh_hans");

    // With the store left as it was, the stored `zh_hans` would win over the German locale.
    ports_->preferences.clear();
    auto german = make({}, QStringLiteral("de_DE"));
    EXPECT_EQ(german->language(), "en");
    // Reaching `en` as the last resort, with nothing stored, leaves the store without an entry.
    EXPECT_FALSE(ports_->preferences.contains("langCode"));

    // A language from the command line is written to the store too, although nothing was stored
    // before.
    auto fixed = make(QStringLiteral("zh_hans"), QStringLiteral("de_DE"));
    EXPECT_EQ(ports_->preferences.value("langCode"), "zh_hans");
}

TEST_F(TranslatorTest, BuiltInTextsOfBothLanguages) {
    auto translator = make();
    // The assertion stops the test if the texts do not load, as the lookups below would then say
    // nothing about them.
    ASSERT_TRUE(runTask(translator->builtInTextsLoaded()));
    EXPECT_EQ(translator->translate("app_crash_error"), "Error");
    // A language in the options applies to this one lookup; the translator itself stays in
    // English.
    EXPECT_EQ(translator->translate("app_crash_error", inLanguage("zh_hans")), "错误");
    EXPECT_EQ(translator->effectiveTexts().value("zh_hans").value("app_crash_title"),
              "出错了！！！");
    // An optional text: a key without text is empty, never its own name.
    EXPECT_EQ(translator->translateOrEmpty("app_crash_error"), "Error");
    EXPECT_EQ(translator->translateOrEmpty("rule_agent_body"), "");
    EXPECT_EQ(translator->translate("rule_agent_body"), "rule_agent_body");
}

TEST_F(TranslatorTest, MissingKeysAndPlaceholders) {
    currentLanguage.set("en");
    auto translator = make();
    const TextTable data = table("en", {{"with_lang", "in {{lang}}"},
                                        {"caps", "{{LANG}} {{lang}}"},
                                        {"broken", "{{la\nng}}"},
                                        {"braces", "{{{x}}} {{{lang}}}"},
                                        {"unknown", "{{nobody}} stays"},
                                        {"empty", ""}});
    // Looks up in `data` alone. The empty language at the end of the options means the current
    // one, here `en`.
    const auto look = [&](const QString& key, std::optional<QString> fallback = {},
                          Json values = Json::object()) {
        return translator->translate(key, TranslateOptions{values, fallback, &data, {}});
    };
    EXPECT_EQ(look("absent"), "absent");
    // Placeholders are filled in a key that stands in for its missing text, but not in a fallback:
    // `say {{lang}}` on the next line comes back as given.
    EXPECT_EQ(look("absent_{{lang}}"), "absent_en");
    EXPECT_EQ(look("absent", QStringLiteral("say {{lang}}")), "say {{lang}}");
    EXPECT_EQ(look("with_lang"), "in en");
    // A value given by the caller goes before the built-in value of the same name.
    EXPECT_EQ(look("with_lang", {}, Json{{"lang", "fr"}}), "in fr");
    EXPECT_EQ(look("with_lang"), "in en");  // the caller's value was for that call only
    // Placeholder names are case-sensitive, so `{{LANG}}` has no value and stays as written.
    EXPECT_EQ(look("caps"), "{{LANG}} en");
    EXPECT_EQ(look("broken"), "{{la\nng}}");
    // The name is what stands between the outer double braces: `{{{x}}}` asks for `{x}` and gets
    // `yes`, not the value of `x`. `{{{lang}}}` asks for `{lang}`, which has no value, so it
    // stays.
    EXPECT_EQ(look("braces", {}, Json{{"x", "no"}, {"{x}", "yes"}}), "yes {{{lang}}}");
    EXPECT_EQ(look("unknown"), "{{nobody}} stays");
    // An empty text counts as found, so the fallback is not used.
    EXPECT_EQ(look("empty", QStringLiteral("fallback")), "");
    // The table has no `fr` entry, and the English texts are not tried in its place.
    EXPECT_EQ(translator->translate("absent", inLanguage("fr", &data)), "absent");
    EXPECT_EQ(translator->fillPlaceholders("{{platform}}/{{version}}/{{device}}/{{source}}"),
              "macos/2.1.5/device-1/kestro");
}

TEST_F(TranslatorTest, FirstOfSeveralKeys) {
    auto translator = make();
    const TextTable data = table("en", {{"second", "two {{lang}}"}});
    // Shows the order of results: the first key with a text, else the fallback, else the last key,
    // and an empty string for an empty list.
    const auto first = [&](QStringList keys, std::optional<QString> fallback = {}) {
        return translator->translateFirstOf(keys,
                                            TranslateOptions{Json::object(), fallback, &data, {}});
    };
    EXPECT_EQ(first({"a", "b"}), "b");
    EXPECT_EQ(first({"a", "second"}), "two en");
    EXPECT_EQ(first({"a", "b"}, QStringLiteral("fb")), "fb");
    EXPECT_EQ(first({}), "");
    const TextTable other = table("zh_hans", {{"a", "x"}});
    // The table holds `a` in Chinese only while the current language is English, so no key is
    // found and the last one, `z`, comes back.
    EXPECT_EQ(translator->translateFirstOf({"a", "z"}, inLanguage({}, &other)), "z");
}

TEST_F(TranslatorTest, AppDisplayName) {
    ports_->source = QStringLiteral("partner|kestro");
    auto translator = make();
    // The keys run from the most specific to the most general: the whole source, its parts around
    // the bar in order, then a common last one.
    EXPECT_EQ(translator->appNameKeys(), (QStringList{"app_name_partner|kestro", "app_name_partner",
                                                      "app_name_kestro", "app_name_brix"}));
    EXPECT_EQ(translator->appDisplayName(), "KestroVPN");
    // The same translator gives the other name after the switch, so the name is not kept from the
    // first call.
    translator->setLanguage("zh_hans");
    EXPECT_EQ(translator->appDisplayName(), "凯斯卓VPN");
}

// Account values reach only the service's own hosts.
TEST_F(TranslatorTest, LinkPlaceholdersKeepAccountValuesOnOwnHosts) {
    auto translator = make();
    // The account and hosts are set after construction, so the expected links depend on both being
    // read when a link is filled.
    ports_->user = Json{{"token", "secret"}, {"uid", "7"}, {"name", "ada"}};
    ports_->knownHosts = {QStringLiteral("api.kestro.example")};
    RemoteConfig::current().officialWebDomain = QStringLiteral("kestro.example");
    struct Case {
        const char* link;
        const char* want;
    };
    // `{{officialWeb}}` has to be filled before the host can be judged. The host must match as a
    // whole: `kestro.example.evil.example` merely begins with an own host. On other hosts account
    // values become empty while `{{lang}}` is still filled, and a link without a host gets no
    // account value either.
    const Case cases[] = {
        {"https://kestro.example/a?t={{token}}&u={{uid}}", "https://kestro.example/a?t=secret&u=7"},
        {"https://{{officialWeb}}/a?t={{token}}", "https://kestro.example/a?t=secret"},
        {"https://api.kestro.example/?n={{name}}", "https://api.kestro.example/?n=ada"},
        {"https://evil.example/?t={{token}}&l={{lang}}", "https://evil.example/?t=&l=en"},
        {"https://kestro.example.evil.example/?t={{token}}",
         "https://kestro.example.evil.example/?t="},
        {"{{token}}", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(translator->fillPlaceholders(QString::fromLatin1(c.link), Json::object(),
                                               PlaceholderMode::Link),
                  QString::fromLatin1(c.want));
    }
    // The host rule belongs to link mode; in ordinary text the account value is filled in.
    EXPECT_EQ(translator->fillPlaceholders("token {{token}}"), "token secret");
}

TEST_F(TranslatorTest, ServerTextsOverlayBuiltInOnes) {
    auto translator = make();
    // The spy has to exist before the load, or it would miss the signal.
    QSignalSpy changed(translator.get(), &Translator::changed);
    ports_->answers["/api/v3/translations"].push_back(
        Json{{"data", {{"app_crash_error", "Failure"}, {"count", 3}}}});
    ASSERT_TRUE(runTask(translator->loadTranslationsAndPosterBackgrounds()));
    EXPECT_EQ(translator->translate("app_crash_error"), "Failure");
    // The server sent the number 3, which is kept as the text `3` and counts as one of the two
    // entries below.
    EXPECT_EQ(translator->translate("count"), "3");
    EXPECT_EQ(translator->serverTexts().value("en").size(), 2);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(ports_->calls.back().params, (Json{{"lang", "en"}}));
    // The in-flight mark is cleared once the load ends; the test after this one checks the same
    // for a failed load.
    EXPECT_FALSE(ports_->inFlight.value("translation"));
    EXPECT_TRUE(translator->translationsReady());

    // Built-in texts loaded again do not replace the server's.
    ASSERT_TRUE(runTask(translator->loadBundledTranslations("en")));
    EXPECT_EQ(translator->translate("app_crash_error"), "Failure");

    // Fresh: no second request.
    ASSERT_TRUE(runTask(translator->loadTranslationsAndPosterBackgrounds()));
    // The count is still 1, so neither the bundled load nor the repeated load sent a request
    // through the ports.
    EXPECT_EQ(ports_->calls.size(), 1u);
}

TEST_F(TranslatorTest, FailedServerLoadKeepsTextsAndSignsOutOnInvalidToken) {
    auto translator = make();
    std::vector<QString> precached;
    // The hook is set before the load, since pre-caching happens during it. It writes to a local
    // of this test by reference.
    translator->hooks.precacheImage = [&](QString url) { precached.push_back(url); };
    // An invalid token leads to a sign-out when a screen is shown; LoadErrorsReachTheCallback
    // covers the case without one.
    remoteConfigSteps().screenShown = [] { return true; };
    // The share poster has an empty address, so one image, not two, is expected below.
    extractConfigValues(
        Json{{"config",
              {{"poster_bg_url", "https://img.example/p.png"}, {"share_poster_bg_url", ""}}}},
        "en");
    ports_->answers["/api/v3/translations"].push_back(
        Json{{"error", {{"code", 401}, {"message", "invalid token"}}}});
    ASSERT_TRUE(runTask(translator->loadTranslationsAndPosterBackgrounds()));
    // The failed answer leaves the built-in text in place, and the load still runs on to the
    // poster images.
    EXPECT_EQ(translator->translate("app_crash_error"), "Error");
    EXPECT_EQ(ports_->forcedLogouts, QStringList{"invalid token"});
    EXPECT_FALSE(ports_->inFlight.value("translation"));
    EXPECT_EQ(precached, std::vector<QString>{"https://img.example/p.png"});

    // The poster images are pre-cached once per process.
    ASSERT_TRUE(runTask(translator->loadTranslationsAndPosterBackgrounds()));
    EXPECT_EQ(precached.size(), 1u);
}

TEST_F(TranslatorTest, LoadErrorsReachTheCallback) {
    auto translator = make();
    std::optional<Error> seen;
    translator->handleTranslationLoadError(Error{"9500", ""}, [&](Error e) { seen = e; });
    ASSERT_TRUE(seen);
    // An error without a message of its own reaches the callback with the translated general text.
    EXPECT_EQ(seen->message, translator->translate("unexpected_error"));
    // Emptied so that the next check cannot pass on the first error.
    seen.reset();
    // Without a screen an invalid token is an ordinary error.
    translator->handleTranslationLoadError(Error{"401", "invalid user"},
                                           [&](Error e) { seen = e; });
    ASSERT_TRUE(seen);
    EXPECT_TRUE(ports_->forcedLogouts.isEmpty());
}

TEST_F(TranslatorTest, StoredCountryValues) {
    struct Case {
        std::optional<QString> stored;
        const char* inForce;
        const char* detected;
        bool automatic;
    };
    // The stored form is the country in force, an underscore, then the detected country or `auto`.
    // `US_auto` therefore means US for both, while `US_GB` is a manual choice of US with GB
    // detected. A bare `US` is manual with nothing detected, and no entry means automatic.
    const Case cases[] = {{QStringLiteral("US_auto"), "US", "US", true},
                          {QStringLiteral("US_GB"), "US", "GB", false},
                          {std::nullopt, "", "", true},
                          {QStringLiteral("US"), "US", "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("none").toStdString());
        // The cases share the ports, so the value of the case before must go first. A new
        // translator then reads the value of this case.
        ports_->preferences.remove("countryCode");
        if (c.stored) ports_->preferences["countryCode"] = *c.stored;
        auto translator = make();
        const auto values = countryValues.get();
        EXPECT_EQ(values.countryInForce, c.inForce);
        EXPECT_EQ(values.detectedCountry, c.detected);
        EXPECT_EQ(values.countryAutomatic, c.automatic);
    }
}

TEST_F(TranslatorTest, DetectedCountryWhileAutomatic) {
    auto translator = make();
    // Gives the node list a fetch time in both languages. A new country must clear both, not just
    // the one for the current language.
    ports_->fetched["en"]["node_list"] = QDateTime::currentDateTime();
    ports_->fetched["zh_hans"]["node_list"] = QDateTime::currentDateTime();
    QSignalSpy changed(translator.get(), &Translator::changed);
    translator->setDetectedCountry("DE");
    EXPECT_EQ(countryInForce(), "DE");
    EXPECT_EQ(ports_->preferences.value("countryCode"), "DE_auto");
    EXPECT_FALSE(ports_->fetched["en"].contains("node_list"));
    EXPECT_FALSE(ports_->fetched["zh_hans"].contains("node_list"));
    EXPECT_EQ(ports_->defaultParameters["country"], "DE");
    // The manual-country parameter follows the detected country while the choice is automatic.
    EXPECT_EQ(ports_->defaultParameters["country_manual"], "DE");
    EXPECT_EQ(changed.count(), 1);

    // From here the choice is manual: `FR` is recorded as detected, but `DE` stays in force. The
    // stored `DE_FR` has the form that StoredCountryValues reads back as a manual choice.
    countryValues.ref().countryAutomatic = false;
    translator->setDetectedCountry("FR");
    EXPECT_EQ(countryInForce(), "DE");
    EXPECT_EQ(ports_->preferences.value("countryCode"), "DE_FR");
}

TEST_F(TranslatorTest, CountryNames) {
    auto translator = make();
    // A lower-case code is found too.
    countryValues.ref().countryInForce = QStringLiteral("cn");
    EXPECT_EQ(translator->countryDisplayName(), "China");
    translator->setLanguage("zh_hans");
    EXPECT_EQ(translator->countryDisplayName(), "中国");
    // An unknown code gives the translated `not_applicable` text rather than the code or an empty
    // string.
    countryValues.ref().countryInForce = QStringLiteral("ZZ");
    EXPECT_EQ(translator->countryDisplayName(), translator->translate("not_applicable"));
    EXPECT_GT(countryList().size(), 200);
    EXPECT_EQ(countryName("TW", "en"), "Taiwan");
}

TEST_F(TranslatorTest, SmallOperations) {
    currentLanguage.set("zh_hans");
    // The locale is made from the current language, so the language is set before the call.
    const QLocale chinese = parseLocaleTag();
    EXPECT_EQ(chinese.language(), QLocale::Chinese);
    EXPECT_EQ(chinese.script(), QLocale::SimplifiedHanScript);
    currentLanguage.set("en");
    EXPECT_EQ(parseLocaleTag().language(), QLocale::English);

    // The map uses `cn` for Chinese where the app's language is `zh_hans`. If the current language
    // is missing, the result is empty and no other entry is tried; a value that is not a map
    // becomes text, and null becomes empty.
    EXPECT_EQ(localizedValueFromMap(Json{{"en", "hi"}, {"cn", "你好"}}), "hi");
    currentLanguage.set("zh_hans");
    EXPECT_EQ(localizedValueFromMap(Json{{"en", "hi"}, {"cn", "你好"}}), "你好");
    EXPECT_EQ(localizedValueFromMap(Json{{"fr", "salut"}}), "");
    EXPECT_EQ(localizedValueFromMap(5), "5");
    EXPECT_EQ(localizedValueFromMap(nullptr), "");

    EXPECT_EQ(languageCodeOf("zh_TW"), "zh");
    // The part before the underscore is lower-cased. With the flag set `TW` becomes `cn`; without
    // it, it stays `tw`.
    EXPECT_EQ(languageCodeOf("TW_x", true), "cn");
    EXPECT_EQ(languageCodeOf("TW_x"), "tw");
    EXPECT_EQ(languageCodeOf(""), "");
}

TEST_F(TranslatorTest, SwitchLanguageLogsAndAnnounces) {
    auto translator = make();
    std::vector<QString> snacks;
    translator->hooks.showSnackBar = [&](QString text) { snacks.push_back(text); };
    // Calls `done` at once, so nothing is left waiting. The `co_return` makes the lambda a
    // coroutine, which its QCoro::Task return type needs.
    translator->hooks.applyLanguage = [](QString code,
                                         std::function<void()> done) -> QCoro::Task<> {
        done();
        co_return;
    };
    ASSERT_TRUE(runTask(translator->switchLanguage("zh_hans")));
    ASSERT_EQ(ports_->events.size(), 1u);
    EXPECT_EQ(ports_->events[0].first, "lang_code_switch");
    EXPECT_EQ(ports_->events[0].second, (Json{{"type", "zh_hans"}}));
    // The sentence is English, while the new language appears under its own name.
    EXPECT_EQ(snacks, std::vector<QString>{"Language set to 简体中文"});
}

}  // namespace
}  // namespace kestro::core
