/*
 * Gives server HTML to HtmlContent and reads the resulting QTextDocument back: colours, margins,
 * alert tables and the images stored behind picture addresses. The last tests call downloadShare()
 * and prepareServerHtml() directly, without a widget. Pictures are looked up as the document is
 * laid out, so the picture tests size and show the view and run the event loop before they check.
 * The brand lives in the global kit environment, and the fixture's destructor resets it so that a
 * dark theme does not reach the next test.
 */
#include "app/engagement/html_content.h"

#include "app/engagement/html_inline_image.h"
#include "app/engagement/html_prepass.h"
#include "app/engagement/html_sheet.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/kit_environment.h"
#include "tests/app/engagement/engagement_fixture.h"

#include <QBuffer>
#include <QFile>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QVBoxLayout>

namespace kestro::engagement {
namespace {

using ui_kit::HtmlFontSize;
using ui_kit::HtmlSides;
using ui_kit::HtmlStyle;

// Walks the blocks in document order, those inside table cells included, and skips fragments of
// mere white space. Without any text the result is an invalid QColor.
QColor firstTextColor(QTextDocument* document) {
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (!it.fragment().text().trimmed().isEmpty()) {
                return it.fragment().charFormat().foreground().color();
            }
        }
    }
    return {};
}

// Looks at the direct children of the root frame, so a table nested in another one is not found.
// Null when there is none.
QTextTable* firstTable(QTextDocument* document) {
    for (QTextFrame* frame : document->rootFrame()->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(frame)) return table;
    }
    return nullptr;
}

// A resource that is no image gives a null QImage of size 0 by 0. The checks for 1 by 1 therefore
// prove that the view supplied its blank picture, not merely that nothing was there.
QImage imageResource(HtmlContent& view, const QUrl& url) {
    return view.document()->resource(QTextDocument::ImageResource, url).value<QImage>();
}

class HtmlContentTest : public testing::EngagementTest {
protected:
    ~HtmlContentTest() override { useBrand(std::nullopt); }

    // The order counts: createBrandStyle() builds the style from the brand key, so the key has to
    // be in place first. The lambda holds its own copy of the brand because it outlives this call.
    static void useBrand(std::optional<QString> brand) {
        ui_kit::kitEnvironment().brandKey = [brand] { return brand; };
        ui_kit::createBrandStyle();
    }
};

TEST_F(HtmlContentTest, BodyOverridesMergeOtherOverridesReplace) {
    HtmlStyle bodySize;
    bodySize.fontSize = HtmlFontSize{16, false};
    HtmlStyle paragraph;
    // The third side is the top one, as the topMargin() check below confirms. The other sides stay
    // unset instead of 0.
    paragraph.margin = HtmlSides{std::nullopt, std::nullopt, 4, std::nullopt};
    HtmlContent view(
        QStringLiteral("<p>Hello</p>"),
        ui_kit::HtmlStyleMap{{QStringLiteral("body"), bodySize}, {QStringLiteral("p"), paragraph}});
    const HtmlStyle* body = ui_kit::findHtmlStyle(view.styles(), QStringLiteral("body"));
    ASSERT_NE(body, nullptr);
    // The override names only a font size, so line height, colour and margin still come from the
    // app's own body style.
    EXPECT_EQ(body->lineHeight, 1.38);
    EXPECT_EQ(body->color, QColor::fromRgba(0xFF000000));
    EXPECT_EQ(body->margin, HtmlSides::all(0));
    EXPECT_EQ(body->fontSize, (HtmlFontSize{16, false}));
    const HtmlStyle* p = ui_kit::findHtmlStyle(view.styles(), QStringLiteral("p"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, paragraph);  // the app's bottom margin of 8 is gone with the whole style
    // Both overrides land on names the app styles already, so the number of styles does not grow.
    EXPECT_EQ(view.styles().size(), 27u);

    const QTextBlock block = view.document()->begin();
    EXPECT_EQ(block.text(), QStringLiteral("Hello"));
    EXPECT_EQ(block.blockFormat().topMargin(), 4);
    EXPECT_NE(block.blockFormat().bottomMargin(), 8);  // the app's margin went with its style
    // The factor 1.38 reaches the block format as a percentage, 138.
    EXPECT_EQ(block.blockFormat().lineHeight(), 138);
    EXPECT_EQ(block.begin().fragment().charFormat().font().pixelSize(), 16);
}

TEST_F(HtmlContentTest, HeadingSizesBecomePixelsOfTheBodySize) {
    HtmlStyle bodySize;
    bodySize.fontSize = HtmlFontSize{20, false};
    HtmlContent view(QStringLiteral("<h1>Big</h1><p class=\"h6\">Small</p>"),
                     ui_kit::HtmlStyleMap{{QStringLiteral("body"), bodySize}});
    const QTextBlock heading = view.document()->begin();
    // With a body of 20 pixels the h1 comes out at 32, which is 1.6 times the body, and the
    // paragraph with class h6 at 20, the body size itself.
    EXPECT_EQ(heading.begin().fragment().charFormat().font().pixelSize(), 32);
    EXPECT_EQ(heading.next().begin().fragment().charFormat().font().pixelSize(), 20);
}

TEST_F(HtmlContentTest, HiddenElementsAreLeftOut) {
    // A hidden element goes with everything inside it, nested tags included, and d-none is also
    // recognised as one class among several.
    HtmlContent view(
        QStringLiteral("<p>shown</p><div class=\"d-none\"><p>hidden <b>inside</b></p></div>"
                       "<span class=\"x d-none\">gone</span><p>after</p>"));
    const QString text = view.document()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("shown")));
    EXPECT_TRUE(text.contains(QStringLiteral("after")));
    EXPECT_FALSE(text.contains(QStringLiteral("hidden")));
    EXPECT_FALSE(text.contains(QStringLiteral("inside")));
    EXPECT_FALSE(text.contains(QStringLiteral("gone")));
}

