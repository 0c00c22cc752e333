#pragma once

#include "app/core/base/json.h"

#include <QSet>
#include <QString>

#include <optional>

namespace kestro::membership {

// One entry of the plan catalogue, plans for points included.
struct Plan {
    std::optional<QString> id;
    std::optional<QString> pid;
    std::optional<QString> type = QString();  // none when the server sent no "type"
    QString method;                           // "point": obtained with points
    double weight = 100;
    std::optional<core::Json> price;  // the whole price map, for the readers of other keys
    qint64 rmb = 0;
    qint64 rmbDisplay = 0;
    qint64 time = 0;  // seconds
    qint64 timeDisplay = 0;
    bool showDiscountRate = false;
    bool showUnitPrice = false;
    bool popular = false;
    bool recommended = false;
    qint64 bonusTime = 0;  // time - timeDisplay
    qint64 flow = 0;
    qint64 link = 0;  // devices the plan allows
    core::Json name;  // a text, or a map from language code to text; null when none
    std::optional<QString> desc;
    QSet<QString> channelItems;  // only in store builds

    friend bool operator==(const Plan&, const Plan&) = default;
};

// Fills a plan from a catalogue entry; never throws. A value of the wrong kind ends the
// filling, and the fields not reached keep their defaults.
[[nodiscard]] Plan parsePlan(const core::Json& entry);
// The 18 keys of a plan, in their fixed order ("type" and the channel items are left out).
[[nodiscard]] core::Json planToJson(const Plan& plan);
// "Plan " and the map above as JSON.
[[nodiscard]] QString planText(const Plan& plan);
// The plan's name in the current language.
[[nodiscard]] QString planDisplayName(const core::Json& name);

}  // namespace kestro::membership
