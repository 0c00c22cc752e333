// Server HTML through the pre-pass that the HTML view runs before the text document sees it.
#include "app/engagement/html_prepass.h"
#include "app/engagement/html_sheet.h"
#include "fuzz/support/fuzz_support.h"

using namespace kestro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ui_kit::HtmlStyleMap sheet = engagement::buildHtmlStyles(
        engagement::HtmlThemeColors::from(Qt::black, QColor(0xF8, 0xB5, 0x00)), std::nullopt);
    const QString html = QString::fromUtf8(fuzz::inputBytes(data, size));
    const QString prepared = engagement::prepareServerHtml(html, sheet);
    // Boxes add a bounded amount per element of the input, never more.
    FUZZ_CHECK(prepared.size() <= 40 + html.size() * 220);
    FUZZ_CHECK(prepared.contains(QStringLiteral("<body")) ||
               prepared.contains(QStringLiteral("<BODY"), Qt::CaseInsensitive));
    // The same inside elements nested beyond the depth bound: only the bound's worth of
    // them is kept, whatever the input goes on to open or close.
    const QString deep =
        QStringLiteral("<div>").repeated(engagement::kHtmlPrepassMaxDepth * 2) + html;
    const QString flattened = engagement::prepareServerHtml(deep, sheet);
    FUZZ_CHECK(flattened.count(QStringLiteral("<div>")) <=
               engagement::kHtmlPrepassMaxDepth +
                   html.count(QStringLiteral("<div"), Qt::CaseInsensitive));
    return 0;
}
