/*
 * Turns gallery states and variants into the words used for file names, lookup keys and titles,
 * and lists the standard ones. Keys and titles come from the same words and differ only in their
 * separator, so a changed word changes both.
 */
#include "gallery/gallery_options.h"

namespace kestro::gallery {

namespace {

const QString kGalleryEnglish = QStringLiteral("en");
const QString kGalleryChinese = QStringLiteral("zh_hans");

QString galleryThemeWord(ui_kit::ThemeKind theme) {
    // Any theme other than Dark reads as "light".
    return theme == ui_kit::ThemeKind::Dark ? QStringLiteral("dark") : QStringLiteral("light");
}

}  // namespace

QList<GalleryState> allGalleryStates() {
    return {GalleryState::SignedOut, GalleryState::SignedIn, GalleryState::Connected};
}

QString stateKey(GalleryState state) {
    switch (state) {
        case GalleryState::SignedOut:
            return QStringLiteral("signed-out");
        case GalleryState::SignedIn:
            return QStringLiteral("signed-in");
        case GalleryState::Connected:
            return QStringLiteral("connected");
    }
    return {};
}

QString stateTitle(GalleryState state) {
    // "signed-out" becomes "signed out"; "connected" has no hyphen and stays as it is.
    return stateKey(state).replace(QLatin1Char('-'), QLatin1Char(' '));
}

QString GalleryVariant::key() const {
    return galleryThemeWord(theme) + QLatin1Char('-') + language;
}

QString GalleryVariant::title() const {
    return galleryThemeWord(theme) + QLatin1Char(' ') + language;
}

// The language changes fastest: light-en, light-zh_hans, dark-en, dark-zh_hans. Used as the
// default variants, this is also the column order of the index.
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
