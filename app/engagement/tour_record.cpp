/*
 * Turns a fetched tour item into a TourRecord and reads the colours, numbers and positions of a
 * step's configuration. tourRecordFromItem cleans the list fields, the label and the
 * configuration, then writes the results back over its copy of the item, so that record.fields and
 * the typed members agree. The value readers accept loosely typed JSON and return nothing, or fall
 * back to a default, for what they cannot use.
 */
#include "app/engagement/tour_record.h"

namespace kestro::engagement {

namespace {

// Splits a list field at "|", empty entries removed, each entry once in its first place.
QStringList tourListField(const WebContentItem& item, std::string_view field) {
    QStringList entries;
    for (const QString& entry : splitContentField(item, field, false)) {
        if (!entry.isEmpty() && !entries.contains(entry)) entries.append(entry);
    }
    return entries;
}

QStringList tourMediaAddresses(const WebContentItem& item) {
    QStringList medias;
    for (const QString& entry : splitContentField(item, "field_medias", false)) {
        const auto rewritten = rewriteWebContentLinks(core::Json(core::toStd(entry)), false, false);
        // Duplicates are looked for after rewriting, so two entries that lead to the same address
        // count once.
        if (!rewritten || rewritten->isEmpty() || medias.contains(*rewritten)) continue;
        medias.append(*rewritten);
    }
    return medias;
}

// No value and 0 differ: 0 pins the part to that edge, while an absent, null or non-numeric side
// leaves it free.
std::optional<double> tourSideValue(const core::Json& source, const char* side) {
    const auto found = source.find(side);
    if (found == source.end() || found->is_null()) return std::nullopt;
    bool ok = false;
    const double value = core::jsonText(*found).trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace

// The result is an object in each case: null, text that does not parse and decoded JSON such as
// [1] all give an empty one.
core::Json tourStepConfigOf(const core::Json& value) {
    if (value.is_null()) return core::Json::object();
    auto decoded = core::parseJson(htmlToText(core::jsonText(value)));
    if (!decoded || !decoded->is_object()) return core::Json::object();
    return std::move(*decoded);
}

std::optional<TourRecord> tourRecordFromItem(const WebContentItem& item) {
    if (!item.is_object()) return std::nullopt;
    const QString nid = contentFieldText(item, "nid");
    if (nid.isEmpty()) return std::nullopt;
    TourRecord record;
    record.fields = item;
    record.nid = nid;
    record.medias = tourMediaAddresses(item);
    record.pages = tourListField(item, "field_app_page");
    const QStringList targets = tourListField(item, "field_target");
    record.targets = QSet<QString>(targets.begin(), targets.end());
    record.nextStepLabel = htmlToText(contentFieldText(item, "field_next_step_label"));
    const auto config = item.find("field_extra_config");
    record.config = config == item.end() ? core::Json::object() : tourStepConfigOf(*config);

    core::Json medias = core::Json::array();
    for (const QString& media : record.medias) medias.push_back(core::toStd(media));
    core::Json pages = core::Json::array();
    for (const QString& page : record.pages) pages.push_back(core::toStd(page));
    core::Json targetList = core::Json::array();
    // Taken from the list, because the QSet in the record has no fixed order.
    for (const QString& target : targets) targetList.push_back(core::toStd(target));
    record.fields["field_medias"] = std::move(medias);
    record.fields["field_app_page"] = std::move(pages);
    record.fields["field_target"] = std::move(targetList);
    record.fields["field_next_step_label"] = core::toStd(record.nextStepLabel);
    record.fields["field_extra_config"] = record.config;
    return record;
}

// Keeps the low 32 bits. "0xFF112233" gives 4279312947, too large for a signed 32-bit integer,
// hence the 64-bit parse. Text without the 0x prefix is read as decimal, so "10" is 10 and
// "FF0000" gives no colour; neither does a JSON number with a fraction.
std::optional<quint32> tourColorValue(const core::Json& value) {
    if (value.is_number_integer()) return static_cast<quint32>(value.get<qint64>());
    if (value.is_number_unsigned()) return static_cast<quint32>(value.get<quint64>());
    if (!value.is_string()) return std::nullopt;
    const QString text = core::jsonText(value).trimmed();
    bool ok = false;
    qint64 parsed = 0;
    if (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X"))) {
        parsed = text.mid(2).toLongLong(&ok, 16);
    } else {
        parsed = text.toLongLong(&ok, 10);
    }
    if (!ok) return std::nullopt;
    return static_cast<quint32>(parsed);
}

std::optional<double> tourNumberValue(const core::Json& value) {
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    bool ok = false;
    const double parsed = core::jsonText(value).trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
    return parsed;
}

TourStepPosition readStepPosition(const core::Json& value, const core::Json& defaults,
                                  TourVerticalEdge verticalDefault, bool withAlign) {
    // The defaults are taken whole or not at all: with left 5 in the value and top 10 in the
    // defaults, top stays unset here and the vertical rule at the end decides.
    const core::Json& source = value.is_object() && !value.empty() ? value : defaults;
    TourStepPosition position;
    if (source.is_object()) {
        position.top = tourSideValue(source, "top");
        position.bottom = tourSideValue(source, "bottom");
        position.left = tourSideValue(source, "left");
        position.right = tourSideValue(source, "right");
    }
    if (withAlign) {
        const auto align = source.is_object() ? source.find("align") : source.end();
        if (source.is_object() && align != source.end() && !align->is_null()) {
            const QString word = core::jsonText(*align);
            position.align = word == QLatin1String("right")    ? 1
                             : word == QLatin1String("center") ? 0
                                                               : -1;
        } else {
            // Without an align entry the smaller margin wins: left 40 and right 10 give 1, left 10
            // and right 40 give -1. A right side alone gives 1; a tie or no side at all gives -1.
            const bool rightSide =
                position.right && (!position.left || *position.left > *position.right);
            position.align = rightSide ? 1 : -1;
        }
    }
    // A position leaves here with at least one vertical side set; left and right may both stay
    // open.
    if (!position.top && !position.bottom) {
        if (verticalDefault == TourVerticalEdge::Top) {
            position.top = 0;
        } else {
            position.bottom = 0;
        }
    }
    return position;
}

}  // namespace kestro::engagement
