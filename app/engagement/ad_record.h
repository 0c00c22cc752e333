#pragma once

#include "app/core/base/json.h"
#include "app/engagement/web_contents.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kestro::engagement {

// The ad types the client shows; "admob" and any other type are not kept.
inline const QString kAdTypeImageMedia = QStringLiteral("image_media");
inline const QString kAdTypeImage = QStringLiteral("image");
inline const QString kAdTypeText = QStringLiteral("text");
// The behaviour words of field_behavior.
inline const QString kAdBehaviorAnchor = QStringLiteral("anchor");  // the home screen's slot
inline const QString kAdBehaviorFullScreen = QStringLiteral("dialog_fullscreen");  // layout 0
inline const QString kAdBehaviorFloat = QStringLiteral("dialog_float");            // layout 2
inline const QString kAdBehaviorCover = QStringLiteral("cover");  // an unboxed picture fills

// One "ads" item as the catalogue keeps it: every field of the item, with the fields the
// client reads parsed. The catalogue hands out shared records: an ad listed under several
// regions is one record, and the view may turn an image ad without an image into a text ad
// for every later pick.
struct AdRecord {
    core::Json fields = core::Json::object();  // the item, parsed fields replaced
    QString type;
    QString title;                       // plain text; "{}" when the item has none
    std::optional<QString> body;         // HTML, links rewritten
    std::optional<QString> remoteMedia;  // image address, through the web-content proxy
    std::optional<QString> link;         // click address
    QStringList regions;                 // in the order written, each once
    QSet<QString> targets;
    QSet<QString> behaviors;
    int frequency = 1;
    int displayTime = 0;
    int autoDismissTime = 0;
    // Compared by identity: a record of a newer load never counts as the same ad.
    std::shared_ptr<const core::Json> extraConfig =
        std::make_shared<const core::Json>(core::Json::object());

    [[nodiscard]] bool isImage() const { return type == kAdTypeImageMedia || type == kAdTypeImage; }
    // Turns the record into a text ad (an image ad without an image address).
    void becomeText();
};

using AdPtr = std::shared_ptr<AdRecord>;

// The record of an item of a type the client shows; none for any other item. No filter is
// applied here.
[[nodiscard]] std::optional<AdRecord> adRecordFromItem(const WebContentItem& item);

// A field's text read as a whole integer; `fallback` when absent or no integer.
[[nodiscard]] int contentFieldInteger(const WebContentItem& item, std::string_view field,
                                      int fallback);

}  // namespace kestro::engagement
