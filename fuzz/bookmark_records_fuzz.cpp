// The bookmark texts the client reads: the server's default list, the stored bookmark list
// (one element per line) and the web-logo answer.
#include "app/engagement/bookmark_records.h"
#include "app/engagement/site_logos.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::inputBytes(data, size);
    const QString text = QString::fromUtf8(bytes);
    for (const auto& record : engagement::parseDefaultBookmarks(text)) {
        FUZZ_CHECK(record.is_object() && record.size() == 5);
        FUZZ_CHECK(record["default"] == true);
        for (const char* key : {"key", "title", "link", "logo"}) FUZZ_CHECK(!record[key].is_null());
    }
    for (const auto& record : engagement::parseStoredBookmarks(text.split(QLatin1Char('\n')))) {
        FUZZ_CHECK(record.is_object());
    }
    if (auto answer = core::parseJson(bytes)) {
        const auto logo = engagement::webLogoFromResult(*answer);
        if (logo.ok()) (void)logo.data().size();
    }
    return 0;
}
