/*
 * Loads pictures, web contents, in-app messages, site logos and extra configuration and
 * translations from the world data into the test service. The helpers turn each part into local
 * tables of ready JSON or PNG bytes and write a message with the exact place of the first problem.
 * applyEngagementWorld runs them in turn, pictures first because the logos refer to them by path,
 * and moves the results into the service at the end. Its added values build on the languages the
 * service's configuration already holds, so the configuration area has to be in place before it.
 */
#include "testservice/test_service.h"
#include "testservice/world_areas.h"
#include "testservice/world_picture.h"

namespace kestro::testservice {

namespace {

const HeaderList kWorldPngHeaders = {{"Content-Type", "image/png"}};

// Like a plain lookup, but a missing key and an object that is no map both give the same static
// null. Callers read null as "this part was left out".
const core::Json& engagementMember(const core::Json& object, const char* key) {
    static const core::Json none;
    if (!object.is_object()) return none;
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

QString placeOf(const QString& place, const std::string& key) {
    return place + QLatin1Char('.') + core::fromStd(key);
}

// Places grow from the outside in and count from zero: the second picture is "pictures[1]", and a
// field "links" of the first item in a list at place P is "P[0].links".
QString placeOf(const QString& place, std::size_t index) {
    return place + QStringLiteral("[%1]").arg(index);
}

// Returns false so that a caller with a bool result can return the call itself. Callers with an
// optional result ignore the value and return nullopt.
bool refuse(QString* error, const QString& place, const QString& problem) {
    *error = place + QStringLiteral(": ") + problem;
    return false;
}

// The pictures by the path they are served at.
std::optional<QHash<QString, QByteArray>> worldPictures(const core::Json& list, QString* error) {
    QHash<QString, QByteArray> pictures;
    // A file without pictures is fine and gives an empty table; a logo that names a path is then
    // refused later.
    if (list.is_null()) return pictures;
    if (!list.is_array()) {
        refuse(error, QStringLiteral("pictures"), QStringLiteral("not a list"));
        return std::nullopt;
    }
    for (std::size_t index = 0; index < list.size(); ++index) {
        const QString place = placeOf(QStringLiteral("pictures"), index);
        const QString path = core::jsonString(list[index], "path");
        // The path becomes both the key of the table and the route of the picture, so a second
        // picture with the same path would replace the first.
        if (!path.startsWith(QLatin1Char('/')) || pictures.contains(path)) {
            refuse(error, place, QStringLiteral("no \"path\" of its own starting with \"/\""));
            return std::nullopt;
        }
        // The place and the error text go along because a failed drawing returns from here without
        // adding a message of its own.
        auto png = drawWorldPicture(list[index], place, error);
        if (!png) return std::nullopt;
        pictures.insert(path, std::move(*png));
    }
    return pictures;
}

// A field of a content item as the server sends it: a list of texts as one text joined by
// "|", a list of maps as the maps' JSON joined by "," (the FAQ's links), a map as its JSON
// text; texts, numbers and nulls as they are.
std::optional<core::Json> serverFieldForm(const core::Json& value) {
    if (value.is_object()) return core::Json(core::toStd(core::dumpJson(value)));
    if (!value.is_array()) return value;
    QStringList parts;
    // The first element decides what the whole list must hold. ["a", "b"] becomes "a|b", and two
    // maps become "{...},{...}" without enclosing brackets. An empty list takes the text branch
    // and becomes an empty text, while a list inside the list is refused.
    const bool maps = !value.empty() && value.front().is_object();
    for (const core::Json& element : value) {
        if (maps ? !element.is_object() : !element.is_string()) return std::nullopt;
        parts.append(maps ? core::dumpJson(element) : core::jsonText(element));
    }
    return core::Json(core::toStd(parts.join(maps ? QStringLiteral(",") : QStringLiteral("|"))));
}

// A list of content items or messages in the server's form, as JSON text.
std::optional<QByteArray> serverItems(const core::Json& list, const QString& place, bool fields,
                                      QString* error) {
    if (!list.is_array()) {
        refuse(error, place, QStringLiteral("not a list"));
        return std::nullopt;
    }
    core::Json items = core::Json::array();
    for (std::size_t index = 0; index < list.size(); ++index) {
        const core::Json& item = list[index];
        if (!item.is_object()) {
            refuse(error, placeOf(place, index), QStringLiteral("not a map"));
            return std::nullopt;
        }
        // Messages go out unchanged, with their lists and maps as real JSON. With `fields` set,
        // each value of an item passes through serverFieldForm instead.
        if (!fields) {
            items.push_back(item);
            continue;
        }
        core::Json sent = core::Json::object();
        for (const auto& [key, value] : item.items()) {
            auto form = serverFieldForm(value);
            if (!form) {
                refuse(error, placeOf(placeOf(place, index), key),
                       QStringLiteral("a list must hold only texts or only maps"));
                return std::nullopt;
            }
            sent[key] = std::move(*form);
        }
        items.push_back(std::move(sent));
    }
    return core::dumpJson(items).toUtf8();
}

// The language as the client first sends it for web contents ("zh_hans" goes out as "zh-hans").
QString sentLanguage(QString language) {
    return language.replace(QLatin1Char('_'), QLatin1Char('-'));
}

std::optional<WebContentTable> worldWebContents(const core::Json& types, QString* error) {
    WebContentTable table;
    if (types.is_null()) return table;
    if (!types.is_object()) {
        refuse(error, QStringLiteral("web_contents"), QStringLiteral("not a map"));
        return std::nullopt;
    }
    for (const auto& [type, languages] : types.items()) {
        const QString place = placeOf(QStringLiteral("web_contents"), type);
        if (!languages.is_object()) {
            refuse(error, place, QStringLiteral("not a map of languages"));
            return std::nullopt;
        }
        for (const auto& [language, list] : languages.items()) {
            auto items = serverItems(list, placeOf(place, language), true, error);
            if (!items) return std::nullopt;
            const QString name = core::fromStd(language);
            WebContentAnswer answer;
            answer.items = std::move(*items);
            // The same answer is stored under both spellings, so "zh_hans" is found as "zh_hans"
            // and as "zh-hans". For "en" the two are equal and the second call repeats the first.
            table.set(core::fromStd(type), name, answer);
            table.set(core::fromStd(type), sentLanguage(name), answer);
        }
    }
    return table;
}

}  // namespace

// The world's ads, tour, home notice, messages, notification settings, top sites, default
// bookmarks, menus and FAQ, with the pictures and logos they show and the texts they name.
// Every part is checked before any of it reaches the service.
bool applyEngagementWorld(TestService& service, const core::Json& data, QString* error) {
    auto pictures = worldPictures(engagementMember(data, "pictures"), error);
    if (!pictures) return false;
    auto contents = worldWebContents(engagementMember(data, "web_contents"), error);
    if (!contents) return false;

    QHash<QString, QByteArray> messages;
    const core::Json& inbox = engagementMember(data, "in_app_messages");
    if (!inbox.is_null() && !inbox.is_object()) {
        return refuse(error, QStringLiteral("in_app_messages"), QStringLiteral("not a map"));
    }
    if (inbox.is_object()) {
        for (const auto& [language, list] : inbox.items()) {
            auto items = serverItems(list, placeOf(QStringLiteral("in_app_messages"), language),
                                     false, error);
            if (!items) return false;
            messages.insert(core::fromStd(language), std::move(*items));
        }
    }

    QHash<QString, QByteArray> logos;
    const core::Json& siteLogos = engagementMember(data, "web_logos");
    if (!siteLogos.is_null() && !siteLogos.is_object()) {
        return refuse(error, QStringLiteral("web_logos"), QStringLiteral("not a map"));
    }
    if (siteLogos.is_object()) {
        for (const auto& [site, path] : siteLogos.items()) {
            const QString picture = path.is_string() ? core::jsonText(path) : QString();
            // A path that is no text arrives here as an empty one, which no picture can have since
            // each path starts with "/". One lookup thus refuses wrong types and unknown pictures
            // alike.
            if (!pictures->contains(picture)) {
                return refuse(error, placeOf(QStringLiteral("web_logos"), site),
                              QStringLiteral("names no picture of \"pictures\""));
            }
            logos.insert(core::fromStd(site), pictures->value(picture));
        }
    }

    // Works on a copy, because the translations below can still be refused after the configuration
    // values were merged.
    ConfigContent config = service.configContent();
    const core::Json& values = engagementMember(data, "config");
    if (!values.is_null()) {
        // The message is caught in a local text first, so that "config" can be put in front of it
        // as the place.
        QString problem;
        if (!mergeWorldConfig(config, values, &problem)) {
            return refuse(error, QStringLiteral("config"), problem);
        }
    }

    const core::Json& texts = engagementMember(data, "translations");
    if (!texts.is_null() && !texts.is_object()) {
        return refuse(error, QStringLiteral("translations"), QStringLiteral("not a map"));
    }
    if (texts.is_object()) {
        for (const auto& [language, added] : texts.items()) {
            const QString name = core::fromStd(language);
            if (!config.translations.contains(name) || !added.is_object()) {
                return refuse(error, placeOf(QStringLiteral("translations"), language),
                              QStringLiteral("no map of a language the world serves"));
            }
            // Added texts win over held ones: {"a": "1"} with {"a": "2", "b": "3"} added becomes
            // {"a": "2", "b": "3"}. A held text that does not parse to a map counts as an empty
            // one.
            auto held = core::parseJson(config.translations.value(name));
            core::Json merged = held && held->is_object() ? std::move(*held) : core::Json::object();
            for (const auto& [key, text] : added.items()) merged[key] = text;
            config.translations.insert(name, core::dumpJson(merged).toUtf8());
        }
    }

    // All parts have passed their checks, so the service changes only from here.
    service.configContent() = std::move(config);
    service.webContents().answers = std::move(contents->answers);
    InAppMessageContent& inAppMessages = service.inAppMessages();
    // The English list doubles as the one without a language, "[]" when there is none. It has to
    // be taken before the next line moves the table away.
    inAppMessages.items = messages.value(QStringLiteral("en"), QByteArrayLiteral("[]"));
    inAppMessages.itemsByLanguage = std::move(messages);
    inAppMessages.refusal.reset();
    inAppMessages.httpStatus = 200;
    service.webLogos().logos = std::move(logos);
    for (auto picture = pictures->cbegin(); picture != pictures->cend(); ++picture) {
        // The handler keeps its own copy of the bytes, since the table of pictures ends with this
        // function while the route stays.
        service.route("GET", picture.key(), [png = picture.value()](const HttpRequest&) {
            return HttpAnswer{200, png, kWorldPngHeaders};
        });
    }
    return true;
}

}  // namespace kestro::testservice
