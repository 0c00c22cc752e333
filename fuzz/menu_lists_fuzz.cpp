// The server's menu lists: the grouped and flat shapes and the numbers of one entry.
#include "app/connection/menu_list_decoding.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::inputBytes(data, size));
    if (const auto groups = connection::decodeMenuGroups(text)) {
        for (const auto& group : *groups) {
            FUZZ_CHECK(group.is_array());
            for (const auto& entry : group) {
                FUZZ_CHECK(entry.is_object());
                if (entry.contains("color")) (void)connection::readMenuNumber(entry["color"]);
                if (entry.contains("font_size"))
                    (void)connection::readMenuFontSize(entry["font_size"]);
            }
        }
    }
    if (const auto list = connection::decodeMenuList(text)) FUZZ_CHECK(list->is_array());
    // The same bytes as one number, the way icons and colours are written.
    if (const auto number = connection::readMenuNumber(text.left(64)))
        FUZZ_CHECK(*number <= 0xFFFFFFFFu);
    return 0;
}
