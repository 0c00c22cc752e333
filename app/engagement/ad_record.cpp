/*
 * Turns one fetched content item into an AdRecord, or into nothing when its type is not one the
 * client shows. Each field is read into a typed member with a default or a lower bound, and the
 * parsed value is then written back over the raw one in the record's JSON copy. Members and JSON
 * therefore describe the same ad, and code that changes one side must change the other.
 */
#include "app/engagement/ad_record.h"

namespace kestro::engagement {

namespace {

core::Json textOrNull(const std::optional<QString>& text) {
    return text ? core::Json(core::toStd(*text)) : core::Json(nullptr);
}

core::Json listJson(const QStringList& values) {
    core::Json list = core::Json::array();
    for (const QString& value : values) list.push_back(core::toStd(value));
    return list;
}

// Keeps the first of equal entries: [a, b, a] becomes [a, b]. The search is linear, which suits
// short lists.
QStringList uniqueInOrder(const QStringList& values) {
    QStringList unique;
    for (const QString& value : values) {
        if (!unique.contains(value)) unique.append(value);
    }
    return unique;
}

// Set fields keep an empty entry for an empty field: an ad without target has {""}.
QStringList setField(const WebContentItem& item, std::string_view field) {
    return uniqueInOrder(splitContentField(item, field, true));
}

// The text passes through htmlToText before it is parsed. A missing or null field, broken JSON and
// JSON that is no object all end as an empty object, so readers can rely on an object.
core::Json decodedExtraConfig(const WebContentItem& item) {
    const auto found = item.find("field_extra_config");
    const QString text =
        found == item.end() || found->is_null() ? QStringLiteral("{}") : core::jsonText(*found);
    auto decoded = core::parseJson(htmlToText(text));
    if (!decoded || !decoded->is_object()) return core::Json::object();
    return std::move(*decoded);
}

std::optional<QString> fieldValue(const WebContentItem& item, std::string_view field, bool htmlMode,
                                  bool preferOfficialSite) {
    const auto found = item.find(field);
    if (found == item.end()) return std::nullopt;
    return rewriteWebContentLinks(*found, htmlMode, preferOfficialSite);
}

}  // namespace

void AdRecord::becomeText() {
    type = kAdTypeText;
    // The JSON copy must change with the member, or the two would name different types.
    fields["field_type"] = core::toStd(kAdTypeText);
}

int contentFieldInteger(const WebContentItem& item, std::string_view field, int fallback) {
    if (!item.is_object() || !item.contains(field) || item.at(field).is_null()) return fallback;
    bool ok = false;
    // The whole text must be an integer: "12" gives 12, while "2.5" and "12 s" give the fallback.
    const int value = contentFieldText(item, field).toInt(&ok);
    return ok ? value : fallback;
}

std::optional<AdRecord> adRecordFromItem(const WebContentItem& item) {
    if (!item.is_object()) return std::nullopt;
    const QString type = contentFieldText(item, "field_type");
    if (type != kAdTypeImageMedia && type != kAdTypeImage && type != kAdTypeText) {
        return std::nullopt;
    }
    AdRecord ad;
    ad.fields = item;
    ad.type = type;
    const auto title = item.find("title");
    ad.title = title == item.end() || title->is_null() ? QStringLiteral("{}")
                                                       : htmlToText(core::jsonText(*title));
    ad.body = fieldValue(item, "body", true, true);
    ad.remoteMedia = fieldValue(item, "field_remote_media", false, false);
    ad.link = fieldValue(item, "field_link", false, true);
    ad.regions = setField(item, "field_region");
    // The list is kept beside the set because a QSet has no fixed order; the JSON below is written
    // from the list.
    const QStringList targets = setField(item, "field_target");
    ad.targets = QSet<QString>(targets.begin(), targets.end());
    const QStringList behaviors = setField(item, "field_behavior");
    ad.behaviors = QSet<QString>(behaviors.begin(), behaviors.end());
    // The bounds hold for bad input too: a frequency of -3 becomes 1, and a negative time becomes
    // 0.
    ad.frequency = std::max(1, contentFieldInteger(item, "field_frequency", 1));
    ad.displayTime = std::max(0, contentFieldInteger(item, "field_display_time", 0));
    ad.autoDismissTime = std::max(0, contentFieldInteger(item, "field_auto_dismiss_time", 0));
    auto extra = decodedExtraConfig(item);
    ad.fields["title"] = core::toStd(ad.title);
    ad.fields["body"] = textOrNull(ad.body);
    ad.fields["field_remote_media"] = textOrNull(ad.remoteMedia);
    ad.fields["field_link"] = textOrNull(ad.link);
    ad.fields["field_region"] = listJson(ad.regions);
    ad.fields["field_target"] = listJson(targets);
    ad.fields["field_behavior"] = listJson(behaviors);
    ad.fields["field_frequency"] = ad.frequency;
    ad.fields["field_display_time"] = ad.displayTime;
    ad.fields["field_auto_dismiss_time"] = ad.autoDismissTime;
    ad.fields["field_extra_config"] = extra;
    // The move must stay after the copy into fields, since it leaves extra without its content.
    ad.extraConfig = std::make_shared<const core::Json>(std::move(extra));
    return ad;
}

}  // namespace kestro::engagement
