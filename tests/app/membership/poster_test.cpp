/*
 * Checks the referral poster from its remote template values to the finished picture, and the
 * standalone link code. Template values are looked up in the remote config under a name for the
 * poster kind and then a shared one; they decide the background, colours, texts and link. The card
 * tests change the config and set the same content again to make the card read it anew. QR codes
 * are decoded from the pixels actually shown, so a code that looks right but cannot be read fails
 * the test.
 */
#include "app/core/config/remote_config.h"
#include "app/membership/pages/link_qr_code.h"
#include "app/membership/pages/poster_card.h"
#include "app/membership/poster_template.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/kit_environment.h"
#include "app/ui_kit/network_image_cache.h"
#include "app/ui_kit/view_image.h"
#include "membership_fixture.h"

#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

#include <ZXing/ReadBarcode.h>

namespace kestro::membership {
namespace {

// The text of the QR code `label` shows; empty when none can be read from it.
QString shownQrText(const QLabel* label) {
    if (!label) return {};
    // One grey byte per pixel is the layout that the Lum format below expects.
    const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_Grayscale8);
    // The view only points into the image, which must stay alive until the reading is done. The
    // line length is passed because QImage pads its lines to four bytes, so it can exceed the
    // width.
    const ZXing::ImageView view(image.constBits(), image.width(), image.height(),
                                ZXing::ImageFormat::Lum, static_cast<int>(image.bytesPerLine()));
    const ZXing::Result result = ZXing::ReadBarcode(view);
    return result.isValid() ? QString::fromStdWString(result.text()) : QString();
}

class PosterTest : public MembershipTest {
protected:
    void SetUp() override {
        MembershipTest::SetUp();
        ASSERT_TRUE(cacheDir_.isValid());
        // A directory of its own for each test means that no earlier download is found there and
        // the count of downloads starts at zero.
        cache_ = std::make_shared<ui_kit::NetworkImageCache>(cacheDir_.path());
        ui_kit::NetworkImageCache::setCurrent(cache_);
        // The invite link is the only value set at the start; tests add their own keys to it.
        core::RemoteConfig::current().values =
            Json{{"referral_link", "https://kestrovpn.example/invite"}};
    }
    // Clears the config and the current cache before the base fixture is taken down, so that a
    // later test does not find this one's values.
    void TearDown() override {
        core::RemoteConfig::current().values = Json::object();
        ui_kit::NetworkImageCache::setCurrent(nullptr);
        MembershipTest::TearDown();
    }
    // Expected texts are fetched through the translator, so the comparisons hold for whichever
    // language is active.
    static QString text(const char* key) {
        return core::Translator::instance().translate(QLatin1String(key));
    }

