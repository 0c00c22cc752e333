/*
 * Chooses the interface language, keeps its texts and turns keys into displayed text. Construction
 * reads the stored country, picks the language and merges in the bundled texts; a later server
 * fetch lays its texts over them. Both loads write the effective table, which lookups read unless
 * given another. Found texts then pass through the placeholder filler, which draws on the ports,
 * the remote configuration and the caller's values. Language and country also live in context-wide
 * values, so the free functions at the end need no Translator. Text and country changes are
 * announced after the new state is stored.
 */
#include "app/core/config/translator.h"

#include "app/core/base/app_identity.h"
#include "app/core/base/app_log.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/language_values.h"
#include "app/core/config/config_ports.h"
#include "app/core/config/country_list.h"
#include "app/core/config/remote_config.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

namespace kestro::core {

const ContextValue<QString> currentLanguage{QStringLiteral("en")};
const ContextValue<std::optional<QString>> commandLineLanguage{std::nullopt};
const ContextValue<CountryValues> countryValues{};

namespace {

const Logger translatorLog("Translator");

// Stays null until instance() is first called in the context.
const ContextValue<std::shared_ptr<Translator>> contextTranslator{nullptr};

const QString kLanguagePreference = QStringLiteral("langCode");
const QString kCountryPreference = QStringLiteral("countryCode");
const QString kAuto = QStringLiteral("auto");
const QString kTranslationKey = QStringLiteral("translation");
const QString kTranslationsRestPath = QStringLiteral("/api/v3/translations");
const QString kTranslationsLegacyPath = QStringLiteral("/api/all/translation");

// The bundled texts' resource path; app/CMakeLists.txt serves the files of assets/l10n/ there
// as well.
QString bundledTextsPath(const QString& language) {
    return QStringLiteral(":/lib/l10n/%1.json").arg(language);
}

// An empty result means the language has no fixed name; appDisplayName() then looks up "app_name"
// instead.
QString fixedAppName(const QString& language) {
    if (language == QStringLiteral("en")) return QStringLiteral("KestroVPN");
    if (language == QStringLiteral("zh_hans")) return QStringLiteral("凯斯卓VPN");
    return {};
}

bool isSupported(const QString& code) { return supportedLanguageCodes().contains(code); }

// Every value must be a text; anything else leaves the language as it was.
std::optional<QHash<QString, QString>> textsFrom(const Json& object) {
    // Null counts as an empty map, not as a fault, so a blank bundled file loads without a
    // warning.
    if (object.is_null()) return QHash<QString, QString>{};
    if (!object.is_object()) return std::nullopt;
    QHash<QString, QString> texts;
    texts.reserve(static_cast<qsizetype>(object.size()));
    for (const auto& [key, value] : object.items()) {
        if (!value.is_string()) return std::nullopt;
        texts.insert(fromStd(key), fromStd(value.get<std::string>()));
    }
    return texts;
}

// fromUserInput also accepts a bare host name without a scheme. Lower-casing both results lets the
// caller compare hosts with ==.
QString hostOf(const QString& address) {
    const QUrl url = QUrl::fromUserInput(address);
    return url.host().isEmpty() ? address.toLower() : url.host().toLower();
}

ConfigApiCall translationsCall(const QString& language, OptionalLimit limit) {
    ConfigApiCall call{kTranslationsRestPath, kTranslationsLegacyPath, Json::object(), {}, limit};
    call.params["lang"] = toStd(language);
    return call;
}

// Reads back what saveCountryPreference() writes: the country in force, "_", then the detected
// country or "auto". "US_DE" gives US in force and DE detected; "US_auto" gives US for both and
// sets the automatic flag. With nothing stored, the defaults of CountryValues apply.
void readCountryPreference() {
    const auto stored = configPorts().preferenceString(kCountryPreference);
    CountryValues values;
    if (stored) {
        const QStringList parts = stored->split(QLatin1Char('_'));
        values.countryInForce = parts.value(0);
        if (parts.size() >= 2) values.detectedCountry = parts[1] == kAuto ? parts[0] : parts[1];
        values.countryAutomatic = parts.contains(kAuto);
    }
    countryValues.set(values);
}

}  // namespace

QString chooseStartLanguage(const std::optional<QString>& commandLine,
                            const std::optional<QString>& stored, const QString& systemLocale) {
    // A command-line choice hides the stored one even when it is unsupported: the search then goes
    // on to the system locale, not to the stored code.
    std::optional<QString> candidate = commandLine ? commandLine : stored;
    if (candidate && isSupported(*candidate)) return *candidate;

    const QStringList parts = systemLocale.split(QLatin1Char('_'));
    const QString first = parts.value(0).toLower();
    if (isSupported(first)) return first;
    if (first == QStringLiteral("zh")) {
        // Every Chinese locale ends as "zh_hans" unless its region names a supported code.
        if (parts.size() >= 2) {
            const QString code = QStringLiteral("zh_") + parts[1].toLower();
            if (isSupported(code)) return code;
        }
        return QStringLiteral("zh_hans");
    }
    return QStringLiteral("en");
}

Translator::Translator(LanguageStart start, QObject* parent) : QObject(parent) {
    const QString source = configPorts().distributionSource();
    // Skips duplicates, because a source without "|" splits into itself and would be added twice.
    const auto addKey = [this](const QString& key) {
        if (!appNameKeys_.contains(key)) appNameKeys_.append(key);
    };
    // Order is priority, since appDisplayName() takes the first key that has a text. A source
    // "a|b" gives app_name_a|b, app_name_a, app_name_b, then the two general keys.
    addKey(QStringLiteral("app_name_") + source);
    for (const QString& part : source.split(QLatin1Char('|')))
        addKey(QStringLiteral("app_name_") + part);
    addKey(QStringLiteral("app_name_kestro"));
    addKey(QStringLiteral("app_name_brix"));

    readCountryPreference();
    // Must come before the loading below, which starts with language_ and announces texts only for
    // that language.
    chooseLanguage(start);
    // Reading the bundled texts does not suspend, so they are in when this returns.
    spawnGuarded(loadAllBuiltInTexts());
}

Translator::Translator()
    : Translator(LanguageStart{commandLineLanguage.get(), QLocale::system().name()}) {}

// The holder is filled only after the constructor returns, so nothing the constructor runs may
// call instance(): it would find the holder empty and start building a second translator.
Translator& Translator::instance() {
    auto& held = contextTranslator.ref();
    if (!held) held = std::make_shared<Translator>();
    return *held;
}

Translator& translatorOf(const QObject*) { return Translator::instance(); }

void Translator::chooseLanguage(const LanguageStart& start) {
    auto& ports = configPorts();
    const auto stored = ports.preferenceString(kLanguagePreference);
    const QString chosen =
        chooseStartLanguage(start.commandLineLanguage, stored, start.systemLocale);
    // Store the preference only after the choice is made: a stored "fr" that ends as "en" is
    // overwritten with "en", while a stored code that was chosen again is not rewritten.
    setLanguage(chosen);
    // With nothing stored and no command-line choice the system locale decides again next time.
    if ((stored && *stored != chosen) || (!stored && start.commandLineLanguage)) {
        ports.setPreferenceString(kLanguagePreference, chosen);
    }
    prepareGlobalsChange();
    currentLanguage.set(chosen);
    commitGlobalsChange();
}

// Only switches the code and the values attached to events and logs. It neither stores the
// preference, loads texts nor emits a signal; callers do that themselves where they need it.
void Translator::setLanguage(const QString& code) {
    auto& ports = configPorts();
    // The second test matters at start: language_ is already "en", so for an English start the
    // code alone would look unchanged and the event parameter would never be set.
    if (code == language_ && ports.hasDefaultEventParameter(QStringLiteral("lang_code"))) return;
    language_ = code;
    currentLanguage.set(code);
    ports.setDefaultEventParameter(QStringLiteral("lang_code"), toStd(code));
    mergeLogAttributes(Json{{"lang_code", toStd(code)}});
}

// The language in force goes first so that its texts are in before the others are read.
QCoro::Task<> Translator::loadAllBuiltInTexts() {
    auto loaded = builtInLoaded_;
    co_await loadBundledTranslations(language_);
    for (const QString& code : supportedLanguageCodes()) {
        if (code != language_) co_await loadBundledTranslations(code);
    }
    // Fires even when a file was missing or malformed, since such a load only logs a warning and
    // returns. Waiters learn that the attempts are over, not that texts exist.
    loaded->fire();
}

QCoro::Task<> Translator::builtInTextsLoaded() {
    // The local copy shares ownership of the signal, so a waiter does not depend on the
    // translator's own pointer while suspended.
    auto loaded = builtInLoaded_;
    co_await loaded->wait();
}

// Merges one bundled file into the effective table. A file that is missing, does not parse or
// holds a value other than text is dropped as a whole, and the table keeps what it had.
QCoro::Task<> Translator::loadBundledTranslations(QString language) {
    QFile file(bundledTextsPath(language));
    if (!file.open(QIODevice::ReadOnly)) {
        translatorLog.warning(QStringLiteral("no built-in texts for %1").arg(language));
        co_return;
    }
    const QByteArray content = file.readAll();
    Json decoded = nullptr;
    if (!content.trimmed().isEmpty()) {
        auto parsed = parseJson(content);
        if (!parsed) {
            translatorLog.warning(
                QStringLiteral("built-in texts of %1 do not parse").arg(language));
            co_return;
        }
        decoded = std::move(parsed).value();
    }
    auto texts = textsFrom(decoded);
    if (!texts) {
        translatorLog.warning(
            QStringLiteral("built-in texts of %1 are not a text map").arg(language));
        co_return;
    }
    // Texts that came from the server win over the built-in ones.
    const auto present = effectiveTexts_.value(language);
    for (auto it = present.cbegin(); it != present.cend(); ++it)
        texts->insert(it.key(), it.value());
    effectiveTexts_.insert(language, std::move(*texts));
    // Another language's texts are stored silently, as the screens show only the current one.
    if (language == language_) {
        emit textsRefreshed();
        notifyListeners();
    }
}

// Static, so the wait for the server does not depend on a translator staying alive. An answer with
// an "error" entry and one without a "data" object both come back as an Error.
QCoro::Task<Result<QHash<QString, QString>>> Translator::fetchServerTranslations(
    QString language, OptionalLimit limit) {
    // Built outside the await: g++ 12 mishandles brace lists inside coroutine expressions.
    ConfigApiCall call = translationsCall(language, limit);
    Json result = co_await configPorts().apiRequest(std::move(call));
    if (result.is_object() && result.contains("error")) {
        const Json& error = result["error"];
        // Two spellings are accepted for each part: "error_code" before "code", and "message"
        // before "reason".
        QString code = jsonString(error, "error_code");
        if (code.isEmpty()) code = jsonString(error, "code");
        co_return Error{code, jsonString(error, "message", jsonString(error, "reason"))};
    }
    const Json data = result.is_object() ? result.value("data", Json()) : Json();
    if (!data.is_object()) {
        co_return Error{QStringLiteral("translation_format"),
                        QStringLiteral("the translations answer holds no map")};
    }
    QHash<QString, QString> texts;
    // Unlike the bundled files, a value that is not a string does not reject the map; it is
    // converted to text.
    for (const auto& [key, value] : data.items()) texts.insert(fromStd(key), jsonText(value));
    co_return texts;
}

QCoro::Task<> Translator::loadTranslationsAndPosterBackgrounds(QString language,
                                                               OptionalLimit limit) {
    // The translator may be destroyed during the request; this pointer then turns null, and
    // members must not be touched before it is checked.
    QPointer<Translator> self(this);
    if (language.isEmpty()) language = language_;
    auto ready = translationsReady_;
    FreshnessQuery freshness;
    freshness.key = kTranslationKey;
    freshness.language = language;
    if (configPorts().needsRefresh(freshness)) {
        configPorts().setInFlight(kTranslationKey, true);
        auto fetched = co_await fetchServerTranslations(language, limit);
        // Cleared before the check of self, so the in-flight mark is removed even when the
        // translator is gone.
        configPorts().setInFlight(kTranslationKey, false);
        if (!self) co_return;
        if (fetched) {
            // Marked only on success; a failed request leaves the freshness record without a new
            // fetch.
            configPorts().markFetched(kTranslationKey, language);
            // The server table is replaced whole, but the effective table is merged key by key. If
            // one answer holds a and b and the next only a, b leaves serverTexts_ yet can still be
            // looked up.
            serverTexts_.insert(language, *fetched);
            auto effective = effectiveTexts_.value(language);
            for (auto it = fetched->cbegin(); it != fetched->cend(); ++it) {
                effective.insert(it.key(), it.value());
            }
            effectiveTexts_.insert(language, std::move(effective));
            emit textsRefreshed();
            notifyListeners();
        } else {
            handleTranslationLoadError(fetched.error());
        }
    }

    // Only the first call to get here goes on. The signal fires even if the fetch failed or was
    // not due, so translationsReady() means that the first attempt is over.
    if (ready->hasFired()) co_return;
    ready->fire();
    const auto& steps = remoteConfigSteps();
    // If no screen is shown at this moment, the posters are not pre-cached by later calls either,
    // because the signal has already fired. The hooks are tested first, since calling an empty
    // std::function throws.
    if (!hooks.precacheImage || !steps.screenShown || !steps.screenShown()) co_return;
    for (const char* key : {"share_poster_bg_url", "poster_bg_url"}) {
        const QString url = RemoteConfig::current().text(key);
        if (!url.isEmpty()) hooks.precacheImage(url);
    }
}

void Translator::handleTranslationLoadError(Error error,
                                            const std::function<void(Error)>& callback) {
    // The code goes to the log before the generic text takes the place of the empty message, which
    // alone would not tell what failed.
    if (error.message.isEmpty()) {
        spawnGuarded(logToFile(QStringLiteral("LocaleModel error handle: %1").arg(error.code)));
        error.message = translate(QStringLiteral("unexpected_error"));
    }
    const auto& steps = remoteConfigSteps();
    // These two messages end the session instead of reaching the callback, but only while a screen
    // is shown. Otherwise they are handed to the callback like other errors, and without a
    // callback nothing further happens.
    if ((error.message == QStringLiteral("invalid token") ||
         error.message == QStringLiteral("invalid user")) &&
        steps.screenShown && steps.screenShown()) {
        configPorts().forceLogout(error.message);
        return;
    }
    if (callback) callback(std::move(error));
}

// Does not change the language itself: the applyLanguage hook does, and with an empty hook only
// the analytics event is sent.
QCoro::Task<> Translator::switchLanguage(QString code) {
    QPointer<Translator> self(this);
    configPorts().logAnalyticsEvent(QStringLiteral("lang_code_switch"),
                                    Json{{"type", toStd(code)}});
    if (!hooks.applyLanguage) co_return;
    // Texts are looked up when this runs, not when it is built, so the message appears in the
    // language then in force. The language's own name is the text stored under its code.
    std::function<void()> announce = [self, code] {
        if (!self || !self->hooks.showSnackBar) return;
        TranslateOptions options;
        options.values["lang"] = toStd(self->translate(code));
        self->hooks.showSnackBar(self->translate(QStringLiteral("language_set"), options));
    };
    // A copy kept in this coroutine's frame. If the hook is a coroutine lambda, its captures live
    // in the function object, which must outlast the wait even if hooks is reassigned meanwhile.
    auto apply = hooks.applyLanguage;
    co_await apply(code, std::move(announce));
}

QString Translator::translate(const QString& key, const QString& fallback) const {
    TranslateOptions options;
    // An empty fallback is not passed on, so a missing key shows its own name.
    if (!fallback.isEmpty()) options.fallback = fallback;
    return translate(key, options);
}

QString Translator::translateOrEmpty(const QString& key) const {
    TranslateOptions options;
    // Here the optional does hold a value, the empty text, and that stops translate() from
    // returning the key.
    options.fallback = QString();
    return translate(key, options);
}

// Tries the text, then the fallback, then the key itself. A key stored with an empty text counts
// as found. The fallback is returned as it stands, without placeholder filling, whereas the key is
// filled.
QString Translator::translate(const QString& key, const TranslateOptions& options) const {
    const TextTable& data = options.data ? *options.data : effectiveTexts_;
    const QString& language = options.language.isEmpty() ? language_ : options.language;
    const auto table = data.constFind(language);
    if (table != data.cend()) {
        const auto text = table->constFind(key);
        if (text != table->cend()) return fillPlaceholders(*text, options.values);
    }
    if (options.fallback) return *options.fallback;
    return fillPlaceholders(key, options.values);
}

// Searches the current language only; options.language is overwritten. With keys x and y, the text
// of x wins if present, then that of y; with neither, the fallback or else the name "y" is
// returned.
QString Translator::translateFirstOf(const QStringList& keys,
                                     const TranslateOptions& options) const {
    const TextTable& data = options.data ? *options.data : effectiveTexts_;
    const auto table = data.constFind(language_);
    if (table != data.cend()) {
        for (const QString& key : keys) {
            if (!table->contains(key)) continue;
            TranslateOptions current = options;
            current.language = language_;
            return translate(key, current);
        }
    }
    if (options.fallback) return *options.fallback;
    return keys.isEmpty() ? QString() : keys.last();
}

Json Translator::placeholderContext(PlaceholderMode mode, const QString& link) const {
    const auto& ports = configPorts();
    const Json user = ports.userRecord();
    const QString officialWeb = RemoteConfig::current().officialWebDomain;
    Json context{
        {"app", toStd(ports.brandKey())},
        {"source", "kestro"},
        {"clipboardSource", toStd(ports.distributionSource())},
        {"channel", toStd(ports.distributionChannel())},
        {"platform", "macos"},
        {"device", toStd(ports.deviceId())},
        {"osVersion", toStd(ports.osVersionText())},
        {"lang", toStd(currentLanguage.get())},
        {"bundleID", toStd(ports.bundleIdentifier())},
        {"version", toStd(ports.appVersion())},
        {"build", toStd(ports.appBuildNumber())},
        {"officialWeb", toStd(officialWeb)},
        {"token", toStd(jsonString(user, "token"))},
        {"name", toStd(jsonString(user, "name"))},
        {"uid", toStd(jsonString(user, "uid"))},
    };
    if (mode == PlaceholderMode::Link) {
        // Account values only travel to the service's own hosts.
        const QString host = QUrl(link).host().toLower();
        // A link without a host, such as a relative path, passes neither test. The official domain
        // is checked for emptiness before the comparison.
        const bool trusted =
            !host.isEmpty() &&
            ((!officialWeb.isEmpty() && host == hostOf(officialWeb)) || ports.isKnownApiHost(host));
        if (!trusted) {
            // Emptied rather than erased: fill() leaves unknown names standing, so an erased key
            // would show up in the link as a literal "{{token}}".
            for (const char* key : {"token", "name", "uid"}) context[key] = "";
        }
    }
    return context;
}

QString Translator::fillPlaceholders(const QString& text, const Json& values,
                                     PlaceholderMode mode) const {
    // Most texts hold no placeholder: nothing to fill, no values to gather.
    if (!text.contains(QLatin1String("{{"))) return text;
    // Matches the shortest stretch between runs of two or more braces. Static, so the pattern is
    // compiled once.
    static const QRegularExpression placeholder(QStringLiteral("\\{{2,}.*?\\}{2,}"));
    // Copies the text between matches and replaces each known name. In "Hi {{name}}!" the match
    // starts at 3 and is 8 long, so the name is the 4 characters after the first two; copying
    // resumes at 11 with "!".
    const auto fill = [&](const QString& input, const Json& context) {
        QString out;
        qsizetype last = 0;
        auto matches = placeholder.globalMatch(input);
        while (matches.hasNext()) {
            const auto match = matches.next();
            out += QStringView(input).mid(last, match.capturedStart() - last);
            const QString whole = match.captured();
            // Exactly two characters are cut from each end and nothing is trimmed, so "{{ uid }}"
            // looks up " uid " with its spaces.
            const std::string name = toStd(whole.mid(2, whole.size() - 4));
            const auto it = context.find(name);
            // An unknown placeholder stays as written. The link mode below relies on this to carry
            // account placeholders through its first pass.
            out += it != context.end() ? jsonText(*it) : whole;
            last = match.capturedEnd();
        }
        out += QStringView(input).mid(last);
        return out;
    };

    if (mode == PlaceholderMode::Text) {
        Json context = placeholderContext(mode, {});
        // The caller's values replace context entries of the same name.
        if (values.is_object()) context.update(values);
        return fill(text, context);
    }
    // A link's host may itself come from a placeholder: fill everything but the account
    // values first, then decide on those by the resulting host.
    Json context = placeholderContext(PlaceholderMode::Text, {});
    if (values.is_object()) context.update(values);
    Json withoutAccount = context;
    for (const char* key : {"token", "name", "uid"}) {
        // An account name that the caller supplied itself is an ordinary value and is filled in
        // the first pass.
        if (!values.is_object() || !values.contains(key)) withoutAccount.erase(key);
    }
    // For a link whose host is written as {{officialWeb}}, this pass puts the host in and leaves
    // {{uid}} standing; the next lines can then judge the real host.
    const QString partly = fill(text, withoutAccount);
    Json account = placeholderContext(PlaceholderMode::Link, partly);
    Json accountOnly = Json::object();
    for (const char* key : {"token", "name", "uid"}) accountOnly[key] = account[key];
    return fill(partly, accountOnly);
}

QString Translator::appDisplayName() const {
    QString fallback = fixedAppName(language_);
    if (fallback.isEmpty()) fallback = translate(QStringLiteral("app_name"));
    TranslateOptions options;
    // The fixed or translated name is used only when none of appNameKeys_ has a text in the
    // current language.
    options.fallback = fallback;
    return translateFirstOf(appNameKeys_, options);
}

void Translator::setDetectedCountry(const QString& code) {
    auto& values = countryValues.ref();
    if (code == values.detectedCountry) return;
    values.detectedCountry = code;
    // In automatic mode the country in force follows the detected one, and setManualCountry() does
    // the saving. If it returns early because the country is already in force, nothing is lost:
    // the automatic form "US_auto" holds no separate detected country.
    if (values.countryAutomatic) {
        setManualCountry(code);
    } else {
        saveCountryPreference();
    }
    configPorts().setDefaultEventParameter(QStringLiteral("country"), toStd(code));
    mergeLogAttributes(Json{{"country", toStd(code)}});
}

// Also serves automatic changes and leaves countryAutomatic as it is. While that flag is true the
// saved record ends in "auto", so a caller making a lasting manual choice has to clear it
// beforehand.
void Translator::setManualCountry(const QString& code) {
    auto& values = countryValues.ref();
    if (code == values.countryInForce) return;
    values.countryInForce = code;
    // Has to follow the assignment, because the saved text is built from countryValues.
    saveCountryPreference();
    configPorts().setDefaultEventParameter(QStringLiteral("country_manual"), toStd(code));
    mergeLogAttributes(Json{{"country_manual", toStd(code)}});
    configPorts().markFetched(QStringLiteral("node_list"), {}, true);
    notifyListeners();
}

// readCountryPreference() splits at "_", so a country code must not contain one. In automatic mode
// "auto" takes the place of the detected country.
void Translator::saveCountryPreference() {
    const auto& values = countryValues.get();
    configPorts().setPreferenceString(
        kCountryPreference, values.countryInForce + QLatin1Char('_') +
                                (values.countryAutomatic ? kAuto : values.detectedCountry));
}

QString Translator::countryDisplayName() const {
    const QString name = countryName(countryInForce(), language_);
    // A country without a name in the current language shows the text of "not_applicable".
    return name.isEmpty() ? translate(QStringLiteral("not_applicable")) : name;
}

TopSitesMapPtr Translator::currentTopSites() const {
    const auto held = topSitesByLanguage.constFind(language_);
    // A null entry is treated like a missing one, so callers get a map they can use without a null
    // check. Each call without loaded sites makes a new object, so two such results differ by
    // pointer.
    if (held != topSitesByLanguage.constEnd() && *held) return *held;
    return std::make_shared<const TopSitesMap>();
}

void Translator::notifyListeners() { emit changed(); }

QLocale parseLocaleTag() {
    const QStringList parts = currentLanguage.get().split(QLatin1Char('_'));
    // Splitting an empty text still gives one empty part, hence the second test.
    if (parts.isEmpty() || parts[0].isEmpty()) return QLocale(QLocale::English);
    if (parts.size() == 1) {
        const QLocale locale(parts[0]);
        // QLocale turns a name it does not know into the C locale, which is replaced by English
        // here and below.
        return locale.language() == QLocale::C ? QLocale(QLocale::English) : locale;
    }
    // Gives the script its usual form: "zh_hans" becomes "zh_Hans". The emptiness test protects
    // the index for a code that ends in "_".
    QString script = parts[1].toLower();
    if (!script.isEmpty()) script[0] = script[0].toUpper();
    const QLocale locale(parts[0] + QLatin1Char('_') + script);
    return locale.language() == QLocale::C ? QLocale(QLocale::English) : locale;
}

// A value that is not a map is returned as text for every language. A map is tried with the
// current language, then with "cn", whatever the current language is: {"cn": "x"} gives "x" in
// English too.
QString localizedValueFromMap(const Json& value) {
    if (value.is_null()) return {};
    if (!value.is_object()) return jsonText(value);
    const std::string language = toStd(currentLanguage.get());
    if (value.contains(language)) return jsonText(value[language]);
    if (value.contains("cn")) return jsonText(value["cn"]);
    return {};
}

// "zh_hans" gives "zh" and an empty text stays empty. The "tw" test comes after lower-casing, so
// "TW" matches as well.
QString languageCodeOf(const QString& text, bool taiwanAsCn) {
    const QString code = text.split(QLatin1Char('_')).value(0).toLower();
    return taiwanAsCn && code == QStringLiteral("tw") ? QStringLiteral("cn") : code;
}

}  // namespace kestro::core
