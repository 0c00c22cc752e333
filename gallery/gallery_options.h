#pragma once

#include "app/ui_kit/app_theme.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <vector>

namespace kestro::gallery {

// One column of the gallery: a look and an interface language.
struct GalleryVariant {
    ui_kit::ThemeKind theme = ui_kit::ThemeKind::Light;
    QString language;  // "en" or "zh_hans"

    // "light-en", "dark-zh_hans": file names and column keys.
    [[nodiscard]] QString key() const;
    [[nodiscard]] QString title() const;
};

// Light and dark, each in English and Chinese.
[[nodiscard]] std::vector<GalleryVariant> standardVariants();

struct GalleryLimits {  // tests pass shorter ones
    // From the entry to the first screen, consent included.
    std::chrono::milliseconds startup = std::chrono::seconds(60);
    // The event loop runs this long before each grab, so images, layouts and late texts land.
    std::chrono::milliseconds settle = std::chrono::milliseconds(400);
    // A sample dialog's coroutine ends once its route is popped.
    std::chrono::milliseconds dialogClose = std::chrono::seconds(5);
};

struct GalleryOptions {
    QString outputDirectory;
    // Names of registered screens to render; empty: every registered one.
    QStringList screens;
    std::vector<GalleryVariant> variants = standardVariants();
    bool dialogs = true;
    GalleryLimits limits;
};

}  // namespace kestro::gallery
