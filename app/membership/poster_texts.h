#pragma once

#include <QString>

namespace kestro::core {
class PreferenceStore;
}

namespace kestro::membership {

inline const QString kPosterMessageKey = QStringLiteral("share_poster_msg");
inline const QString kPosterSenderKey = QStringLiteral("poster_sender_name");

// The user's texts on the poster.
struct PosterTexts {
    QString message;
    QString signature;
};

// The built-in message and signature; empty when their keys have no text.
[[nodiscard]] QString defaultPosterMessage();
[[nodiscard]] QString posterSenderName();

// The stored texts, each where its key is present (an empty text counts), else its default.
[[nodiscard]] PosterTexts storedPosterTexts(const core::PreferenceStore& store);
// Stores both texts as they stand.
void storePosterTexts(core::PreferenceStore& store, const PosterTexts& texts);
// Removes both stored texts.
void removePosterTexts(core::PreferenceStore& store);

}  // namespace kestro::membership