TEST_F(HtmlContentTest, AlertsAreBoxedWithTheirBorderAndColours) {
    HtmlContent danger(QStringLiteral("<div class=\"alert alert-danger\">Careful</div>"));
    // The alert's div arrives in the document as a table with one cell: border and outer margin
    // are found on the table, background and padding on the cell.
    QTextTable* table = firstTable(danger.document());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->format().border(), 1);
    EXPECT_EQ(table->format().borderBrush().color(), QColor::fromRgba(0xFFF5C2C7));
    EXPECT_EQ(table->format().bottomMargin(), 16);
    const auto cell = table->cellAt(0, 0).format().toTableCellFormat();
    EXPECT_EQ(cell.background().color(), QColor::fromRgba(0xFFF8D7DA));
    EXPECT_EQ(cell.topPadding(), 16);
    EXPECT_EQ(firstTextColor(danger.document()), QColor::fromRgba(0xFF842029));

    // The plain alert takes the theme's primary colours.
    const auto colors = HtmlContent::themeColors();
    HtmlContent plain(QStringLiteral("<div class=\"alert\">Note</div>"));
    table = firstTable(plain.document());
    ASSERT_NE(table, nullptr);
    // Compared through rgb() because QColor equality also covers the colour model and 16-bit
    // components, which can differ for the same 8-bit colour.
    EXPECT_EQ(table->format().borderBrush().color().rgb(), colors.primary.rgb());
    EXPECT_EQ(table->cellAt(0, 0).format().background().color().rgb(), colors.primaryLight.rgb());
    EXPECT_EQ(firstTextColor(plain.document()).rgb(), colors.primaryDark.rgb());
}

TEST_F(HtmlContentTest, BodyTextFollowsTheTheme) {
    useBrand(std::nullopt);
    HtmlContent light(QStringLiteral("<p>text</p>"));
    EXPECT_EQ(firstTextColor(light.document()), QColor::fromRgba(0xFF000000));
    useBrand(QStringLiteral("quorvane"));
    // Stops here if the brand no longer selects the dark theme, so that a failure on the white
    // text below points at the text colour and not at the brand.
    ASSERT_EQ(ui_kit::currentTheme().kind(), ui_kit::ThemeKind::Dark);
    HtmlContent dark(QStringLiteral("<p>text</p>"));
    EXPECT_EQ(firstTextColor(dark.document()), QColor::fromRgba(0xFFFFFFFF));
}

