// The poster template's colour values from the remote configuration.
#include "app/membership/poster_color.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::inputBytes(data, size));
    const auto colour = membership::parsePosterColor(text);
    if (!colour) return 0;
    FUZZ_CHECK(colour->isValid());
    // Hexadecimal and decimal forms of one value agree.
    const QString hex = QStringLiteral("0x") + QString::number(colour->rgba(), 16);
    const auto again = membership::parsePosterColor(hex);
    FUZZ_CHECK(again && again->rgba() == colour->rgba());
    return 0;
}
