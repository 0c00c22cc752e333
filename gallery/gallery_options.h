#pragma once

#include "app/ui_kit/app_theme.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <vector>

namespace kestro::gallery {

// The state of the account and the tunnel a picture is taken in, as a person meets the screen:
// before signing in, signed in as the world's member account, or signed in and connected.
enum class GalleryState { SignedOut, SignedIn, Connected };

// Every state, in the order the gallery goes through them.
[[nodiscard]] QList<GalleryState> allGalleryStates();
// "signed-out", "signed-in", "connected": file names.
[[nodiscard]] QString stateKey(GalleryState state);
// "signed out", "signed in", "connected": row titles.
[[nodiscard]] QString stateTitle(GalleryState state);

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
    // After the settle time, the grab waits up to this long for the client's requests to the
    // test service to stop, so that a screen's loads have landed.
    std::chrono::milliseconds quiet = std::chrono::seconds(4);
    // From pressing the login button to the signed-in home screen.
    std::chrono::milliseconds signIn = std::chrono::seconds(30);
    // From pressing the connect button to the connected home screen.
    std::chrono::milliseconds connect = std::chrono::seconds(40);
};

struct GalleryOptions {
    QString outputDirectory;
    // Names of registered screens to render; empty: every registered one.
    QStringList screens;
    std::vector<GalleryVariant> variants = standardVariants();
    // Only the screens and dialogs shown in these states are rendered.
    QList<GalleryState> states = allGalleryStates();
    bool dialogs = true;
    GalleryLimits limits;
};

}  // namespace kestro::gallery