TEST_F(HtmlContentTest, NamesNoLocalFileBundlePathOrRelativePicture) {
    // A real picture on disk, named every way a server page could name it.
    QImage secret(7, 5, QImage::Format_RGB32);
    secret.fill(Qt::red);
    const QString path = dir_.filePath(QStringLiteral("secret.png"));
    ASSERT_TRUE(secret.save(path));
    const QString previous = QDir::currentPath();
    // The working directory moves to the picture's folder, so the relative names would really find
    // the file. Anywhere else the test would pass merely because no such file exists.
    QDir::setCurrent(dir_.path());
    const QUrl fileUrl = QUrl::fromLocalFile(path);
    const QStringList sources = {
        fileUrl.toString(), QStringLiteral("secret.png"), QStringLiteral("./secret.png"),
        QStringLiteral("qrc:/assets/images/icon.png"), QStringLiteral(":/assets/images/icon.png")};
    QString html;
    for (const QString& source : sources) html += QStringLiteral("<img src=\"%1\">").arg(source);
    // The asset address is the one source here that has to load. It shows that pictures work in
    // this view at all, so the blanks of the others mean refusal.
    html += QStringLiteral("<img src=\"asset:assets/images/icon.png\">");
    html += QStringLiteral("<link rel=\"stylesheet\" href=\"%1\"><p>after the link</p>")
                .arg(fileUrl.toString());
    HtmlContent view(html);
    view.resize(300, 300);
    view.show();
    QCoreApplication::processEvents();
    QDir::setCurrent(previous);

    for (const QString& source : sources) {
        SCOPED_TRACE(source.toStdString());
        const QImage shown = imageResource(view, QUrl(source));
        // The picture on disk is 7 by 5, so a size of 1 by 1 tells the blank from a file that was
        // read after all.
        EXPECT_EQ(shown.size(), QSize(1, 1));
    }
    bool bundleShown = false;
    const QList<HtmlResourceRequest> requests = view.resourceRequests();
    for (const auto& request : requests) {
        SCOPED_TRACE(request.url.toString().toStdString());
        if (request.url.scheme() == QLatin1String("asset")) {
            EXPECT_EQ(request.source, HtmlResourceSource::Bundle);
            bundleShown = imageResource(view, request.url).width() > 1;
        } else {
            // Refused sources are still recorded as requests, which lets the test see the decision
            // itself as well as the blank picture.
            EXPECT_EQ(request.source, HtmlResourceSource::Refused);
        }
    }
    EXPECT_TRUE(bundleShown);
    EXPECT_FALSE(view.resourceRequests().isEmpty());
    // A link element has no content and no end tag, so dropping it must not swallow the paragraph
    // that follows.
    EXPECT_TRUE(view.document()->toPlainText().contains(QStringLiteral("after the link")));
    // Nothing went to the network either.
    EXPECT_EQ(ui_kit::NetworkImageCache::current().downloadsStarted(), 0);
}

