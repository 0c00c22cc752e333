// Site logos sent as Base64 image bytes (the bookmark logo answer and stored bookmarks).
#include "app/engagement/logo_image.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::inputBytes(data, size);
    // The bytes of a picture as the server encodes them, and the input as the text itself.
    const QString texts[] = {QString::fromLatin1(bytes.toBase64()), QString::fromLatin1(bytes)};
    for (const QString& text : texts) {
        const auto image = engagement::decodeBase64Logo(text);
        if (!image) continue;
        FUZZ_CHECK(!image->isNull());
        FUZZ_CHECK(text.size() <= engagement::kMaxBase64LogoChars);
        FUZZ_CHECK(image->width() <= engagement::kMaxLogoSide);
        FUZZ_CHECK(image->height() <= engagement::kMaxLogoSide);
        FUZZ_CHECK(qint64(image->width()) * image->height() <= engagement::kMaxLogoPixels);
    }
    return 0;
}
