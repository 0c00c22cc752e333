/*
 * Checks how an image template becomes a bundled path: which candidates are tried and in what
 * order, what is cached, and what shows when nothing is found. Most tests swap the bundle for a
 * set of paths, so a lookup's outcome depends on that set and the number of existence tests can be
 * compared. Later tests build on the same lookup for region flags and for a change of brand, where
 * the order of the steps matters.
 */
#include "app/ui_kit/brand_assets.h"

#include "kit_fixture.h"
#include "tests/support/run_task.h"

#include <QSet>

namespace kestro::ui_kit {
namespace {

using kestro::testing::runTask;

// The language placeholder takes its own underscore: English fills it with "_en" to give
// logo_en.png, and the language-free form fills it with nothing to give logo.png.
const QString kLogo = QStringLiteral("assets/images/alias/{{source}}/logo{{lang}}.png");

class BrandAssets : public testing::KitTest {
protected:
    // A fake bundle; every existence test is counted.
    void useAssets(QSet<QString> assets) {
        assets_ = std::move(assets);
        // The hook reads the set at each call rather than copying it, so a path inserted later
        // exists from then on. The counter keeps running when a test installs a second set.
        kitEnvironment().assetExists = [this](const QString& path) {
            ++loads_;
            return assets_.contains(path);
        };
    }
    std::optional<QString> resolve(const QString& templ, BrandLookup lookup = {}) {
        // Two layers of optional: the outer one is empty when the task did not finish, the inner
        // one when no candidate exists. Both return as nullopt, but only the first fails the test.
        const auto result = runTask(resolveBrandAsset(templ, std::move(lookup)));
        EXPECT_TRUE(result.has_value()) << "lookup did not finish";
        return result.value_or(std::nullopt);
    }
    QSet<QString> assets_;
    int loads_ = 0;
};

TEST_F(BrandAssets, CandidateChainInOrder) {
    // Each brand gives four candidates, from the most specific to the least: language file,
    // language-free file, the brand's icon, then an image named after the brand. Two files outside
    // the brand folders close the chain, ten in all.
    EXPECT_EQ(brandAssetCandidates(kLogo, QStringLiteral("kestro"), QStringLiteral("en"),
                                   QStringLiteral("brix")),
              QStringList({
                  "assets/images/alias/kestro/logo_en.png",
                  "assets/images/alias/kestro/logo.png",
                  "assets/images/alias/kestro/icon.png",
                  "assets/images/alias/kestro.png",
                  // Only "brix" as an alternative: the source itself is left out.
                  "assets/images/alias/brix/logo_en.png",
                  "assets/images/alias/brix/logo.png",
                  "assets/images/alias/brix/icon.png",
                  "assets/images/alias/brix.png",
                  "assets/images/logo_en.png",
                  "assets/images/logo.png",
              }));
}

TEST_F(BrandAssets, JoinedSourceTriesItsPartsThenTheBuiltInBrands) {
    const QStringList candidates =
        brandAssetCandidates(QStringLiteral("assets/images/alias/{{source}}/flag.png"),
                             QStringLiteral("a|b"), QStringLiteral("en"), QStringLiteral("brix"));
    // Keeps only the candidates for the flag itself and reduces each to its brand folder: split at
    // the slashes, section 3 of assets/images/alias/a/flag.png is "a".
    QStringList flags;
    for (const QString& path : candidates) {
        if (path.startsWith(QStringLiteral("assets/images/alias/")) &&
            path.endsWith(QStringLiteral("/flag.png")))
            flags << path.section(QLatin1Char('/'), 3, 3);
    }
    // The joined name is tried as a folder of its own before its parts.
    EXPECT_EQ(flags, QStringList({"a|b", "a", "b", "kestro", "brix"}));
}

TEST_F(BrandAssets, SourcePartsThatAreNotPlainNamesNeverFormAPath) {
    const QStringList candidates = brandAssetCandidates(
        kLogo, QStringLiteral("../../etc|ok_1"), QStringLiteral("en"), QStringLiteral("brix"));
    for (const QString& path : candidates) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(path.contains(QStringLiteral("..")));
    }
    // Neither the joined name nor its first part yields a candidate, so the chain begins with the
    // one plain part.
    EXPECT_EQ(candidates.first(), QStringLiteral("assets/images/alias/ok_1/logo_en.png"));
    struct Case {
        const char* part;
        bool plain;
    };
    // Plain means ASCII letters, digits, hyphen and underscore, with at least one character; the
    // two checks after the loop set the upper limit at 64.
    const Case cases[] = {{"kestro", true}, {"a-b_9", true}, {"", false}, {"a/b", false},
                          {"..", false},    {"a b", false},  {"ü", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        EXPECT_EQ(isPlainSourcePart(QString::fromUtf8(c.part)), c.plain);
    }
    EXPECT_TRUE(isPlainSourcePart(QString(64, QLatin1Char('x'))));
    EXPECT_FALSE(isPlainSourcePart(QString(65, QLatin1Char('x'))));
}

TEST_F(BrandAssets, LanguageFreeFileOfTheSourceWins) {
    // The other brand has the exact language, but all files of the requested source come first in
    // the chain: its logo.png is second, the other brand's logo_zh_hans.png only fifth.
    useAssets({"assets/images/alias/kestro/logo.png", "assets/images/alias/brix/logo_zh_hans.png"});
    EXPECT_EQ(
        resolve(kLogo, {.source = QStringLiteral("kestro"), .language = QStringLiteral("zh_hans")}),
        QStringLiteral("assets/images/alias/kestro/logo.png"));
}

TEST_F(BrandAssets, TemplateWithoutPlaceholdersFallsBackToItsFileName) {
    useAssets({"assets/images/banner.png"});
    // With nothing to fill in, the fallback drops the folder: promo/banner.png is looked for as
    // banner.png directly under assets/images.
    EXPECT_EQ(resolve(QStringLiteral("assets/images/promo/banner.png")),
              QStringLiteral("assets/images/banner.png"));
    useAssets({});
    // A different file name from the one above, so the answer cached for the banner plays no part.
    EXPECT_EQ(resolve(QStringLiteral("assets/images/promo/missing.png")), std::nullopt);
    // The same miss, seen through the call that must always yield something to draw.
    EXPECT_EQ(runTask(brandAssetOrAppIcon(QStringLiteral("assets/images/promo/missing.png"))),
              kAppIconAsset);
}

TEST_F(BrandAssets, AMissIsCachedLikeAHit) {
    useAssets({});
    const QString templ = QStringLiteral("assets/images/themes/{{theme}}/vip_badge.png");
    EXPECT_EQ(resolve(templ), std::nullopt);
    const int loadsAfterFirst = loads_;
    // The file now exists, so a fresh lookup would find it. The unchanged answer and the unchanged
    // counter together show that the second call came from the cache.
    assets_.insert(QStringLiteral("assets/images/themes/brix/vip_badge.png"));
    EXPECT_EQ(resolve(templ), std::nullopt);
    EXPECT_EQ(loads_, loadsAfterFirst);
}

TEST_F(BrandAssets, CachedBrandAssetAnswersAtOnceAndFillsInLater) {
    useAssets({"assets/images/alias/kestro/icon.png"});
    const QString templ = QStringLiteral("assets/images/alias/{{source}}/icon.png");
    // Returns at once with the app icon and leaves a lookup running; the wait below gives it the
    // event loop until the cache holds an entry.
    EXPECT_EQ(cachedBrandAsset(templ), kAppIconAsset);
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return !brandAssetCache().isEmpty(); }));
    EXPECT_EQ(cachedBrandAsset(templ), QStringLiteral("assets/images/alias/kestro/icon.png"));
}