// Builds a data address from a plain green PNG. The single colour compresses well, so even
// pictures of millions of pixels stay short as text. The format is named because a buffer has no
// file name to derive it from.
QString inlinePng(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

TEST_F(HtmlContentTest, LayoutsNeitherDecodePicturesAgainNorGrowTheRequestList) {
    const QString small = inlinePng({30, 20});
    // 2100 by 2100 is 4,410,000 pixels. The next picture has few pixels but is one pixel wider
    // than the longest side allowed, so it tests a different bound.
    const QString tooManyPixels = inlinePng({2100, 2100});
    const QString tooWide = inlinePng({kHtmlMaxInlineImageSide + 1, 1});
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    // Created on the heap because the layout hands it to the page, which deletes its children.
    auto& view =
        *new HtmlContent(QStringLiteral("<p><img src=\"%1\"><img src=\"%1\"></p><p><img src=\"%2\">"
                                        "<img src=\"%3\"><img src=\"missing.png\"></p>")
                             .arg(small, tooManyPixels, tooWide));
    column->addWidget(&view);
    page.resize(300, 600);
    page.show();
    QCoreApplication::processEvents();
    const auto requests = view.resourceRequests();
    // Five img elements but four addresses: the small picture is used twice and requested once.
    // Three of the four are inline data, hence three decodes, counting the two that end as blanks;
    // missing.png is never decoded.
    ASSERT_EQ(requests.size(), 4);
    const int decoded = view.picturesDecoded();
    EXPECT_EQ(decoded, 3);
    // Resizes and measures at other widths lay the document out again and again.
    for (int width = 100; width < 400; width += 7) {
        page.resize(width, 600);
        QCoreApplication::processEvents();
        EXPECT_GT(view.heightForWidth(width + 3), 0);
        EXPECT_EQ(view.heightForWidth(width), view.height()) << width;
    }
    EXPECT_EQ(view.picturesDecoded(), decoded);
    EXPECT_EQ(view.resourceRequests().size(), requests.size());
    EXPECT_EQ(imageResource(view, QUrl(small)).size(), QSize(30, 20));
    EXPECT_EQ(imageResource(view, QUrl(tooManyPixels)).size(), QSize(1, 1));
    EXPECT_EQ(imageResource(view, QUrl(tooWide)).size(), QSize(1, 1));
}

TEST_F(HtmlContentTest, InlinePicturesShareOnePixelBudgetPerDocument) {
    // Each within the bound of one picture, together beyond what a document may hold.
    QString html;
    QStringList sources;
    for (int i = 0; i < 6; ++i) {
        // The widths differ by one pixel so that each address is different; equal ones would be a
        // single resource and use the budget once.
        sources << inlinePng({2000 - i, 2000});
        html += QStringLiteral("<img src=\"%1\">").arg(sources.last());
    }
    HtmlContent view(html);
    view.resize(300, 300);
    view.show();
    QCoreApplication::processEvents();
    qint64 pixels = 0;
    int shown = 0;
    for (const QString& source : sources) {
        const QImage image = imageResource(view, QUrl(source));
        if (image.width() > 1) ++shown;
        pixels += qint64(image.width()) * image.height();
    }
    // Four pictures take (2000 + 1999 + 1998 + 1997) * 2000 = 15,988,000 pixels. A fifth would
    // bring the sum to 19,980,000, beyond the budget. The last two become blanks of one pixel
    // each, which is the 2 added to the bound below.
    EXPECT_EQ(shown, 4);
    EXPECT_LE(pixels, kHtmlMaxDocumentInlinePixels + 2);
}

TEST_F(HtmlContentTest, WebPicturesShowProgressThenThePictureOrNothing) {
    useTestService();
    const QString base = service_.baseUrl().toString();
    const QUrl slow(base + QString::fromLatin1(testservice::kSlowAdPicturePath));
    const QUrl missing(base + QString::fromLatin1(testservice::kMissingAdPicturePath));
    HtmlContent view(QStringLiteral("<p><img src=\"%1\"><img src=\"%2\"><img src=\"\"></p>")
                         .arg(slow.toString(), missing.toString()));
    view.resize(400, 200);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(imageResource(view, slow).size(), QSize(24, 24));  // the progress ring
    QSignalSpy settled(&view, &HtmlContent::imageSettled);
    // A failed download settles too, so two signals cover the slow and the missing picture. The
    // one with no address is not waited for.
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return settled.count() >= 2; }));
    EXPECT_EQ(imageResource(view, slow).size(), QSize(320, 480));
    EXPECT_EQ(imageResource(view, missing).size(), QSize(1, 1));
    // The view has to grow once the real picture replaces the ring: the picture alone is 480 high.
    EXPECT_GE(view.height(), 480);
}

TEST_F(HtmlContentTest, LinksOpenOutsideWithTheDefaultEvent) {
    HtmlContent view(QStringLiteral("<a href=\"https://example.com/more?x=1\">more</a>"));
    // Emits the browser's signal directly, so no link position is needed. The address opens
    // asynchronously, hence the wait.
    emit view.anchorClicked(QUrl(QStringLiteral("https://example.com/more?x=1")));
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return !launcher_->launched().isEmpty(); }));
    EXPECT_EQ(launcher_->launched()[0].toString(), QStringLiteral("https://example.com/more?x=1"));
    const auto logged = events(QStringLiteral("launch_url"));
    ASSERT_EQ(logged.size(), 1u);
    // The query goes to the launcher but not into the logged event.
    EXPECT_EQ(logged[0].value("url", ""), "https://example.com/more");
}

TEST(DownloadShare, KnownOnlyWhenTheTotalCoversWhatArrived) {
    EXPECT_EQ(downloadShare(50, 200), 0.25);
    EXPECT_EQ(downloadShare(200, 200), 1.0);
    // 300 of 200 would be a share of 1.5, so the total is taken as unknown. A total of -1 is how
    // Qt reports a download of unknown length, and 0 of 0 has no share to compute.
    EXPECT_EQ(downloadShare(300, 200), std::nullopt);
    EXPECT_EQ(downloadShare(10, -1), std::nullopt);
    EXPECT_EQ(downloadShare(0, 0), std::nullopt);
}

