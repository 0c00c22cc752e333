#pragma once

#include "app/core/base/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestro::membership {

// One entitlement the signed-in user holds: a plan granted or bought, with its pay time,
// end and state.
struct PlanAccess {
    std::optional<QString> app;
    std::optional<QString> oid;  // the user record names its current entitlement by this
    std::optional<QString> pid;  // the plan it came from
    std::optional<QString> type = QString();  // none when the server sent no "type"
    std::optional<QString> state;             // lower case: "enable", "disable", ...
    std::optional<QString> payno;
    std::optional<QDateTime> paytime;  // local time
    qint64 time = 0;                   // the plan's whole duration, seconds
    std::optional<QDateTime> end;
    // Whole seconds left when the record was parsed (0 below 1 s); it does not count down.
    qint64 remainingSeconds = 0;
    qint64 flow = 0;
    qint64 link = 0;  // devices allowed
    core::Json name;  // a text or a map of texts by language; null when none
    std::optional<core::Json> payamount;
    qint64 paidRmb = 0;

    friend bool operator==(const PlanAccess&, const PlanAccess&) = default;
};

// Fills an entitlement from an entry of the access answer; never throws. The fields up to
// the name and the paid amount are two guarded blocks: a value of the wrong kind ends its
// block only. `now` is the moment the remaining seconds are counted from.
[[nodiscard]] PlanAccess parsePlanAccess(const core::Json& entry,
                                         const QDateTime& now = QDateTime::currentDateTime());

}  // namespace kestro::membership
