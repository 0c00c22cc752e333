// The HTML view over server documents of the sizes and shapes a server can send, next to a
// bare QTextBrowser laying out the same markup, and the site logos sent as Base64.
#include "app/engagement/html_content.h"
#include "app/engagement/logo_image.h"
#include "app/engagement/site_icon.h"
#include "bench/bench_support.h"

#include <QApplication>
#include <QBuffer>
#include <QRandomGenerator>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

namespace {

using namespace kestro;

constexpr int kViewWidth = 380;
constexpr qsizetype kDocumentBytes = 48 * 1024;

QString pngBase64(QSize size, bool noisy) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x0E, 0x3B, 0x5C));
    if (noisy) {
        QRandomGenerator random(7);
        for (int y = 0; y < size.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x) line[x] = random.generate() | 0xFF000000u;
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// A notice of the kind the server sends: headings, paragraphs with links, lists, alert boxes
// and a small inline picture, repeated to the size.
QString realisticDocument(qsizetype bytes) {
    const QString picture = pngBase64({24, 24}, true);
    QString html;
    for (int part = 0; html.size() < bytes; ++part) {
        html += QStringLiteral(
                    "<h2>Section %1</h2><p>Our <b>VIP nodes</b> in Tokyo and Frankfurt were moved"
                    " to new hardware. Read <a href=\"https://example.com/n/%1\">the notes</a>."
                    "</p><div class=\"alert alert-info\"><p>Reconnect once to use them.</p></div>"
                    "<ul><li>Faster handshakes</li><li>More <i>bandwidth</i></li><li>IPv6</li>"
                    "</ul><p class=\"text-align-center\"><img src=\"data:image/png;base64,%2\">"
                    "</p><p class=\"d-none\">hidden</p>")
                    .arg(part)
                    .arg(picture);
    }
    return html;
}

// Elements opened inside each other to the size and closed at the end.
QString nestedDocument(qsizetype bytes, const QString& open, const QString& close) {
    QString opening;
    QString closing;
    for (int depth = 0; opening.size() + closing.size() < bytes; ++depth) {
        opening += open.arg(depth);
        closing.prepend(close);
    }
    return opening + closing;
}

QString nestedDivs(qsizetype bytes) {
    return nestedDocument(bytes, QStringLiteral("<div>level %1 "), QStringLiteral("</div>"));
}
QString nestedLists(qsizetype bytes) {
    return nestedDocument(bytes, QStringLiteral("<ul><li>item %1 "), QStringLiteral("</li></ul>"));
}
QString nestedAlerts(qsizetype bytes) {
    return nestedDocument(bytes, QStringLiteral("<div class=\"alert alert-warning\">box %1 "),
                          QStringLiteral("</div>"));
}
QString nestedTables(qsizetype bytes) {
    return nestedDocument(bytes, QStringLiteral("<table><tr><td>cell %1 "),
                          QStringLiteral("</td></tr></table>"));
}
QString nestedMixed(qsizetype bytes) {
    return nestedDocument(bytes,
                          QStringLiteral("<div class=\"alert\"><blockquote><ol><li><b><span>%1 "),
                          QStringLiteral("</span></b></li></ol></blockquote></div>"));
}

struct BenchDocument {
    const char* name;
    QString (*make)(qsizetype);
    qsizetype bytes;
};

const BenchDocument kDocuments[] = {
    {"realistic_48k", realisticDocument, kDocumentBytes},
    {"nested_divs_48k", nestedDivs, kDocumentBytes},
    {"nested_lists_48k", nestedLists, kDocumentBytes},
    {"nested_alerts_48k", nestedAlerts, kDocumentBytes},
    {"nested_tables_48k", nestedTables, kDocumentBytes},
    {"nested_mixed_48k", nestedMixed, kDocumentBytes},
    {"nested_mixed_96k", nestedMixed, 2 * kDocumentBytes},
};

const QString& documentAt(int index) {
    static QList<QString> made;
    if (made.isEmpty()) {
        for (const auto& document : kDocuments) made << document.make(document.bytes);
    }
    return made[index];
}

// The view in a page column, shown and laid out as a screen lays it out.
void BM_HtmlView(benchmark::State& state) {
    const QString& html = documentAt(int(state.range(0)));
    state.SetLabel(kDocuments[state.range(0)].name);
    for (auto _ : state) {
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        auto* view = new engagement::HtmlContent(html);
        column->addWidget(view);
        page.resize(kViewWidth, 720);
        page.show();
        QCoreApplication::processEvents();
        // A second pass at another width, as when the window is resized.
        page.resize(kViewWidth + 20, 720);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(view->height());
    }
}

// A bare QTextBrowser with the same markup laid out at the same width.
void BM_PlainTextBrowser(benchmark::State& state) {
    const QString& html = documentAt(int(state.range(0)));
    state.SetLabel(kDocuments[state.range(0)].name);
    for (auto _ : state) {
        QTextBrowser browser;
        browser.setHtml(html);
        browser.resize(kViewWidth, 720);
        browser.show();
        QCoreApplication::processEvents();
        browser.resize(kViewWidth + 20, 720);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(browser.document()->size().height());
    }
}

void documentArguments(benchmark::internal::Benchmark* bench) {
    for (int i = 0; i < int(std::size(kDocuments)); ++i) bench->Arg(i);
}
BENCHMARK(BM_HtmlView)->Apply(documentArguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTextBrowser)->Apply(documentArguments)->Unit(benchmark::kMillisecond);

// Many layouts of one view with a large inline picture: each is a layout, never a decode.
void BM_HtmlViewRelayoutWithInlinePicture(benchmark::State& state) {
    const QString html = QStringLiteral("<p><img src=\"data:image/png;base64,%1\"></p>")
                             .arg(pngBase64({1500, 1500}, false));
    engagement::HtmlContent view(html);
    view.resize(kViewWidth, 720);
    view.show();
    QCoreApplication::processEvents();
    int width = kViewWidth;
    for (auto _ : state) {
        width = width == kViewWidth ? kViewWidth + 10 : kViewWidth;
        benchmark::DoNotOptimize(view.heightForWidth(width));
        benchmark::DoNotOptimize(view.sizeHint());
    }
    state.counters["requests"] = double(view.resourceRequests().size());
}
BENCHMARK(BM_HtmlViewRelayoutWithInlinePicture)->Unit(benchmark::kMicrosecond);

struct BenchLogo {
    const char* name;
    QSize size;
    bool noisy;
};
const BenchLogo kLogos[] = {
    {"logo_128_px", {128, 128}, true},
    {"logo_512_px", {512, 512}, true},
    {"hostile_5000_px", {5000, 5000}, false},
};

const QString& logoAt(int index) {
    static QList<QString> made;
    if (made.isEmpty()) {
        for (const auto& logo : kLogos) made << pngBase64(logo.size, logo.noisy);
    }
    return made[index];
}

// One decode of a logo text, on the calling thread.
void BM_LogoDecode(benchmark::State& state) {
    const QString& text = logoAt(int(state.range(0)));
    state.SetLabel(QStringLiteral("%1, %2 KB of Base64")
                       .arg(QLatin1String(kLogos[state.range(0)].name))
                       .arg(text.size() / 1024)
                       .toStdString());
    for (auto _ : state) benchmark::DoNotOptimize(engagement::decodeBase64Logo(text));
}
BENCHMARK(BM_LogoDecode)->DenseRange(0, int(std::size(kLogos)) - 1)->Unit(benchmark::kMillisecond);

// A bookmark row rebuilt: ten icons of logos shown before, made and painted on the UI thread.
void BM_BookmarkRowRebuild(benchmark::State& state) {
    const QString& text = logoAt(1);
    (void)engagement::LogoImages::image(text).result();
    QWidget row;
    row.resize(400, 40);
    row.show();
    for (auto _ : state) {
        std::vector<std::unique_ptr<engagement::SiteIcon>> icons;
        for (int i = 0; i < 10; ++i) {
            icons.push_back(
                std::make_unique<engagement::SiteIcon>(std::nullopt, text, false, &row));
            icons.back()->show();
            icons.back()->repaint();
        }
    }
}
BENCHMARK(BM_BookmarkRowRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return kestro::bench::runBenchmarks<QApplication>(argc, argv); }
