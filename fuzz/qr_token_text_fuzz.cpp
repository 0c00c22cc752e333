// The text a scanned QR code holds, as the scanner page takes the sign-in token from it.
#include "app/account/qr_token_text.h"
#include "fuzz/support/fuzz_support.h"

#include <QUrl>

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::inputBytes(data, size));
    const QString token = account::qrTokenFromScannedText(text);
    // The token is the whole text or a value of its query.
    FUZZ_CHECK(token == text || !QUrl(text, QUrl::StrictMode).query().isEmpty());
    return 0;
}
