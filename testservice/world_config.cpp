/*
 * Turns the configuration part of a world's data file into the JSON texts that the service's
 * ConfigContent holds. applyConfigWorld reads the languages, checks the optional maps and the
 * translations against them, and builds the configuration in a local ConfigContent before it
 * touches the service. mergeWorldConfig does the merging there and also serves the engagement
 * area, which passes it a copy of the live content. A false result comes with a message in the
 * caller's error text.
 */
#include "testservice/test_service.h"
#include "testservice/world_areas.h"

namespace kestro::testservice {

namespace {

// Gives a null value for a missing key, so callers test the type of the result instead of an
// iterator. The null is static because a reference to it leaves the function.
const core::Json& configMember(const core::Json& object, const char* key) {
    static const core::Json none;
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

// The configured languages: a non-empty list of distinct names.
std::optional<QStringList> worldLanguages(const core::Json& data, QString* error) {
    const core::Json& listed = configMember(data, "languages");
    QStringList languages;
    if (listed.is_array()) {
        for (const core::Json& language : listed) {
            // A value that is no text becomes an empty name, so the one check below refuses it
            // together with empty and repeated names.
            const QString name = language.is_string() ? core::jsonText(language) : QString();
            if (name.isEmpty() || languages.contains(name)) {
                *error = QStringLiteral("\"languages\" holds an empty, repeated or non-text name");
                return std::nullopt;
            }
            languages.append(name);
        }
    }
    if (languages.isEmpty()) {
        *error = QStringLiteral("no \"languages\" list");
        return std::nullopt;
    }
    return languages;
}

// A map of the data file that may be left out; an error when it is there but no map.
bool optionalMap(const core::Json& data, const char* key, QString* error) {
    const core::Json& value = configMember(data, key);
    if (value.is_null() || value.is_object()) return true;
    *error = QStringLiteral("\"%1\" is not a map").arg(QLatin1String(key));
    return false;
}

}  // namespace

// Checks every entry before merging the first, so a false result leaves the content unchanged. A
// language counts as served when content.config already has an entry for it; the key "all" stands
// for every one of them.
bool mergeWorldConfig(ConfigContent& content, const core::Json& config, QString* error) {
    if (!config.is_object()) {
        *error = QStringLiteral("the configuration values are not a map");
        return false;
    }
    for (const auto& [key, values] : config.items()) {
        if (!values.is_object()) {
            *error = QStringLiteral("the configuration values of \"%1\" are not a map")
                         .arg(core::fromStd(key));
            return false;
        }
        if (key != "all" && !content.config.contains(core::fromStd(key))) {
            *error = QStringLiteral(
                         "configuration values for \"%1\", a language the world "
                         "does not serve")
                         .arg(core::fromStd(key));
            return false;
        }
    }
    const QStringList languages = content.config.keys();
    for (const QString& language : languages) {
        // The shared values go in first and the language's own after them. A language without an
        // entry of its own hands over null here.
        mergeConfigValues(content, language, configMember(config, "all"));
        mergeConfigValues(content, language, configMember(config, core::toStd(language).c_str()));
    }
    return true;
}

// The world's remote configuration in every language it serves, the translations the server
// adds to the built-in texts, the configuration's marks and its update block, which
// announces no newer version.
bool applyConfigWorld(TestService& service, const core::Json& data, QString* error) {
    const auto languages = worldLanguages(data, error);
    if (!languages) return false;
    for (const char* key : {"config", "translations", "update", "last_modified"}) {
        if (!optionalMap(data, key, error)) return false;
    }
    const core::Json& translations = configMember(data, "translations");
    if (translations.is_object()) {
        for (const auto& [language, texts] : translations.items()) {
            if (!languages->contains(core::fromStd(language)) || !texts.is_object()) {
                *error = QStringLiteral("translations for \"%1\" are no map of a served language")
                             .arg(core::fromStd(language));
                return false;
            }
        }
    }

    // Checked against a copy first: a bad value leaves the service as it was.
    ConfigContent built;
    // The empty maps register the languages: mergeWorldConfig refuses values for a language that
    // has no entry yet.
    for (const QString& language : *languages) built.config.insert(language, "{}");
    const core::Json& config = configMember(data, "config");
    if (config.is_object() && !mergeWorldConfig(built, config, error)) return false;

    // No check follows from here on, so a refused file never gets this far.
    ConfigContent& content = service.configContent();
    content.config = std::move(built.config);
    content.translations.clear();
    for (const QString& language : *languages) {
        const core::Json& texts = configMember(translations, core::toStd(language).c_str());
        // A language without translations still gets "{}", since applyEngagementWorld accepts
        // added texts only for languages that have an entry here.
        content.translations.insert(
            language, core::dumpJson(texts.is_object() ? texts : core::Json::object()).toUtf8());
    }
    const core::Json& update = configMember(data, "update");
    content.update = core::dumpJson(update.is_object() ? update : core::Json::object()).toUtf8();
    const core::Json& marks = configMember(data, "last_modified");
    content.lastModified =
        core::dumpJson(marks.is_object() ? marks : core::Json::object()).toUtf8();
    content.failWith = 0;
    return true;
}

}  // namespace kestro::testservice
