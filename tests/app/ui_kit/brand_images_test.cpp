// The images the screens name by template are bundled for every look and language: none of
// them falls back to the app icon or to another image, and the screens show them.
#include "app/connection/pages/home_status_word.h"
#include "app/core/startup/init_page.h"
#include "app/membership/poster_template.h"
#include "app/platform/tray_service.h"
#include "app/support_chat/chat_theme.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/dark_app_theme.h"
#include "app/ui_kit/future_asset_image.h"
#include "app/ui_kit/plan_badge.h"
#include "app/ui_kit/tray_controller.h"
#include "kit_fixture.h"
#include "tests/support/run_task.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>

namespace kestro::ui_kit {
namespace {

using kestro::testing::runTask;
using kestro::testing::spinUntil;

const QStringList kThemeFolders = {QStringLiteral("brix"), QStringLiteral("quorvane")};
const QStringList kLanguages = {QStringLiteral("en"), QStringLiteral("zh_hans")};
const QString kDefaultSource = QStringLiteral("kestro");
// The start screen's column: 420 wide less its margins of 50.
constexpr int kStartColumnWidth = 320;

// One template the screens resolve, and the tallest place that shows it scaled down (0: it
// is shown at its own size).
struct BrandImage {
    QString templ;
    int shownHeight;
    const char* shownAs;
};

std::vector<BrandImage> brandImages() {
    const auto badge = [](const char* type) {
        return PlanBadge::badgeTemplate(QLatin1String(type));
    };
    return {
        {kBrandIcon, 36, "page bar icon, chat avatar"},
        {QStringLiteral("assets/images/alias/{{source}}/flag.png"), 22, "flag of a hidden country"},
        {QStringLiteral("assets/images/alias/{{source}}/app_icon.png"), 24,
         "tray icon, tunnel off"},
        {QStringLiteral("assets/images/alias/{{source}}/app_icon_check.png"), 24,
         "tray icon, tunnel on"},
        {membership::kPosterLogoTemplate, 153, "logo of the start, sign-in and about screens"},
        {QStringLiteral("assets/images/alias/{{source}}/brand{{lang}}.png"), 30, "side menu"},
        {connection::connectionImagePath(false), 120, "home connection picture"},
        {connection::connectionImagePath(true), 120, "home connection picture, global"},
        {badge("free"), 28, "free plan badge"},
        {badge("regular"), 28, "regular plan badge"},
        {badge("vip"), 28, "vip plan badge"},
        {QStringLiteral("assets/images/themes/{{theme}}/loading.png"), 0, "start-up picture"},
        {QStringLiteral("assets/images/themes/quorvane/error.png"), 0, "dark look's error"},
    };
}

// Images the looks name by a fixed path.
QStringList fixedImages() {
    return {kAppIconAsset, *DarkAppTheme().pageBackgroundImage(),
            QStringLiteral("assets/images/themes/quorvane/background_plain.jpg"),
            QStringLiteral("assets/images/themes/brix/poster_background.jpg"),
            QStringLiteral("assets/images/themes/quorvane/poster_background.jpg")};
}

QImage bundled(const QString& assetPath) { return QImage(assetResourcePath(assetPath)); }

// A picture, not a plain patch of one colour such as a stand-in square or disc.
int colourCount(const QImage& image) {
    QSet<QRgb> colours;
    const QImage sample = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < sample.height(); y += std::max(1, sample.height() / 64)) {
        for (int x = 0; x < sample.width(); x += std::max(1, sample.width() / 64)) {
            colours.insert(sample.pixel(x, y));
        }
    }
    return int(colours.size());
}

class BrandImages : public testing::KitTest {};

TEST_F(BrandImages, EveryTemplateFindsItsOwnImageInEveryLookLanguageAndSource) {
    const QImage appIcon = bundled(kAppIconAsset);
    ASSERT_FALSE(appIcon.isNull());
    // A source this build has no images of takes the default source's.
    for (const QString& source : {kDefaultSource, QStringLiteral("partner")}) {
        for (const QString& theme : kThemeFolders) {
            for (const QString& language : kLanguages) {
                for (const BrandImage& image : brandImages()) {
                    SCOPED_TRACE((image.templ + QLatin1Char(' ') + source + QLatin1Char(' ') +
                                  theme + QLatin1Char(' ') + language)
                                     .toStdString());
                    const BrandLookup lookup{
                        .themeFolder = theme, .source = source, .language = language};
                    const auto found = runTask(resolveBrandAsset(image.templ, lookup));
                    ASSERT_TRUE(found.has_value());
                    ASSERT_TRUE(found->has_value()) << image.shownAs << " has no image";
                    // Its own file: the language's or the language-free one, of this look.
                    const QStringList own = {
                        fillBrandTemplate(image.templ, kDefaultSource, QLatin1Char('_') + language,
                                          theme),
                        fillBrandTemplate(image.templ, kDefaultSource, {}, theme)};
                    EXPECT_TRUE(own.contains(**found)) << (*found)->toStdString();
                    const QImage picture = bundled(**found);
                    ASSERT_FALSE(picture.isNull());
                    EXPECT_GE(colourCount(picture), 3) << "a plain patch of colour";
                    EXPECT_NE(picture, appIcon);
                    if (image.shownHeight > 0) {
                        // Sharp at twice the size, as on a high-density display.
                        EXPECT_GE(picture.height(), 2 * image.shownHeight);
                    } else {
                        EXPECT_LE(picture.width(), kStartColumnWidth);
                    }
                }
            }
        }
    }
}

TEST_F(BrandImages, TheAppIconAndTheLooksFixedImagesAreBundled) {
    for (const QString& path : fixedImages()) {
        SCOPED_TRACE(path.toStdString());
        const QImage picture = bundled(path);
        ASSERT_FALSE(picture.isNull());
        EXPECT_GE(colourCount(picture), 3);
    }
    const QImage appIcon = bundled(kAppIconAsset);
    EXPECT_EQ(appIcon.width(), appIcon.height());
    EXPECT_GE(appIcon.width(), 128);
}

// Every asset image path written in the program's sources is one of the templates above or
// a fixed image, so a template added later is checked too. A piece of a path that the code
// completes (such as the tray icon's "app_icon" before "_check" and ".png") must begin one.
TEST_F(BrandImages, TheSourcesNameNoOtherImage) {
    QStringList known = fixedImages();
    for (const BrandImage& image : brandImages()) known << image.templ;
    static const QRegularExpression literal(QStringLiteral("\"(?::/)?(assets/images/[^\"]*)\""));
    int seen = 0;
    for (const char* folder : {"app", "host"}) {
        QDirIterator files(QStringLiteral(KESTRO_SOURCE_DIR "/") + QLatin1String(folder),
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            for (int number = 0; number < lines.size(); ++number) {
                const QString line = lines.at(number).trimmed();
                if (line.startsWith(QStringLiteral("//"))) continue;
                auto matches = literal.globalMatch(line);
                while (matches.hasNext()) {
                    const QString path = matches.next().captured(1);
                    // Country flags are a set of their own.
                    if (path.startsWith(QStringLiteral("assets/images/flag/"))) continue;
                    ++seen;
                    const bool whole = path.endsWith(QStringLiteral(".png")) ||
                                       path.endsWith(QStringLiteral(".jpg"));
                    const bool listed =
                        whole ? known.contains(path)
                              : std::any_of(known.begin(), known.end(),
                                            [&](const QString& k) { return k.startsWith(path); });
                    EXPECT_TRUE(listed) << file.fileName().toStdString() << ':' << number + 1
                                        << " names " << path.toStdString();
                }
            }
        }
    }
    EXPECT_GT(seen, 10) << "the sources were not read";
}

TEST_F(BrandImages, TheTrayIconChangesWhenTheTunnelConnects) {
    auto tray = std::make_unique<platform::FakeTrayService>();
    platform::FakeTrayService* fake = tray.get();
    TrayController controller(std::move(tray), nullptr);
    bool connected = false;
    int status = 0;
    controller.connection.connected = [&] { return connected; };
    controller.connection.tunnelStatus = [&] { return status; };
    const auto iconFor = [&](bool isConnected, int tunnelStatus) {
        connected = isConnected;
        status = tunnelStatus;
        EXPECT_TRUE(runTask(controller.updateTrayIcon()));
        return fake->icon();
    };
    const QString off = iconFor(false, 0);
    const QString on = iconFor(true, 1);
    EXPECT_EQ(off, QStringLiteral("assets/images/alias/kestro/app_icon.png"));
    EXPECT_EQ(on, QStringLiteral("assets/images/alias/kestro/app_icon_check.png"));
    // Connected without a verified internet connection counts as off.
    EXPECT_EQ(iconFor(true, 0), off);
    EXPECT_EQ(iconFor(false, 1), off);
    const QImage offImage = bundled(off);
    const QImage onImage = bundled(on);
    ASSERT_FALSE(offImage.isNull());
    ASSERT_FALSE(onImage.isNull());
    EXPECT_NE(offImage, onImage);
}

TEST_F(BrandImages, ScreensShowTheBrandImagesInBothLooks) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        useBrand(dark ? std::optional<QString>(QStringLiteral("quorvane")) : std::nullopt);
        brandAssetCache().clear();

