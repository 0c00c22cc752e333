/*
 * Completes the raw entries of a points history answer, sorts them and words a single entry for
 * display. pointsHistoryFromAnswer sends each list element through normalizePointsHistoryItem and
 * then sorts by the "date" which that step wrote. pointsHistoryActivityText relies on the same
 * step for "activity" and "activityItem"; without them it falls back to "not_applicable" and an
 * empty item. The JSON entry itself carries everything from one step to the next.
 */
#include "app/membership/points_history_entry.h"

#include "app/core/config/translator.h"
#include "app/membership/price_format.h"
#include "app/service/freshness_marks.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>

namespace kestro::membership {

namespace {

using core::Json;

const QString kHistoryNotApplicable = QStringLiteral("not_applicable");

// The default "activity" of each entry type; a type not listed is its own activity.
QString defaultHistoryActivity(const QString& type) {
    static const std::pair<const char*, const char*> kActivities[] = {
        {"referral", "history_user_signup"},
        {"redeem", "history_redeem"},
        {"redeem_sc", "history_redeem"},
        {"redeem_usdt", "history_withdraw"},
        {"referee_buy", "referee_buy_desc"},
        {"adjustment", "point_adjustment_desc"},
        {"redeem_lucky_spin", "history_lucky_spin_redeem"},
        {"reward_lucky_spin", "history_lucky_spin_reward"},
    };
    for (const auto& [name, activity] : kActivities) {
        // The match is exact and case-sensitive: "redeem_usdt" gives "history_withdraw", while
        // "Redeem" matches nothing and comes back unchanged.
        if (type == QLatin1String(name)) return QString::fromLatin1(activity);
    }
    return type;
}

std::optional<QDateTime> historyDate(const Json& entry) {
    const auto date = entry.find("date");
    // The null that normalizing writes for an undated entry ends here, as does any other value
    // that is not a string.
    if (date == entry.end() || !date->is_string()) return std::nullopt;
    const QDateTime parsed =
        QDateTime::fromString(QString::fromStdString(date->get<std::string>()), Qt::ISODateWithMs);
    return parsed.isValid() ? std::optional<QDateTime>(parsed) : std::nullopt;
}

std::optional<double> historyAmount(const Json& entry) {
    auto it = entry.find("amount");
    // "rmb" is read only when "amount" is absent. A null "amount" does not fall through to it:
    // {"amount": null, "rmb": 5} has no amount.
    if (it == entry.end()) it = entry.find("rmb");
    if (it == entry.end() || it->is_null()) return std::nullopt;
    bool ok = false;
    const double amount = core::jsonText(*it).toDouble(&ok);
    return ok ? std::optional<double>(amount) : std::nullopt;
}

}  // namespace

Json normalizePointsHistoryItem(Json entry) {
    // An element that is no map becomes an empty one, since the steps below index by key. It ends
    // up undated, with type and activity "not_applicable", and is not dropped from the list.
    if (!entry.is_object()) entry = Json::object();
    std::optional<QDateTime> date;
    if (const auto created = entry.find("created"); created != entry.end()) {
        date = service::parseServerDate(core::jsonText(*created));
    }
    // Written in every case, so a "date" the server sent is replaced, by null when "created" is
    // missing or unreadable. The text form is the one historyDate reads back.
    entry["date"] =
        date ? Json(core::toStd(date->toLocalTime().toString(Qt::ISODateWithMs))) : Json(nullptr);
    if (const auto desc = entry.find("desc"); desc != entry.end()) {
        const QString text = core::jsonText(*desc);
        // A leading brace marks a description that holds JSON. If it does not decode to a map, no
        // "activityItem" is set here; text without the brace becomes the item as it stands.
        if (text.startsWith(QLatin1Char('{'))) {
            if (auto decoded = core::parseJsonObject(text.toUtf8())) {
                const auto name = decoded->find("name");
                entry["activityItem"] = core::toStd(
                    name == decoded->end() ? QString() : core::localizedValueFromMap(*name));
                // Runs after "activityItem" is set, so keys of the description win over all that
                // the entry holds so far, including "type", "amount" and "date". The date check
                // and the activity default have to follow this merge to see the final values.
                for (auto& [key, value] : decoded->items()) entry[key] = std::move(value);
            }
        } else {
            entry["activityItem"] = core::toStd(text);
        }
    }
    // A date the description put in that is no date leaves the entry undated, as it sorts.
    if (!historyDate(entry)) entry["date"] = nullptr;
    // An "activity" from the server or the description is kept, even a null one, because only the
    // key's presence counts. Otherwise the type decides: "referral" gives "history_user_signup",
    // and a missing or null type sets both keys to "not_applicable".
    if (!entry.contains("activity")) {
        const auto type = entry.find("type");
        if (type == entry.end() || type->is_null()) {
            entry["type"] = core::toStd(kHistoryNotApplicable);
            entry["activity"] = core::toStd(kHistoryNotApplicable);
        } else {
            entry["activity"] = core::toStd(defaultHistoryActivity(core::jsonText(*type)));
        }
    }
    return entry;
}

// Equal dates, and two undated entries, compare false in both directions. std::stable_sort needs
// this to treat them as equivalent and leave their order alone.
bool comparePointsHistoryDates(const Json& a, const Json& b) {
    const auto first = historyDate(a);
    const auto second = historyDate(b);
    // Newest first; undated entries after every dated one, in their own order.
    if (!first) return false;
    if (!second) return true;
    return *first > *second;
}

std::vector<Json> pointsHistoryFromAnswer(const Json& data) {
    std::vector<Json> entries;
    // The key is looked up only in a map. Any other answer, a missing key or a value that is no
    // array gives an empty list.
    const auto list = data.is_object() ? data.find("points_histories") : data.end();
    if (list != data.end() && list->is_array()) {
        for (const auto& element : *list) entries.push_back(normalizePointsHistoryItem(element));
    }
    // Dated entries first, newest first; a stable sort keeps the server's order otherwise.
    std::stable_sort(entries.begin(), entries.end(), comparePointsHistoryDates);
    return entries;
}

QString pointsHistoryActivityText(const Json& entry) {
    const auto& translator = core::Translator::instance();
    // Tells a missing key from a present one: only a missing key gives none, so a null value still
    // yields its text form and keeps the defaults below from applying.
    const auto textOf = [&](const char* key) -> std::optional<QString> {
        const auto it = entry.find(key);
        if (it == entry.end()) return std::nullopt;
        return core::jsonText(*it);
    };
    const QString activity = textOf("activity").value_or(kHistoryNotApplicable);
    const auto status = textOf("status");
    const auto rewardType = textOf("reward_type");

    Json values = Json::object();
    // Every field of the entry becomes a placeholder value in text form. The assignments that
    // follow must come later, as they replace some of these raw texts with worded ones.
    for (const auto& [key, value] : entry.items()) values[key] = core::toStd(core::jsonText(value));
    values["item"] = core::toStd(textOf("activityItem").value_or(QString()));
    if (status) {
        values["activityStatus"] = core::toStd(
            translator.translateFirstOf({activity + QLatin1Char('_') + *status, *status}));
    }
    QStringList keys;
    if (rewardType) {
        // The key with the reward type goes in before the plain activity, so the plain text serves
        // only when the more specific one is not found.
        keys.append(activity + QLatin1Char('_') + *rewardType);
        values["rewardType"] = core::toStd(translator.translateFirstOf(
            {activity + QLatin1Char('_') + *rewardType + QStringLiteral("_type"), *rewardType}));
    }
    keys.append(activity);
    // Replaces the raw "amount" with a formatted price, also when the number came from "rmb". If
    // no number can be read, the raw text copied above stays.
    if (const auto amount = historyAmount(entry)) {
        values["amount"] = core::toStd(formatPrice(*amount, textOf("currency").value_or("rmb")));
    }
    core::TranslateOptions options;
    options.values = std::move(values);
    return translator.translateFirstOf(keys, options);
}

}  // namespace kestro::membership
