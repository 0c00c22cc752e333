#pragma once

// The plain-C face of the phone-number module (libKestroPhoneNumbers.so): the phone-number
// and locale libraries behind it are loaded only when a phone input or the country list is
// first used, not at every start. Texts are UTF-8 and cross through the caller's callbacks.

extern "C" {

// Receives one text: `size` bytes of UTF-8.
using KestroPhoneText = void (*)(void* context, const char* text, int size);
// Receives one supported region: its code ("CN"), dial code (86), whether the library names it
// first for that dial code, and its English name.
using KestroPhoneRegion = void (*)(void* context, const char* region, int dialCode, int main,
                                   const char* englishName, int englishNameSize);

struct KestroPhoneNumbersApi {
    int version;
    // Every supported region with a dial code, in the library's order.
    void (*regions)(void* context, KestroPhoneRegion region);
    // The name of `region` in the locale `locale` ("en", "zh_Hans"); an empty text when the
    // locale data has none.
    void (*countryName)(const char* region, const char* locale, void* context,
                        KestroPhoneText name);
    // The E.164 form of `number` read as a number of `region`: 1 with the text given, 0 when it
    // does not parse.
    int (*e164)(const char* number, const char* region, void* context, KestroPhoneText formatted);
};

inline constexpr int kKestroPhoneNumbersApiVersion = 1;
inline constexpr char kKestroPhoneNumbersEntry[] = "kestro_phone_numbers_api";
}