        // The page bar shows the brand icon once it has been looked up (a page built before
        // shows the app icon meanwhile).
        ASSERT_TRUE(runTask(brandAsset(kBrandIcon)));
        AppPage page(new QLabel);
        auto* barIcon = page.findChild<QLabel*>(QStringLiteral("pageTitle"));
        ASSERT_NE(barIcon, nullptr);
        EXPECT_EQ(barIcon->pixmap().toImage(),
                  QPixmap(assetResourcePath(cachedBrandAsset(kBrandIcon)))
                      .scaledToHeight(33, Qt::SmoothTransformation)
                      .toImage());
        EXPECT_NE(cachedBrandAsset(kBrandIcon), kAppIconAsset);

        // The chat's header shows the brand icon as its avatar.
        EXPECT_FALSE(QPixmap(support_chat::buildChatTheme().avatar).isNull());

        // The start screen: the logo over the progress bar and the loading picture under it.
        core::InitPage start;
        for (const char* name : {"initLogo", "initLoadingImage"}) {
            SCOPED_TRACE(name);
            auto* image = start.findChild<FutureAssetImage*>(QLatin1String(name));
            ASSERT_NE(image, nullptr);
            ASSERT_TRUE(spinUntil([&] { return !image->isPending(); }));
            EXPECT_TRUE(image->showsImage());
        }

        for (const char* type : {"free", "regular", "vip"}) {
            SCOPED_TRACE(type);
            PlanBadge badge(QLatin1String(type), 28);
            ASSERT_TRUE(spinUntil([&] { return !badge.isPending(); }));
            EXPECT_TRUE(badge.showsImage());
        }
    }
}

}  // namespace
}  // namespace kestro::ui_kit