TEST_F(BrandAssets, TheRealBundleHoldsTheAppIcon) {
    EXPECT_TRUE(brandAssetExists(kAppIconAsset));
    EXPECT_FALSE(brandAssetExists(QStringLiteral("assets/images/none.png")));
}

TEST_F(BrandAssets, FlagOfARegion) {
    useAssets({"assets/images/alias/kestro/flag.png"});
    // Prime the brand flag so that the cached answer is the real one.
    runTask(brandAssetOrAppIcon(QStringLiteral("assets/images/alias/{{source}}/flag.png")));
    QStringList failed = {QStringLiteral("de")};
    bool masking = false;
    // The hooks read the local variables by reference, so each row can switch masking without
    // installing them again.
    kitEnvironment().failedFlagCodes = [&] { return failed; };
    kitEnvironment().regionMasking = [&] { return masking; };
    struct Case {
        const char* region;
        bool masked;
        const char* want;
    };
    // The region is cut at the underscore and lowercased, so "US_west" becomes us. "tw" maps to
    // the cn flag. "de_1" becomes de, which is on the failed list and gets the brand's flag, as
    // does any region under masking. The country flags are not in the fake bundle, so their paths
    // are returned without an existence test.
    const Case cases[] = {
        {"US_west", false, "assets/images/flag/us.png"},
        {"tw", false, "assets/images/flag/cn.png"},
        {"", false, "assets/images/flag/.png"},
        {"de_1", false, "assets/images/alias/kestro/flag.png"},
        {"us", true, "assets/images/alias/kestro/flag.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.region);
        masking = c.masked;
        EXPECT_EQ(flagAsset(QLatin1String(c.region)), QLatin1String(c.want));
    }
}

TEST_F(BrandAssets, ApplyChannelAndSource) {
    useAssets({"assets/images/alias/neo/icon.png"});
    QStringList calls;
    kitEnvironment().setDistributionChannel = [&](const QString& v) { calls << "channel:" + v; };
    kitEnvironment().setDistributionSource = [&](const QString& v) {
        // The new brand's images are looked up before the source changes.
        EXPECT_EQ(brandAssetCache().value(QStringLiteral("assets/images/alias/neo/icon.png")),
                  QStringLiteral("assets/images/alias/neo/icon.png"));
        calls << "source:" + v;
    };
    kitEnvironment().refreshTrayMenu = [&] { calls << "tray"; };

    ASSERT_TRUE(runTask(applyChannelAndSource(QStringLiteral("web"), QString())));
    // A null source leaves the brand alone, so neither the source hook nor the tray refresh runs.
    EXPECT_EQ(calls, QStringList({"channel:web"}));
    calls.clear();
    ASSERT_TRUE(runTask(applyChannelAndSource(QString(), QStringLiteral("neo"))));
    // The tray menu is refreshed after the source is set, and the null channel is not passed on.
    EXPECT_EQ(calls, QStringList({"source:neo", "tray"}));
}

}  // namespace
}  // namespace kestro::ui_kit
