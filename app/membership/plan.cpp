/*
 * Turns one JSON catalogue entry into a Plan, and a Plan back into JSON or text. Parsing runs in
 * two guarded steps: first the plain fields, then, in store channel builds only, the channel's
 * item list, which is decoded from the "desc" text read by the first step. A failure in the first
 * step leaves a partly filled plan and does not stop the second one.
 */
#include "app/membership/plan.h"

#include "app/core/base/app_identity.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/membership/record_values.h"

namespace kestro::membership {

namespace {

using core::Json;
using detail::textOf;
using detail::truncatedOf;

// A missing key counts as false; a present one is judged by the truthiness rules of the remote
// config.
bool planPriceFlag(const Json& price, std::string_view key) {
    const Json* value = detail::memberOf(price, key);
    return value && core::isTruthyConfigValue(*value);
}

Json planOptionalText(const std::optional<QString>& text) {
    return text ? Json(core::toStd(*text)) : Json(nullptr);
}

// The order of the reads is part of the result, because a read that throws ends the function and
// parsePlan() keeps what was set before. If reading "price" throws, id to weight are set, while
// the amounts, times, flags, name and desc keep their defaults.
void fillPlanFields(Plan& plan, const Json& entry) {
    if (!entry.is_object()) throw detail::WrongKind();
    plan.id = textOf(entry, "id");
    // The upper-case key is only a fallback, asked when "id" gives no value.
    if (!plan.id) plan.id = textOf(entry, "ID");
    plan.pid = textOf(entry, "pid");
    plan.type = textOf(entry, "type");
    plan.method = textOf(entry, "method").value_or(QString());

    plan.weight = detail::realOf(entry, "weight").value_or(100.0);
    const Json price = detail::mapFromJsonText(entry, "price");
    plan.price = price;

    // The amounts, the display time and the flags come from the price map, while time, flow and
    // link are read from the entry itself.
    plan.rmb = truncatedOf(price, "rmb");
    plan.rmbDisplay = truncatedOf(price, "rmb_display");
    plan.time = truncatedOf(entry, "time");
    plan.timeDisplay = truncatedOf(price, "time_display");
    plan.showDiscountRate = planPriceFlag(price, "show_discount_rate");
    plan.showUnitPrice = planPriceFlag(price, "show_unit_price");
    plan.popular = planPriceFlag(price, "popular");
    plan.recommended = planPriceFlag(price, "recommended");

    // Needs both times read above. A time of 3456000 (40 days) with a display time of 2592000 (30
    // days) gives 864000, ten days of bonus. The result is not clamped, so a longer display time
    // makes it negative.
    plan.bonusTime = plan.time - plan.timeDisplay;
    plan.flow = truncatedOf(entry, "flow");
    plan.link = truncatedOf(entry, "link");
    if (const Json* name = detail::memberOf(entry, "name"))
        plan.name = core::decodeJsonIfObject(*name);
    plan.desc = textOf(entry, "desc");
}

// The channel's list in the plan's "desc": under "<channel>::<bundle id>", the bundle id or
// the channel, whichever comes first as a list.
void fillPlanChannelItems(Plan& plan) {
    // Without a desc this stays an empty object and no key matches. A desc that does not decode to
    // an object, such as plain prose, means there is no list.
    Json desc = Json::object();
    if (plan.desc) {
        auto decoded = core::parseJson(*plan.desc);
        if (!decoded || !decoded->is_object()) return;
        desc = std::move(*decoded);
    }
    const QString channel = core::distributionChannel();
    const QString bundle = core::bundleIdentifier();
    for (const QString& key : {channel + QStringLiteral("::") + bundle, bundle, channel}) {
        const Json* items = detail::memberOf(desc, core::toStd(key));
        // A key with a value of another kind is passed over, but the first array ends the search
        // even when it is empty.
        if (!items || !items->is_array()) continue;
        for (const Json& item : *items) plan.channelItems.insert(core::jsonText(item));
        return;
    }
}

}  // namespace

Plan parsePlan(const Json& entry) {
    Plan plan;
    try {
        fillPlanFields(plan, entry);
    } catch (...) {
        // The fields filled so far stay.
    }
    if (!core::isStoreChannelBuild()) return plan;
    try {
        fillPlanChannelItems(plan);
    } catch (...) {
        // Drops a half-filled list, so that the items are either complete or empty.
        plan.channelItems.clear();
    }
    return plan;
}

// An absent id, pid, price or desc is written as null instead of being left out, so the set of
// keys is the same for each plan.
Json planToJson(const Plan& plan) {
    return Json{
        {"id", planOptionalText(plan.id)},
        {"pid", planOptionalText(plan.pid)},
        {"name", plan.name},
        {"weight", plan.weight},
        {"price", plan.price ? *plan.price : Json(nullptr)},
        {"method", core::toStd(plan.method)},
        {"rmb", plan.rmb},
        {"rmb_display", plan.rmbDisplay},
        {"time_display", plan.timeDisplay},
        {"show_discount_rate", plan.showDiscountRate},
        {"show_unit_price", plan.showUnitPrice},
        {"popular", plan.popular},
        {"recommended", plan.recommended},
        {"time", plan.time},
        {"bonusTime", plan.bonusTime},
        {"flow", plan.flow},
        {"link", plan.link},
        {"desc", planOptionalText(plan.desc)},
    };
}

QString planText(const Plan& plan) {
    return QStringLiteral("Plan ") + core::dumpJson(planToJson(plan));
}

QString planDisplayName(const Json& name) { return core::localizedValueFromMap(name); }

}  // namespace kestro::membership