    // Declared before the cache so that the directory is removed only after the fixture has let go
    // of the cache that uses it.
    QTemporaryDir cacheDir_;
    std::shared_ptr<ui_kit::NetworkImageCache> cache_;
};

TEST_F(PosterTest, APresentTemplateKeyWinsEvenWhenEmpty) {
    auto& values = core::RemoteConfig::current().values;
    values["share_poster_bg_url"] = "";
    values["poster_bg_url"] = service_.baseUrl().toString().toStdString() + "/poster.png";
    // The name for the poster kind is tried first, and being present is enough: its empty text is
    // returned and the shared URL is not looked at. Only when neither name exists, as for the
    // logo, is there no value at all.
    EXPECT_EQ(posterTemplateValue(kSharePosterKind, QStringLiteral("bg_url")), QString());
    EXPECT_EQ(posterTemplateValue(kSharePosterKind, QStringLiteral("logo_url")), std::nullopt);
    values.erase("share_poster_bg_url");
    EXPECT_EQ(posterTemplateValue(kSharePosterKind, QStringLiteral("bg_url")),
              QString::fromStdString(values["poster_bg_url"].get<std::string>()));

    // The empty value cannot be loaded: the built-in background stands in, and nothing is
    // fetched.
    values["share_poster_bg_url"] = "";
    PosterCard card(referralPosterContent(QStringLiteral("1001"), std::nullopt, {}, {}));
    EXPECT_EQ(card.backgroundSource(), PosterImageSource::BuiltIn);
    // The shared key still names a picture the test could fetch, so a count of zero shows that the
    // lookup did not fall through to it.
    EXPECT_EQ(cache_->downloadsStarted(), 0);

    // A background the server does not have gives way to the built-in one as well.
    values["share_poster_bg_url"] =
        service_.baseUrl().toString().toStdString() + "/no-such-poster.png";
    // Setting the same content again makes the card read the changed config.
    card.setContent(card.content());
    EXPECT_EQ(card.backgroundSource(), PosterImageSource::Loading);
    // The download ends asynchronously, so the test waits for the source to leave Loading, and
    // only then checks what it became.
    ASSERT_TRUE(
        testing::spinUntil([&] { return card.backgroundSource() != PosterImageSource::Loading; }));
    EXPECT_EQ(card.backgroundSource(), PosterImageSource::BuiltIn);
}

TEST_F(PosterTest, TheBundledBackgroundFollowsTheTheme) {
    // The brand is set in the kit's shared environment, so the earlier function is kept and put
    // back at the end, followed by a rebuild of the style.
    const auto previousBrand = ui_kit::kitEnvironment().brandKey;
    const auto useBrand = [](std::optional<QString> brand) {
        // The key has to be replaced first, because creating the style is what picks up the new
        // brand.
        ui_kit::kitEnvironment().brandKey = [brand] { return brand; };
        ui_kit::createBrandStyle();
    };
    useBrand(std::nullopt);
    PosterCard card(referralPosterContent(QStringLiteral("1001"), std::nullopt, {}, {}));
    // Without a brand the brix folder is used.
    EXPECT_EQ(card.builtInBackground(), "assets/images/themes/brix/poster_background.jpg");
    EXPECT_EQ(card.backgroundSource(), PosterImageSource::BuiltIn);
    useBrand(QStringLiteral("quorvane"));
    // The card does not have to be built anew; setting its content is enough to pick the other
    // brand's picture.
    card.setContent(card.content());
    EXPECT_EQ(card.builtInBackground(), "assets/images/themes/quorvane/poster_background.jpg");
    EXPECT_EQ(card.backgroundSource(), PosterImageSource::BuiltIn);
    ui_kit::kitEnvironment().brandKey = previousBrand;
    ui_kit::createBrandStyle();
}

TEST_F(PosterTest, TemplateColoursReadDecimalOrHexadecimalArgb) {
    const QColor fallback = QColor::fromRgba(0xFFFFFFFF);
    struct Case {
        const char* value;
        QRgb want;
    };
    // The decimal form is the same number: 0xFF000000 + 0x112233 = 4278190080 + 1122867 =
    // 4279312947. Six hexadecimal digits leave the alpha at 0, so that colour is fully transparent
    // and not opaque. The # notation and colour names are not understood and give the fallback.
    for (const Case& c :
         {Case{"0xFF112233", 0xFF112233}, Case{"4279312947", 0xFF112233},
          Case{"#FF112233", 0xFFFFFFFF}, Case{"0x112233", 0x00112233}, Case{"red", 0xFFFFFFFF}}) {
        SCOPED_TRACE(c.value);
        // Set under the shared name only, so the lookup for the share poster has to reach it
        // through its second choice.
        core::RemoteConfig::current().values["poster_text_color"] = c.value;
        const QColor colour =
            posterTemplateColor(kSharePosterKind, QStringLiteral("text_color"), fallback);
        EXPECT_EQ(colour.rgba(), c.want);
    }
    core::RemoteConfig::current().values.erase("poster_text_color");
    EXPECT_EQ(posterTemplateColor(kSharePosterKind, QStringLiteral("text_color"), fallback),
              fallback);
}

TEST_F(PosterTest, TheQrLinkFallsBackToTheRemoteLinkOnlyWhenNoLinkWasGiven) {
    auto& values = core::RemoteConfig::current().values;
    values["share_poster_link"] = "https://kestrovpn.example/app";
    struct Case {
        const char* name;
        QString code;
        std::optional<QString> link;
        std::optional<QString> wantCode;
        std::optional<QString> wantQr;
        bool wantAlternative;
    };
    // An unset link and an empty one differ. Unset, the code is added to the invite link as
    // ?u=1001, or without a code the poster's own remote link is used. Empty means a link was
    // given but holds nothing, so no QR code is made, even with the code 7. The alternative label
    // is off only where the QR code carries the referral link or the given one.
    const std::vector<Case> cases = {
        {"code without link", "1001", std::nullopt, "1001",
         "https://kestrovpn.example/invite?u=1001", false},
        {"nothing given", "", std::nullopt, std::nullopt, "https://kestrovpn.example/app", true},
        {"an empty link given", "", QString(), std::nullopt, std::nullopt, true},
        {"a code with an empty link", "7", QString(), "7", std::nullopt, true},
        {"a link given", "", QStringLiteral("https://x.example/r"), std::nullopt,
         "https://x.example/r", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PosterContent content = referralPosterContent(c.code, c.link, {}, {});
        EXPECT_EQ(content.kind, kSharePosterKind);
        EXPECT_EQ(content.code, c.wantCode);
        EXPECT_EQ(content.qrLink, c.wantQr);
        EXPECT_EQ(content.alternativeLabel, c.wantAlternative);
        EXPECT_EQ(content.message, text("share_poster_msg"));
    }
    values.erase("share_poster_link");
    // The plain invite link is still configured but does not step in: without a code and a poster
    // link there is nothing to encode.
    EXPECT_EQ(referralPosterContent({}, std::nullopt, {}, {}).qrLink, std::nullopt);

    // Names are listed in the order they are tried. The alternative captions come first, and the
    // normal ones follow, so a poster without an alternative text still gets a caption.
    EXPECT_EQ(posterQrCaptionKeys(kSharePosterKind, true),
              (QStringList{"share_poster_qr_alt_label", "poster_qr_alt_label",
                           "share_poster_qr_label", "poster_qr_label"}));
    EXPECT_EQ(posterQrCaptionKeys(kSharePosterKind, false),
              (QStringList{"share_poster_qr_label", "poster_qr_label"}));
    EXPECT_EQ(posterCodeLabelKeys(kSharePosterKind),
              (QStringList{"share_poster_code_label", "poster_code_label", "share_code_label"}));
}

TEST_F(PosterTest, TheCardShowsItsPartsAndRendersAtItsOwnSizeWithClearCorners) {
    QWidget window;
    window.resize(420, 900);
    auto* card = new PosterCard(
        referralPosterContent(QStringLiteral("1001"), std::nullopt, QStringLiteral("Hi"), {}),
        &window);
    // The window has no layout, so the card is placed by hand with the height it asks for at this
    // width.
    card->setGeometry(10, 10, 380, card->heightForWidth(380));
    window.show();
    ASSERT_TRUE(testing::spinUntil([&] { return card->isVisible(); }));

    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("posterMessage"))->text(), "Hi");
    // With no signature given the label does not exist at all, rather than being empty.
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("posterSignature")), nullptr);
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("posterCode"))->text(), "1001");
    EXPECT_NE(card->findChild<QLabel*>(QStringLiteral("posterQrCode")), nullptr);
    EXPECT_FALSE(card->qrShownAsText());

    const auto png = ui_kit::renderViewImage(card);
    ASSERT_TRUE(png);
    const QImage image = QImage::fromData(*png, "PNG");
    ASSERT_FALSE(image.isNull());
    // One image pixel for each unit of the card, so the points used below can be worked out from
    // the image alone.
    EXPECT_EQ(image.size(), card->size());
    const int right = image.width() - 1;
    const int bottom = image.height() - 1;
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)}) {
        // The corners are rounded, so their pixels must be fully transparent in the saved picture,
        // while the middle is opaque.
        EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
    }
    EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);

    // A text too long for a QR code shows as text; a signature shows with its dash.
    PosterContent content = card->content();
    // The largest QR code holds 2953 bytes, so 5000 small letters cannot fit whatever the
    // settings.
    content.qrLink = QString(5000, QLatin1Char('x'));
    content.signature = QStringLiteral("Ann");
    card->setContent(content);
    EXPECT_TRUE(card->qrShownAsText());
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("posterSignature"))->text(),
              QStringLiteral("— Ann"));
    // Without a widget to draw there is no picture, and the call reports that instead of failing.
    EXPECT_EQ(ui_kit::renderViewImage(nullptr), std::nullopt);
}