TEST(ServerHtmlPrepass, KeepsTheTextOfElementsNestedBeyondTheDepthInTheDeepestKeptOne) {
    const auto sheet = buildHtmlStyles(HtmlThemeColors::from(Qt::black, Qt::blue), std::nullopt);
    // Three times the depth limit, so two thirds of the div elements lie beyond it. Their tags are
    // dropped in pairs while their text moves into the deepest div kept.
    const int depth = int(kHtmlPrepassMaxDepth) * 3;
    QString html;
    for (int level = 0; level < depth; ++level) html += QStringLiteral("<div>%1 ").arg(level);
    html += QStringLiteral("<img src=x><br>end");
    for (int level = 0; level < depth; ++level) html += QStringLiteral("</div>");
    html += QStringLiteral("<p>after</p>");
    const QString prepared = prepareServerHtml(html, sheet);
    EXPECT_EQ(prepared.count(QStringLiteral("<div>")), kHtmlPrepassMaxDepth);
    EXPECT_EQ(prepared.count(QStringLiteral("</div>")), kHtmlPrepassMaxDepth);
    QTextDocument document;
    document.setHtml(prepared);
    const QString text = document.toPlainText().simplified();
    for (int level = 0; level < depth; ++level) {
        EXPECT_TRUE(text.contains(QStringLiteral(" %1 ").arg(level)) ||
                    text.startsWith(QStringLiteral("0 ")))
            << level;
    }
    EXPECT_TRUE(text.contains(QStringLiteral("end")));
    // Elements without an end tag pass through unchanged even at this depth, as they open no
    // further level.
    EXPECT_TRUE(prepared.contains(QStringLiteral("<img src=x><br>end")));
    // The paragraph comes after all the end tags. Had the dropped levels been counted wrongly,
    // extra or missing div ends would stand between it and the end of the body.
    EXPECT_TRUE(prepared.endsWith(QStringLiteral("<p>after</p></body>")));
}

TEST(ServerHtmlPrepass, KeepsTextAndClosesWhatItOpened) {
    const auto sheet = buildHtmlStyles(HtmlThemeColors::from(Qt::black, Qt::blue), std::nullopt);
    struct Case {
        const char* html;
        const char* want;
    };
    // The body tag is added when absent and not doubled when present. A hidden li or p ends at the
    // next li or p, as HTML allows their end tags to be left out. A hidden img takes nothing after
    // it along, and a br inside a hidden div opens no level. Inner div elements are counted, so
    // the first end tag does not end the hiding. Stray end tags and an unfinished tag stay as they
    // are, and markup inside comments and scripts is not treated as elements.
    const Case cases[] = {
        {"<p>a</p>", "<body><p>a</p></body>"},
        {"<body><p>a</p></body>", "<body><p>a</p></body>"},
        {"x<div class=d-none>y<br>z</div>w", "<body>xw</body>"},
        {"<ul><li class='d-none'>a<li>b</ul>", "<body><ul><li>b</ul></body>"},
        {"<p class=d-none>a<p>b", "<body><p>b</body>"},
        {"<img class=d-none src=x>t", "<body>t</body>"},
        {"<div class=\"d-none\"><div>nested</div>still</div>after", "<body>after</body>"},
        {"a</span>b", "<body>a</span>b</body>"},
        {"<p>a</p><link rel=stylesheet href=x.css><p>b</p></link>", "<body><p>a</p><p>b</p></body>"},
        {"<div class=d-none", "<body><div class=d-none</body>"},
        {"<!-- <div class=d-none> -->k", "<body><!-- <div class=d-none> -->k</body>"},
        {"<script>if (a<b) {}</script>", "<body><script>if (a<b) {}</script></body>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(prepareServerHtml(QString::fromUtf8(c.html), sheet).toStdString(), c.want);
    }
    const QString boxed = prepareServerHtml(
        QStringLiteral("<div class=\"alert alert-info text-align-center\" id=a>i</div>"), sheet);
    EXPECT_TRUE(boxed.startsWith(QStringLiteral("<body><table ")));
    // The alert classes are used up by the table; the other class and the id stay on an inner div,
    // with the id now in quotes.
    EXPECT_TRUE(
        boxed.contains(QStringLiteral("<div class=\"text-align-center\" id=\"a\">i</div>")));
    EXPECT_TRUE(boxed.endsWith(QStringLiteral("</td></tr></table></body>")));
    // An alert left open is closed at the end.
    EXPECT_TRUE(prepareServerHtml(QStringLiteral("<div class=alert>open"), sheet)
                    .endsWith(QStringLiteral("open</td></tr></table></body>")));
}

}  // namespace
}  // namespace kestro::engagement
