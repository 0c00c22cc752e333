/*
 * Loads the chat's texts from JSON files in the Qt resources and fills their placeholders. A load
 * reads English first and lays the chosen language over it, so a key the second file lacks still
 * has its English text. chatText then works on the finished table and reads no file.
 */
#include "app/support_chat/chat_strings.h"

#include "app/core/base/json.h"

#include <QFile>

namespace kestro::support_chat {

namespace {

const QString kChatEnglish = QStringLiteral("en");
const QString kChatChinese = QStringLiteral("zh_hans");
const QString kChatTextsError = QStringLiteral("chat_texts");

core::Result<ChatStrings> readChatStringsFile(const QString& language) {
    const QString path = QStringLiteral(":/") + chatStringsAssetPath(language);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return core::Error{kChatTextsError,
                           QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    }
    const auto parsed = core::parseJson(file.readAll());
    if (!parsed || !parsed->is_object()) {
        return core::Error{kChatTextsError, QStringLiteral("%1 is not a JSON object").arg(path)};
    }
    ChatStrings strings;
    for (const auto& [key, value] : parsed->items()) {
        // The file must be flat: a single number, list or nested object as a value refuses all of
        // it.
        if (!value.is_string()) {
            return core::Error{
                kChatTextsError,
                QStringLiteral("%1: the value of %2 is not a text").arg(path, core::fromStd(key))};
        }
        strings.insert(core::fromStd(key), core::fromStd(value.get<std::string>()));
    }
    return strings;
}

}  // namespace

QString chatStringsAssetPath(const QString& language) {
    return QStringLiteral("packages/parlo_core/assets/l10n/") + language + QStringLiteral(".json");
}

QCoro::Task<core::Result<ChatStrings>> loadChatStrings(QString language) {
    if (language != kChatEnglish && language != kChatChinese) language = kChatEnglish;
    auto english = readChatStringsFile(kChatEnglish);
    // A failed English file ends the load for Chinese too, as there would be nothing to lay it
    // over.
    if (!english || language == kChatEnglish) co_return english;
    auto chosen = readChatStringsFile(language);
    // No fallback to English alone: the caller gets the error.
    if (!chosen) co_return chosen.error();
    co_return overlayChatStrings(std::move(*english), *chosen);
}

ChatStrings overlayChatStrings(ChatStrings english, const ChatStrings& chosen) {
    // insert replaces an existing value, so the chosen text wins, even when it is empty; keys that
    // English lacks are added.
    for (auto it = chosen.cbegin(); it != chosen.cend(); ++it) english.insert(it.key(), it.value());
    return english;
}

QString chatText(const ChatStrings& strings, const QString& key, const ChatTextValues& values) {
    QString text = strings.value(key, key);
    // Each pass scans the text as the earlier ones left it, so order matters: with by = "{{name}}"
    // and then name = "Ann", "{{by}}" ends as "Ann"; in the reverse order it ends as "{{name}}".
    for (const auto& [name, value] : values) {
        text.replace(QStringLiteral("{{") + name + QStringLiteral("}}"), value);
    }
    return text;
}

}  // namespace kestro::support_chat
