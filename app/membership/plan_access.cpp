/*
 * Reads one entitlement record into a PlanAccess in two guarded passes over the same entry. The
 * second pass runs even when the first one stopped early, so the paid amount does not depend on
 * the other fields being readable. An entry that is not an object stops both passes at once and
 * yields the defaults.
 */
#include "app/membership/plan_access.h"

#include "app/core/config/remote_config.h"
#include "app/membership/record_values.h"
#include "app/service/freshness_marks.h"

namespace kestro::membership {

namespace {

using core::Json;
using detail::textOf;
using detail::truncatedOf;

qint64 accessSecondsUntil(const std::optional<QDateTime>& end, const QDateTime& now) {
    if (!end || !end->isValid()) return 0;
    // msecsTo truncates nothing; the division truncates toward zero.
    const qint64 seconds = now.msecsTo(*end) / 1000;
    // With 1999 ms left the result is 1, with 999 ms it is 0, and an end five seconds ago gives
    // -5, which is raised to 0.
    return seconds < 1 ? 0 : seconds;
}

void fillAccessFields(PlanAccess& access, const Json& entry, const QDateTime& now) {
    if (!entry.is_object()) throw detail::WrongKind();
    access.app = textOf(entry, "app");
    access.oid = textOf(entry, "oid");
    access.pid = textOf(entry, "pid");
    access.type = textOf(entry, "type");
    const auto state = textOf(entry, "state");
    // Lower-casing lets readers compare the state with fixed words; an absent state stays without
    // a value.
    access.state = state ? std::optional(state->toLower()) : std::nullopt;
    access.payno = textOf(entry, "payno");
    access.paytime = service::parseServerDate(textOf(entry, "paytime"));
    access.time = truncatedOf(entry, "time");
    access.end = service::parseServerDate(textOf(entry, "end"));
    // Uses the end parsed just above; if an earlier read throws, the remaining time stays 0.
    access.remainingSeconds = accessSecondsUntil(access.end, now);
    access.flow = truncatedOf(entry, "flow");
    access.link = truncatedOf(entry, "link");
    if (const Json* name = detail::memberOf(entry, "name")) {
        access.name = core::decodeJsonIfObject(*name);
    }
}

void fillAccessPaidAmount(PlanAccess& access, const Json& entry) {
    if (!entry.is_object()) throw detail::WrongKind();
    const Json payamount = detail::mapFromJsonText(entry, "payamount");
    access.payamount = payamount;
    access.paidRmb = truncatedOf(payamount, "rmb");
}

}  // namespace

PlanAccess parsePlanAccess(const Json& entry, const QDateTime& now) {
    PlanAccess access;
    try {
        fillAccessFields(access, entry, now);
    } catch (...) {
        // The fields filled so far stay; the paid amount is read regardless.
    }
    try {
        fillAccessPaidAmount(access, entry);
    } catch (...) {
    }
    return access;
}

}  // namespace kestro::membership
