#pragma once

// The plain-C face of the QR-code module (libKestroQrCodes.so): the barcode library behind it is
// loaded only when a QR code is first drawn or read, not at every start.

extern "C" {

// Receives a drawn code: `width` x `height` cells, row by row, 1 for a dark cell.
using KestroQrMatrix = void (*)(void* context, int width, int height, const unsigned char* cells);
// Receives one text read from an image: `length` wide characters.
using KestroQrText = void (*)(void* context, const wchar_t* text, int length);
// Receives the reason a call failed: `size` bytes of UTF-8.
using KestroQrError = void (*)(void* context, const char* reason, int size);

struct KestroQrCodesApi {
    int version;
    // Draws `text` (`length` wide characters) as a QR code of about `side` x `side` cells with a
    // margin of one; 1 when given, 0 with the reason when the library refused.
    int (*encode)(const wchar_t* text, int length, int side, int margin, int eccLevel,
                  void* context, KestroQrMatrix matrix, KestroQrError error);
    // Reads every valid QR code of a grey image (`stride` bytes a row), trying hard; 0 with the
    // reason when the library failed.
    int (*decode)(const unsigned char* pixels, int width, int height, int stride, void* context,
                  KestroQrText text, KestroQrError error);
};

inline constexpr int kKestroQrCodesApiVersion = 1;
inline constexpr char kKestroQrCodesEntry[] = "kestro_qr_codes_api";
}
