#pragma once

#include "app/core/base/result.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

namespace kestro::support_chat {

// The chat's own texts by key ("parlo_..."): English overlaid by the chosen language.
using ChatStrings = QHash<QString, QString>;
// Placeholder values in the order they are filled.
using ChatTextValues = QList<QPair<QString, QString>>;

// "packages/parlo_core/assets/l10n/<language>.json", a file of the resource bundle.
[[nodiscard]] QString chatStringsAssetPath(const QString& language);

// The texts for "en" or "zh_hans" (any other language is "en"). A missing or undecodable
// file fails the load.
QCoro::Task<core::Result<ChatStrings>> loadChatStrings(QString language);

// The English texts with those of another language put over them.
[[nodiscard]] ChatStrings overlayChatStrings(ChatStrings english, const ChatStrings& chosen);

// The key's text (the key itself when it has none) with every "{{name}}" of the values
// replaced, in the values' order; placeholders without a value stay as they are.
[[nodiscard]] QString chatText(const ChatStrings& strings, const QString& key,
                               const ChatTextValues& values = {});

}  // namespace kestro::support_chat
