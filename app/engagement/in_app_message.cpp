/*
 * Turns the server's message items into the records the app keeps, and reads ids and dates back
 * out of those records. inAppMessageItems checks the shape of the whole list first;
 * inAppMessagesFromItems then reshapes item by item and drops those without a usable message.
 */
#include "app/engagement/in_app_message.h"

#include "app/service/freshness_marks.h"

namespace kestro::engagement {

namespace {

using core::Json;

const QString kInAppDateFormat = QStringLiteral("yyyy-MM-dd");

}  // namespace

core::Result<Json> inAppMessageItems(const Json& data) {
    const auto items = data.is_object() ? data.find("in_app_messages") : data.end();
    // Data that is no object counts as an empty list, not as an error. It is tested first because
    // there is then no entry to look at.
    if (!data.is_object() || items == data.end() || items->is_null()) return Json::array();
    if (!items->is_array()) {
        return core::Error{QStringLiteral("in_app_messages"),
                           QStringLiteral("in_app_messages is no list")};
    }
    for (const Json& item : *items) {
        if (!item.is_object()) {
            return core::Error{QStringLiteral("in_app_messages"),
                               QStringLiteral("in_app_messages holds an entry that is no object")};
        }
    }
    return *items;
}

std::optional<Json> inAppMessageFromItem(const Json& item) {
    if (!item.is_object()) return std::nullopt;
    const auto message = item.find("message");
    if (message == item.end() || !message->is_object()) return std::nullopt;
    Json record{{"id", item.value("id", Json())},
                {"title", core::toStd(core::jsonText(message->value("header", Json())))},
                {"message", core::toStd(core::jsonText(message->value("body", Json())))}};
    const auto created = item.find("created_at");
    if (created != item.end() && created->is_string()) {
        if (const auto date = service::parseServerDate(core::jsonText(*created))) {
            // Qt writes local time without an offset and reads such text back as local time, so
            // inAppMessageDate gets the same moment as long as the time zone stays the same.
            record["date"] = core::toStd(date->toLocalTime().toString(Qt::ISODateWithMs));
        }
    }
    if (message->contains("link")) record["route"] = (*message)["link"];
    return record;
}

Json inAppMessagesFromItems(const Json& items) {
    Json records = Json::array();
    if (!items.is_array()) return records;
    for (const Json& item : items) {
        if (auto record = inAppMessageFromItem(item)) records.push_back(std::move(*record));
    }
    return records;
}

QString inAppMessageId(const Json& message) {
    return message.is_object() ? core::jsonText(message.value("id", Json())) : QString();
}

std::optional<QDateTime> inAppMessageDate(const Json& message) {
    const QString text = message.is_object() ? core::jsonString(message, "date") : QString();
    if (text.isEmpty()) return std::nullopt;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid()) return std::nullopt;
    return date;
}

QString inAppMessageDateText(const Json& message, const std::optional<QDateTime>& accountStart) {
    auto date = inAppMessageDate(message);
    if (!date) return {};
    // A message from 2020-01-05 shown to an account started on 2023-03-01 gets the text
    // 2023-03-01. An invalid start is ignored.
    if (accountStart && accountStart->isValid() && *date < *accountStart) date = *accountStart;
    return date->toLocalTime().toString(kInAppDateFormat);
}

}  // namespace kestro::engagement
