#pragma once

#include <QString>

namespace kestro::account {

// The QR token a scanned text carries: a link's "qr_token" query value, else its "token"
// value, else the whole text.
[[nodiscard]] QString qrTokenFromScannedText(const QString& text);

}  // namespace kestro::account
