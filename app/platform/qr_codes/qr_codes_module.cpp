// The QR-code module: ZXing behind the plain-C face of app/platform/qr_codes_api.h. Built as its
// own shared object, loaded on first use.
#include "app/platform/qr_codes_api.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>
#include <exception>
#include <string>
#include <vector>

namespace {

// The reason lives in a local string, so the callback has to copy the bytes before it returns.
void giveError(const std::exception& failure, void* context, KestroQrError error) {
    const std::string reason = failure.what();
    error(context, reason.data(), static_cast<int>(reason.size()));
}

// Standard exceptions end here as a reason and a 0, so that they do not cross the plain-C face. On
// success the matrix callback runs once, before the return, with a pointer that is good only
// during that call.
int encode(const wchar_t* text, int length, int side, int margin, int eccLevel, void* context,
           KestroQrMatrix matrix, KestroQrError error) {
    try {
        ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
        writer.setEccLevel(eccLevel);
        writer.setMargin(margin);
        const ZXing::BitMatrix drawn = writer.encode(std::wstring(text, length), side, side);
        std::vector<unsigned char> cells(static_cast<size_t>(drawn.width()) * drawn.height());
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                // Cells are stored row by row: with a width of 29, the cell at x 3, y 2 lands at
                // index 2 * 29 + 3 = 61.
                cells[static_cast<size_t>(y) * drawn.width() + x] = drawn.get(x, y) ? 1 : 0;
            }
        }
        matrix(context, drawn.width(), drawn.height(), cells.data());
        return 1;
    } catch (const std::exception& failure) {
        giveError(failure, context, error);
        return 0;
    }
}

// An image without codes is a success: the function returns 1 and the text callback is not called.
// Other barcode formats are not looked for, and results that do not validate are skipped.
int decode(const unsigned char* pixels, int width, int height, int stride, void* context,
           KestroQrText text, KestroQrError error) {
    try {
        const ZXing::ImageView view(pixels, width, height, ZXing::ImageFormat::Lum, stride);
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        hints.setTryHarder(true);
        for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
            if (!result.isValid()) continue;
            const std::wstring& read = result.text();
            text(context, read.data(), static_cast<int>(read.size()));
        }
        return 1;
    } catch (const std::exception& failure) {
        giveError(failure, context, error);
        return 0;
    }
}

constexpr KestroQrCodesApi kApi{kKestroQrCodesApiVersion, &encode, &decode};

}  // namespace

// Typed as the loader calls it: one entry type for every module.
extern "C" __attribute__((visibility("default"))) const void* kestro_qr_codes_api() {
    // The table has static storage, so the pointer stays good while the module is loaded.
    return &kApi;
}