TEST_F(PosterTest, EveryQrCodeThePosterShowsReadsBackAsItsLink) {
    QWidget window;
    window.resize(420, 900);
    auto* card = new PosterCard(
        referralPosterContent(QStringLiteral("1001"), std::nullopt, QStringLiteral("Hi"), {}),
        &window);
    card->setGeometry(10, 10, 380, card->heightForWidth(380));
    window.show();
    ASSERT_TRUE(testing::spinUntil([&] { return card->isVisible(); }));
    // The lengths run from an ordinary link to one that makes a very dense code. For the longer
    // ones either outcome is accepted, as long as the link can be got back in full.
    for (const int length : {60, 200, 400, 430, 600, 1200}) {
        SCOPED_TRACE(length);
        const QString base = QStringLiteral("https://kestrovpn.example/invite?code=");
        PosterContent content = card->content();
        // Filled up so that the whole link has the wanted length: the base has 38 characters, so
        // 60 takes 22 more.
        content.qrLink = base + QString(length - base.size(), QLatin1Char('a'));
        card->setContent(content);
        // Labels of the previous round may be waiting for deletion under the same names; removing
        // them now makes findChild return the one for this link.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (card->qrShownAsText()) {
            auto* text = card->findChild<QLabel*>(QStringLiteral("posterQrText"));
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->text(), *content.qrLink);
        } else {
            EXPECT_EQ(shownQrText(card->findChild<QLabel*>(QStringLiteral("posterQrCode"))),
                      *content.qrLink);
        }
        // Without this check a card that showed text for every link would pass.
        if (length <= 200) EXPECT_FALSE(card->qrShownAsText());
    }
}

TEST_F(PosterTest, ALinkQrCodeThatWouldNotReadShowsItsLinkAsText) {
    const QString base = QStringLiteral("https://kestrovpn.example/invite?u=");
    for (const int length : {60, 300, 1200}) {
        SCOPED_TRACE(length);
        const QString link = base + QString(length - base.size(), QLatin1Char('b'));
        LinkQrCode code(link, 120);
        // The widget decides by itself between code and text, so each branch asks for the full
        // link from whichever was chosen.
        if (code.showsCode()) {
            EXPECT_EQ(shownQrText(code.findChild<QLabel*>(QStringLiteral("linkQrImage"))), link);
        } else {
            auto* text = code.findChild<QLabel*>(QStringLiteral("linkQrText"));
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->text(), link);
        }
        // The short link has to appear as a real code, so falling back to text every time does not
        // satisfy the test.
        if (length == 60) EXPECT_TRUE(code.showsCode());
    }
}

}  // namespace
}  // namespace kestro::membership
