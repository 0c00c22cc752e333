#include "gallery/gallery_options.h"

namespace kestro::gallery {

namespace {

const QString kGalleryEnglish = QStringLiteral("en");
const QString kGalleryChinese = QStringLiteral("zh_hans");

QString galleryThemeWord(ui_kit::ThemeKind theme) {
    return theme == ui_kit::ThemeKind::Dark ? QStringLiteral("dark") : QStringLiteral("light");
}

}  // namespace

QString GalleryVariant::key() const {
    return galleryThemeWord(theme) + QLatin1Char('-') + language;
}

QString GalleryVariant::title() const {
    return galleryThemeWord(theme) + QLatin1Char(' ') + language;
}

std::vector<GalleryVariant> standardVariants() {
    std::vector<GalleryVariant> variants;
    for (const auto theme : {ui_kit::ThemeKind::Light, ui_kit::ThemeKind::Dark}) {
        for (const QString& language : {kGalleryEnglish, kGalleryChinese}) {
            variants.push_back({theme, language});
        }
    }
    return variants;
}

}  // namespace kestro::gallery
