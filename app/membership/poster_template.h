#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestro::ui_kit {
class AppTheme;
}

namespace kestro::membership {

// The poster of the share-poster page.
inline const QString kSharePosterKind = QStringLiteral("share");
// The name of a saved or shared poster image.
inline const QString kPosterFileName = QStringLiteral("kestro_poster.png");
inline const QString kPosterLogoTemplate =
    QStringLiteral("assets/images/alias/{{source}}/logo{{lang}}.png");

// The two keys of a poster text or template value: kind + "_poster_" + key, then "poster_" +
// key ("share_poster_bg_url", "poster_bg_url").
[[nodiscard]] QStringList posterTextKeys(const QString& kind, const QString& key);

// The remote value of the first of `posterTextKeys` that is present, even when it is empty;
// none when neither is.
[[nodiscard]] std::optional<QString> posterTemplateValue(const QString& kind, const QString& name);

// The template colour: a decimal or "0x" hexadecimal integer read as 32-bit ARGB; `fallback`
// when absent or not an integer.
[[nodiscard]] QColor posterTemplateColor(const QString& kind, const QString& name, QColor fallback);

// The built-in background of the look.
[[nodiscard]] QString posterBackgroundAsset(const ui_kit::AppTheme& theme);
// What the poster is filled with behind its content.
[[nodiscard]] QColor posterBackdropColor(const ui_kit::AppTheme& theme);
// The code box's border and label colour.
[[nodiscard]] QColor posterAccentColor(const ui_kit::AppTheme& theme);

// The caption keys, in the order `translateFirstOf` tries them.
[[nodiscard]] QStringList posterCodeLabelKeys(const QString& kind);
[[nodiscard]] QStringList posterQrCaptionKeys(const QString& kind, bool alternative);

}  // namespace kestro::membership
