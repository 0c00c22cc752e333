/*
 * Turns path templates with {{source}}, {{lang}} and {{theme}} into the path of a bundled image
 * that exists. A lookup fills the template with the current or given inputs, uses that primary
 * path as the cache key, and on a miss tries a list of fallbacks until the bundle has one. The
 * coroutines give the resolved path, while cachedBrandAsset answers at once, with the app icon
 * until the lookup has been stored. The flag functions and the change of distribution source build
 * on these lookups, and image decoding stands apart from them.
 */
#include "app/ui_kit/brand_assets.h"

#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/kit_environment.h"
#include "app/ui_kit/picture_format.h"

#include <QCoroFuture>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QtConcurrent>

namespace kestro::ui_kit {

namespace {

const core::ContextValue<QHash<QString, std::optional<QString>>> cache;
const QString kSource = QStringLiteral("{{source}}");
const QString kLang = QStringLiteral("{{lang}}");
const QString kTheme = QStringLiteral("{{theme}}");
const QString kAliasFolder = QStringLiteral("assets/images/alias/");
const QString kImagesFolder = QStringLiteral("assets/images/");
const QString kFlagFolder = QStringLiteral("assets/images/flag/");
const QString kBrandFlag = QStringLiteral("assets/images/alias/{{source}}/flag.png");
// Tried after the names in the source itself, for templates that contain {{source}}.
const QStringList kBuiltInSources = {QStringLiteral("kestro"), QStringLiteral("brix")};

// The inputs of a lookup after the defaults are filled in.
struct Inputs {
    QString themeFolder;
    QString source;
    QString language;
};

Inputs inputsOf(const BrandLookup& lookup) {
    // value_or evaluates its argument either way, so the current theme is made, if need be, even
    // when the lookup names its own folder.
    return {lookup.themeFolder.value_or(currentTheme().assetFolder()),
            lookup.source.value_or(kitEnvironment().distributionSource()),
            lookup.language.value_or(kitEnvironment().language())};
}

// A source may hold several names divided by "|", and one bad part rejects the whole: "foo|bar"
// passes, "foo|../bar" does not.
bool usableSource(const QString& source) {
    const QStringList parts = source.split(QLatin1Char('|'));
    return std::all_of(parts.begin(), parts.end(), isPlainSourcePart);
}

// A repeated path keeps its first, higher place in the order.
void appendOnce(QStringList& list, const QString& path) {
    if (!list.contains(path)) list.append(path);
}

}  // namespace

QHash<QString, std::optional<QString>>& brandAssetCache() { return cache.ref(); }

bool isPlainSourcePart(const QString& part) {
    // Slashes and dots do not match, so a part cannot climb out of its folder; an empty part or
    // one above 64 characters fails as well.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return pattern.match(part).hasMatch();
}

QString fillBrandTemplate(QString templ, const QString& source, const QString& languagePart,
                          const QString& themeFolder) {
    return templ.replace(kSource, source).replace(kLang, languagePart).replace(kTheme, themeFolder);
}

QStringList brandAssetCandidates(const QString& templ, const QString& source,
                                 const QString& language, const QString& themeFolder) {
    const QString languagePart = QLatin1Char('_') + language;
    const bool hasLang = templ.contains(kLang);
    const bool hasSource = templ.contains(kSource);
    QStringList candidates;
    // Adds the paths for one source name, the most specific first: with language, without it, then
    // the alias icons. For "en", "x{{lang}}.png" gives "x_en.png" and then "x.png".
    auto addFor = [&](const QString& name, bool withTemplate) {
        if (withTemplate) {
            appendOnce(candidates, fillBrandTemplate(templ, name, languagePart, themeFolder));
            if (hasLang) appendOnce(candidates, fillBrandTemplate(templ, name, {}, themeFolder));
        }
        // The alias icons belong to a source, so a template that does not mention one skips them.
        if (hasSource) {
            appendOnce(candidates, kAliasFolder + name + QStringLiteral("/icon.png"));
            appendOnce(candidates, kAliasFolder + name + QStringLiteral(".png"));
        }
    };
    // A source that is not made of plain names never becomes part of a path.
    if (usableSource(source)) {
        addFor(source, true);
    } else if (!hasSource) {
        // The template has no {{source}} to fill, so it can still be tried without the rejected
        // name.
        appendOnce(candidates, fillBrandTemplate(templ, {}, languagePart, themeFolder));
        if (hasLang) appendOnce(candidates, fillBrandTemplate(templ, {}, {}, themeFolder));
    }
    if (hasSource) {
        QStringList alternatives;
        // Each plain part is tried alone, then the built-in names: "foo|kestro" gives foo, kestro,
        // brix. A part equal to the whole source was handled above, so "kestro" leaves only brix.
        for (const QString& part : source.split(QLatin1Char('|')) + kBuiltInSources) {
            if (part != source && isPlainSourcePart(part) && !alternatives.contains(part)) {
                alternatives.append(part);
            }
        }
        for (const QString& alternative : alternatives) addFor(alternative, true);
    }
    // The last resort is the bare file name in the common images folder:
    // "assets/images/alias/{{source}}/flag.png" ends as "assets/images/flag.png". Without a slash,
    // lastIndexOf gives -1 and the whole template is taken.
    const QString last = templ.mid(templ.lastIndexOf(QLatin1Char('/')) + 1);
    auto fillLast = [&](const QString& part) {
        // Works on a copy, because replace() changes the string in place and `last` is needed
        // twice.
        return kImagesFolder + QString(last).replace(kLang, part).replace(kTheme, themeFolder);
    };
    appendOnce(candidates, fillLast(languagePart));
    if (hasLang) appendOnce(candidates, fillLast({}));
    return candidates;
}

QString assetResourcePath(const QString& assetPath) { return QStringLiteral(":/") + assetPath; }

QImage readAssetImage(const QString& assetPath, QSize box) {
    QImageReader reader(assetResourcePath(assetPath));
    nameBundledPictureFormat(reader, assetPath);
    // The size is asked for before decoding; when the reader cannot tell it, the image is read
    // unscaled.
    const QSize own = reader.size();
    if (own.width() > 0 && own.height() > 0) {
        QSize shown = own;
        if (box.width() > 0 && box.height() > 0) {
            // Fits both sides and may enlarge: a 200x50 image in a 100x100 box becomes 100x25.
            shown = own.scaled(box, Qt::KeepAspectRatio);
        } else if (box.height() > 0) {
            // The width follows from the height: 300x200 with a height of 100 becomes 150x100.
            // qMax keeps a very thin image from rounding to a width of 0.
            shown = QSize(qMax(1, qRound(own.width() * double(box.height()) / own.height())),
                          box.height());
        } else if (box.width() > 0) {
            shown = QSize(box.width(),
                          qMax(1, qRound(own.height() * double(box.width()) / own.width())));
        }
        // Has to be set before read(), so that the reader delivers the image at the target size.
        if (shown != own) reader.setScaledSize(shown);
    }
    return reader.read();
}

QCoro::Task<QImage> decodeAssetImage(std::optional<QString> assetPath, QSize box) {
    if (!assetPath || assetPath->isEmpty()) co_return QImage();
    QFuture<QImage> decoding =
        QtConcurrent::run([path = *assetPath, box] { return readAssetImage(path, box); });
    QImage image = co_await decoding;
    co_return image;
}

bool brandAssetExists(const QString& path) { return kitEnvironment().assetExists(path); }

QCoro::Task<std::optional<QString>> resolveBrandAsset(QString templ, BrandLookup lookup) {
    const Inputs inputs = inputsOf(lookup);
    // Only a key at this point: a rejected source may be part of it, but the paths that are tried
    // come from brandAssetCandidates.
    const QString primary = fillBrandTemplate(
        templ, inputs.source, QLatin1Char('_') + inputs.language, inputs.themeFolder);
    auto& held = brandAssetCache();
    // A stored "none" is an answer too, so a failed lookup does not search the bundle again.
    if (const auto it = held.constFind(primary); it != held.constEnd()) co_return *it;
    std::optional<QString> found;
    for (const QString& candidate :
         brandAssetCandidates(templ, inputs.source, inputs.language, inputs.themeFolder)) {
        if (brandAssetExists(candidate)) {
            found = candidate;
            break;
        }
    }
    // Stored under the primary path even when a fallback was found, since that is what later calls
    // ask for.
    brandAssetCache().insert(primary, found);
    co_return found;
}

QCoro::Task<std::optional<QString>> brandAsset(QString templ) {
    return resolveBrandAsset(std::move(templ));
}

QCoro::Task<QString> brandAssetOrAppIcon(QString templ, BrandLookup lookup) {
    const auto found = co_await resolveBrandAsset(std::move(templ), std::move(lookup));
    co_return found.value_or(kAppIconAsset);
}

QString cachedBrandAsset(const QString& templ) {
    const Inputs inputs = inputsOf({});
    // Must be built just as in resolveBrandAsset, or the entry stored there would not be found.
    const QString primary = fillBrandTemplate(
        templ, inputs.source, QLatin1Char('_') + inputs.language, inputs.themeFolder);
    const auto& held = brandAssetCache();
    if (const auto it = held.constFind(primary); it != held.constEnd()) {
        return it->value_or(kAppIconAsset);
    }
    // The template goes in as a parameter because parameters are copied into the coroutine's
    // frame. A capture would live in the temporary lambda, which is gone after this statement.
    core::spawnGuarded([](QString pending) -> QCoro::Task<> {
        co_await brandAssetOrAppIcon(std::move(pending));
    }(templ));
    // This call still gets the app icon; a later call picks up the stored result.
    return kAppIconAsset;
}

QString flagAsset(const QString& regionCode) {
    // Keeps the part before the first underscore in lower case: "US_west" becomes "us".
    QString code = regionCode.section(QLatin1Char('_'), 0, 0).toLower();
    if (code == QStringLiteral("tw")) code = QStringLiteral("cn");
    const KitEnvironment& env = kitEnvironment();
    // The code is compared after the mapping above, so a failed "cn" also covers "tw". Under
    // region masking each code gives the brand flag.
    if (env.failedFlagCodes().contains(code) || env.regionMasking()) {
        return cachedBrandAsset(kBrandFlag);
    }
    return countryFlagAsset(code);
}

QString brandFlagAsset() { return cachedBrandAsset(kBrandFlag); }

QCoro::Task<QString> resolveBrandFlag() {
    auto resolving = brandAssetOrAppIcon(kBrandFlag);
    QString path = co_await resolving;
    co_return path;
}

QString countryFlagAsset(const QString& countryCode) {
    // Builds the path without checking that the bundle has it.
    return kFlagFolder + countryCode + QStringLiteral(".png");
}

QCoro::Task<> applyChannelAndSource(QString channel, QString source) {
    // The channel is stored even when the source is empty and the rest is skipped.
    if (!channel.isEmpty()) kitEnvironment().setDistributionChannel(channel);
    if (source.isEmpty()) co_return;
    // Named explicitly, because the environment still holds the old source during these lookups.
    const BrandLookup lookup{.source = source};
    auto icon = brandAssetOrAppIcon(kBrandIcon, lookup);
    auto flag = brandAssetOrAppIcon(kBrandFlag, lookup);
    co_await icon;
    co_await flag;
    // Switched only after both lookups, so cachedBrandAsset finds the new icon and flag in the
    // cache as long as theme and language are the same.
    kitEnvironment().setDistributionSource(source);
    kitEnvironment().refreshTrayMenu();
}

}  // namespace kestro::ui_kit
