#pragma once

#include "gallery/gallery_options.h"
#include "gallery/nameless_controls.h"
#include "gallery/picture_flags.h"
#include "gallery/text_contrast.h"

#include <QList>
#include <QString>

#include <vector>

namespace kestro::gallery {

// One rendered picture: a row (screen or dialog in a state) in one variant, with what was
// found wrong on it.
struct GalleryShot {
    QString row;         // "screen home (connected)", "dialog appDialog (signed in)"
    QString variantKey;  // GalleryVariant::key()
    QString fileName;    // relative to the gallery folder; empty when the grab failed
    GalleryState state = GalleryState::SignedIn;
    QList<NamelessControl> nameless;
    bool accountPrompt = false;  // the account prompt was visible
    QList<RawTextKey> rawKeys;
    QStringList missingContent;  // what the world should have made visible and did not
    bool tourShown = false;      // a product tour covered the window
    int textsMeasured = 0;       // texts whose contrast was measured
    // Texts under their contrast ratio, outside the pairs the design keeps.
    QList<TextContrast> lowContrast;
    QList<TextContrast> keptContrast;  // under it, in a pair the design keeps
};

// What the index flags on a picture.
enum class FlagKind { AccountPrompt, RawTextKey, NamelessControl, EmptyScreen, LowContrast };

struct PictureFlag {
    FlagKind kind;
    QString detail;
};

[[nodiscard]] QList<FlagKind> allFlagKinds();
// "account prompt while signed in", "raw text key", "nameless control", "empty screen",
// "low contrast".
[[nodiscard]] QString flagTitle(FlagKind kind);
// The flags of one picture; the account prompt only counts on a signed-in picture.
[[nodiscard]] QList<PictureFlag> pictureFlags(const GalleryShot& shot);

// The page that shows the pictures side by side: a row per screen or dialog and state, a
// column per variant, and the flags of each picture.
class GalleryIndex {
public:
    explicit GalleryIndex(std::vector<GalleryVariant> variants);

    void add(GalleryShot shot);
    [[nodiscard]] const std::vector<GalleryShot>& shots() const { return shots_; }

    // "index.html".
    [[nodiscard]] static QString fileName();
    [[nodiscard]] QString html() const;
    // Writes "index.html" into `directory`; false with `error` when it cannot.
    [[nodiscard]] bool write(const QString& directory, QString* error = nullptr) const;

private:
    [[nodiscard]] QStringList rows() const;
    [[nodiscard]] const GalleryShot* find(const QString& row, const QString& variantKey) const;

    std::vector<GalleryVariant> variants_;
    std::vector<GalleryShot> shots_;
};

}  // namespace kestro::gallery
