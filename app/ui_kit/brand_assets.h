#pragma once

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestro::ui_kit {

// The brand's own icon, by distribution source.
inline const QString kBrandIcon = QStringLiteral("assets/images/alias/{{source}}/icon.png");

// Where the app icon stands in for an image that no brand has.
inline const QString kAppIconAsset = QStringLiteral("assets/images/icon.png");

// Inputs of one lookup; each defaults to the current value.
struct BrandLookup {
    std::optional<QString> themeFolder;
    std::optional<QString> source;
    std::optional<QString> language;
};

// Primary path of a lookup -> the path found, or none when nothing was found. Never cleared.
[[nodiscard]] QHash<QString, std::optional<QString>>& brandAssetCache();

// A source part may name an asset folder only when it is a plain name.
[[nodiscard]] bool isPlainSourcePart(const QString& part);
// `templ` with its placeholders filled; `languagePart` is "_en" or empty.
[[nodiscard]] QString fillBrandTemplate(QString templ, const QString& source,
                                        const QString& languagePart, const QString& themeFolder);
// Every path a lookup tries, in order (the primary path first when the source is usable).
[[nodiscard]] QStringList brandAssetCandidates(const QString& templ, const QString& source,
                                               const QString& language, const QString& themeFolder);
// Whether the asset bundle can load `path`.
[[nodiscard]] bool brandAssetExists(const QString& path);

[[nodiscard]] QCoro::Task<std::optional<QString>> resolveBrandAsset(QString templ,
                                                                    BrandLookup lookup = {});
[[nodiscard]] QCoro::Task<std::optional<QString>> brandAsset(QString templ);
[[nodiscard]] QCoro::Task<QString> brandAssetOrAppIcon(QString templ, BrandLookup lookup = {});
// Answers at once from the cache; starts the lookup when it is not there yet.
[[nodiscard]] QString cachedBrandAsset(const QString& templ);
// The flag image of a region code such as "us_west".
[[nodiscard]] QString flagAsset(const QString& regionCode);
// The brand's own flag, which stands in for a country flag that cannot be shown.
[[nodiscard]] QString brandFlagAsset();
[[nodiscard]] QCoro::Task<QString> resolveBrandFlag();
// The bundled flag image of a (lower-case) country code.
[[nodiscard]] QString countryFlagAsset(const QString& countryCode);
// Stores a new channel and source; the new source's images are resolved first.
QCoro::Task<> applyChannelAndSource(QString channel, QString source);
// Resource path of an asset path: "assets/x.png" -> ":/assets/x.png".
[[nodiscard]] QString assetResourcePath(const QString& assetPath);
// A bundled image decoded at the size it is shown: fitted inside `box` with its proportions,
// where a side of 0 leaves that side free ("153 high"); an empty box keeps its own size.
// Decoded here, it stays out of the pixmap cache that holds every image loaded by path
// at its full size. Null when the asset cannot be read.
[[nodiscard]] QImage readAssetImage(const QString& assetPath, QSize box = {});
// `readAssetImage` on a worker thread, for a screen that shows the picture once it is there
// (a decode on the UI thread would hold the screen up); null when there is no path.
QCoro::Task<QImage> decodeAssetImage(std::optional<QString> assetPath, QSize box = {});

}  // namespace kestro::ui_kit
