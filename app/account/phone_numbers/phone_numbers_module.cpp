// The phone-number module: libphonenumber and ICU's country names behind the plain-C face of
// app/account/phone_numbers_api.h. Built as its own shared object, loaded on first use.
#include "app/account/phone_numbers_api.h"

#include <phonenumbers/phonenumberutil.h>
#include <set>
#include <string>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

// The size goes along with the pointer, so the receiver need not look for a terminator.
void giveText(const icu::UnicodeString& text, void* context, KestroPhoneText give) {
    std::string utf8;
    text.toUTF8String(utf8);
    give(context, utf8.data(), static_cast<int>(utf8.size()));
}

void regions(void* context, KestroPhoneRegion give) {
    const PhoneNumberUtil& numbers = *PhoneNumberUtil::GetInstance();
    std::set<std::string> supported;
    numbers.GetSupportedRegions(&supported);
    for (const std::string& region : supported) {
        const int code = numbers.GetCountryCodeForRegion(region);
        // A region without a positive dial code is left out of the list.
        if (code <= 0) continue;
        std::string mainRegion;
        // Several regions can share a dial code: for 1 the library names US as the main one, so US
        // is reported with 1 and CA with 0.
        numbers.GetRegionCodeForCountryCode(code, &mainRegion);
        icu::UnicodeString name;
        // The empty language leaves a locale that holds a region alone, which is the part
        // `getDisplayCountry` names.
        icu::Locale("", region.c_str()).getDisplayCountry(icu::Locale::getEnglish(), name);
        std::string englishName;
        name.toUTF8String(englishName);
        // The pointers refer to strings of this loop pass, so the receiver has to copy the texts
        // before it returns.
        give(context, region.c_str(), code, region == mainRegion ? 1 : 0, englishName.data(),
             static_cast<int>(englishName.size()));
    }
}

void countryName(const char* region, const char* locale, void* context, KestroPhoneText give) {
    icu::UnicodeString name;
    icu::Locale("", region).getDisplayCountry(icu::Locale::createFromName(locale), name);
    giveText(name, context, give);
}

int e164(const char* number, const char* region, void* context, KestroPhoneText give) {
    const PhoneNumberUtil& numbers = *PhoneNumberUtil::GetInstance();
    PhoneNumber parsed;
    // The region supplies the dial code for a number in national form. On a parsing error `give`
    // is not called, so the caller's text stays as it was.
    if (numbers.Parse(number, region, &parsed) != PhoneNumberUtil::NO_PARSING_ERROR) return 0;
    std::string formatted;
    numbers.Format(parsed, PhoneNumberUtil::E164, &formatted);
    give(context, formatted.data(), static_cast<int>(formatted.size()));
    return 1;
}

// The values are positional and must follow the member order of the struct, version first.
constexpr KestroPhoneNumbersApi kApi{kKestroPhoneNumbersApiVersion, &regions, &countryName, &e164};

}  // namespace

// Typed as the loader calls it: one entry type for every module.
extern "C" __attribute__((visibility("default"))) const void* kestro_phone_numbers_api() {
    // The table has static storage, so the pointer outlives this call.
    return &kApi;
}
