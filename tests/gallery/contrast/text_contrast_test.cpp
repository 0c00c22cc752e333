#include "app/ui_kit/app_theme.h"
#include "gallery/gallery_run.h"
#include "gallery/text_contrast.h"

#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace kestro::gallery {
namespace {

using namespace std::chrono_literals;

// Every registered screen in every state and every sample dialog, in the light and the dark
// look, in English, against the test service's world: each text a person reads on them is
// measured against what is painted behind it.
class ScreenContrast : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        out_ = new QTemporaryDir;
        GalleryOptions options;
        options.outputDirectory = out_->path();
        options.variants = {{ui_kit::ThemeKind::Light, QStringLiteral("en")},
                            {ui_kit::ThemeKind::Dark, QStringLiteral("en")}};
        options.limits.settle = 50ms;
        options.limits.quiet = 2s;
        report_ = new GalleryReport(runGallery(options));
    }
    static void TearDownTestSuite() {
        delete report_;
        report_ = nullptr;
        delete out_;
        out_ = nullptr;
    }

    // Every text under its ratio in `variantKey`, outside the pairs the design keeps, and a
    // summary of what was measured.
    static QStringList lowContrastIn(const QString& variantKey) {
        QStringList failures;
        int measured = 0;
        int kept = 0;
        int pictures = 0;
        for (const GalleryShot& shot : report_->shots) {
            if (shot.variantKey != variantKey) continue;
            ++pictures;
            measured += shot.textsMeasured;
            kept += int(shot.keptContrast.size());
            for (const TextContrast& text : shot.lowContrast) {
                failures << QStringLiteral("%1: %2").arg(shot.row, text.describe());
            }
            for (const TextContrast& text : shot.keptContrast) {
                std::cout << "kept as designed: " << shot.row.toStdString() << ": "
                          << text.describe().toStdString() << std::endl;
            }
        }
        std::cout << variantKey.toStdString() << ": " << pictures << " pictures, " << measured
                  << " texts measured, " << failures.size() << " under their ratio, " << kept
                  << " kept as designed" << std::endl;
        return failures;
    }

    static QTemporaryDir* out_;
    static GalleryReport* report_;
};

QTemporaryDir* ScreenContrast::out_ = nullptr;
GalleryReport* ScreenContrast::report_ = nullptr;

TEST_F(ScreenContrast, EveryTextReadsInTheLightLook) {
    ASSERT_TRUE(report_->rendered) << report_->error.toStdString();
    const QStringList failures = lowContrastIn(QStringLiteral("light-en"));
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
}

TEST_F(ScreenContrast, EveryTextReadsInTheDarkLook) {
    ASSERT_TRUE(report_->rendered) << report_->error.toStdString();
    const QStringList failures = lowContrastIn(QStringLiteral("dark-en"));
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
}

}  // namespace
}  // namespace kestro::gallery
