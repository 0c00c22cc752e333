#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace kestro::account {

// The longest Base64 verification image text that is decoded.
inline constexpr int kVerificationImageMaxText = 1024 * 1024;

// The image a Base64 text of the service holds (PNG, JPEG or another format Qt reads);
// none when the text is empty, too long, not Base64 or not an image.
[[nodiscard]] std::optional<QImage> decodeVerificationImage(const QString& base64);
// What the image box shows for an account without a readable image.
[[nodiscard]] QImage placeholderVerificationImage(int side);

}  // namespace kestro::account
