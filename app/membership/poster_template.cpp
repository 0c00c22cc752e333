/*
 * Supplies a poster's look and the keys of its texts. Remote values are looked up under a key for
 * the poster kind first and a general key second, and posterTemplateColor parses what that lookup
 * finds. Background, backdrop and accent are built in and depend only on whether the theme is
 * dark.
 */
#include "app/membership/poster_template.h"

#include "app/core/base/json.h"
#include "app/core/config/remote_config.h"
#include "app/membership/poster_color.h"
#include "app/ui_kit/app_theme.h"

namespace kestro::membership {

namespace {

constexpr QRgb kPosterLightBackdrop = 0xFF122439;
constexpr QRgb kPosterDarkBackdrop = 0xFF313F53;
constexpr QRgb kPosterLightAccent = 0xFFF8B500;
constexpr QRgb kPosterDarkAccent = 0xFF0EBA6C;
const QString kPosterLightBackground =
    QStringLiteral("assets/images/themes/brix/poster_background.jpg");
const QString kPosterDarkBackground =
    QStringLiteral("assets/images/themes/quorvane/poster_background.jpg");

}  // namespace

QStringList posterTextKeys(const QString& kind, const QString& key) {
    return {kind + QStringLiteral("_poster_") + key, QStringLiteral("poster_") + key};
}

std::optional<QString> posterTemplateValue(const QString& kind, const QString& name) {
    const auto& config = core::RemoteConfig::current();
    for (const QString& key : posterTextKeys(kind, name)) {
        const std::string stdKey = core::toStd(key);
        // The first key present ends the search, so an empty "share_poster_bg_url" hides a filled
        // "poster_bg_url".
        if (config.contains(stdKey)) return config.value(stdKey).value_or(QString());
    }
    return std::nullopt;
}

QColor posterTemplateColor(const QString& kind, const QString& name, QColor fallback) {
    const auto value = posterTemplateValue(kind, name);
    if (!value) return fallback;
    // A value that is no integer gives the fallback directly; the general key is not tried after
    // an unreadable specific one.
    return parsePosterColor(*value).value_or(fallback);
}

QString posterBackgroundAsset(const ui_kit::AppTheme& theme) {
    return theme.isDark() ? kPosterDarkBackground : kPosterLightBackground;
}

QColor posterBackdropColor(const ui_kit::AppTheme& theme) {
    return QColor::fromRgba(theme.isDark() ? kPosterDarkBackdrop : kPosterLightBackdrop);
}

QColor posterAccentColor(const ui_kit::AppTheme& theme) {
    return QColor::fromRgba(theme.isDark() ? kPosterDarkAccent : kPosterLightAccent);
}

QStringList posterCodeLabelKeys(const QString& kind) {
    // For "share" the order is "share_poster_code_label", "poster_code_label", "share_code_label".
    // The + binds tighter than <<, so the last key is joined before it is appended.
    return posterTextKeys(kind, QStringLiteral("code_label"))
           << kind + QStringLiteral("_code_label");
}

QStringList posterQrCaptionKeys(const QString& kind, bool alternative) {
    QStringList keys;
    // The alternative captions go in front of the usual ones, which remain as a fallback: four
    // keys instead of two.
    if (alternative) keys << posterTextKeys(kind, QStringLiteral("qr_alt_label"));
    keys << posterTextKeys(kind, QStringLiteral("qr_label"));
    return keys;
}

}  // namespace kestro::membership
