#pragma once

#include "app/core/base/json.h"
#include "app/engagement/web_contents.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kestro::engagement {

// One "tour" item as the catalogue keeps it: every field of the item, with the fields the
// client reads parsed. A tour listed under several pages is one shared record.
struct TourRecord {
    core::Json fields = core::Json::object();  // the item, parsed fields replaced
    QString nid;
    QStringList medias;  // image addresses, each once, in their order
    QStringList pages;   // page ids, each once
    QSet<QString> targets;
    QString nextStepLabel;                     // plain text
    core::Json config = core::Json::object();  // the step configuration object
};

using TourPtr = std::shared_ptr<const TourRecord>;

// The record of a tour item; none when its nid is missing or empty text. No filter is
// applied here.
[[nodiscard]] std::optional<TourRecord> tourRecordFromItem(const WebContentItem& item);

// The step configuration of a tour: the text made plain and decoded; an empty object when
// it is not a JSON object, "{}" when absent.
[[nodiscard]] core::Json tourStepConfigOf(const core::Json& value);

inline constexpr quint32 kTourDefaultShadow = 0xFF000000;
inline constexpr double kTourDefaultOpacity = 0.8;

// A colour of a step configuration: an integer, or a text of a decimal or "0x" hexadecimal
// integer; anything else is none.
[[nodiscard]] std::optional<quint32> tourColorValue(const core::Json& value);
// A decimal number, as a number or as text; anything else is none.
[[nodiscard]] std::optional<double> tourNumberValue(const core::Json& value);

// Where one part of a step sits: distances from the overlay's edges; a side without a value
// leaves that edge free. `align` (-1 left, 0 centre, 1 right) only for the close control.
struct TourStepPosition {
    std::optional<double> top;
    std::optional<double> bottom;
    std::optional<double> left;
    std::optional<double> right;
    std::optional<int> align;
    bool operator==(const TourStepPosition&) const = default;
};

enum class TourVerticalEdge { Top, Bottom };

// Reads a position object of a step configuration: a non-empty object, else the defaults
// (not merged); the vertical default edge gets 0 when neither top nor bottom has a value.
[[nodiscard]] TourStepPosition readStepPosition(const core::Json& value, const core::Json& defaults,
                                                TourVerticalEdge verticalDefault, bool withAlign);

}  // namespace kestro::engagement
