#include "app/core/base/app_identity.h"
#include "app/core/routing/app_router.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "tests/e2e/host_app_fixture.h"

#include <QApplication>
#include <QFontInfo>

namespace kestro {
namespace {

using namespace std::chrono_literals;

// The look the host program's application carries: the theme's style sheet, palette and the
// bundled font, from before the first screen and after every brand change.
class AppLookEndToEnd : public testing::PacketTunnelHostApp {
protected:
    void TearDown() override {
        // The next test starts from the light brand, whatever this one left.
        core::setBrandKey(core::kDefaultBrandKey);
        PacketTunnelHostApp::TearDown();
    }

    static QApplication& application() {
        return *qobject_cast<QApplication*>(QCoreApplication::instance());
    }

    // Whether the application carries the look of `kind` as the theme builds it.
    static void expectLook(ui_kit::ThemeKind kind) {
        const auto theme = ui_kit::selectTheme(
            kind == ui_kit::ThemeKind::Dark ? std::optional<QString>(QStringLiteral("quorvane"))
                                            : std::nullopt);
        const ui_kit::AppStyle style = ui_kit::buildAppTheme(*theme);
        EXPECT_EQ(ui_kit::currentTheme().kind(), kind);
        EXPECT_FALSE(application().styleSheet().isEmpty());
        EXPECT_EQ(application().styleSheet(), style.styleSheet);
        for (const auto role : {QPalette::Window, QPalette::WindowText, QPalette::Button,
                                QPalette::Highlight, QPalette::Link}) {
            EXPECT_EQ(QApplication::palette().color(role), style.palette.color(role)) << role;
        }
        const QFont font = QApplication::font();
        EXPECT_EQ(font.family(), style.font.family());
        EXPECT_EQ(font.pixelSize(), style.font.pixelSize());
        // The family is the bundled one standing in, not the toolkit's fallback.
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("TeX Gyre Adventor"));
    }
};

TEST_F(AppLookEndToEnd, TheThemeIsOnTheApplicationFromTheFirstScreenAndFollowsTheBrand) {
    // A look left over from an earlier start in this process must not pass for this one's.
    application().setStyleSheet({});
    application().setPalette(QPalette());
    application().setFont(QFont(QStringLiteral("Sans Serif")));
    startHost();
    // The root screen comes up with the look already on.
    ASSERT_TRUE(testing::spinUntil([] { return core::AppRouter::current() != nullptr; }, 30s))
        << logMessages().join('\n').toStdString();
    expectLook(ui_kit::ThemeKind::Light);
    ASSERT_NO_FATAL_FAILURE(agreeToConsent());
    ASSERT_TRUE(reachedFirstScreen()) << logMessages().join('\n').toStdString();

    core::setBrandKey(QStringLiteral("quorvane"));
    expectLook(ui_kit::ThemeKind::Dark);
    // The screen that stands takes it too: its widgets draw with the new palette.
    QWidget* context = core::AppRouter::current()->contextWidget();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->palette().color(QPalette::Window),
              ui_kit::buildAppTheme(ui_kit::currentTheme()).palette.color(QPalette::Window));

    core::setBrandKey(core::kDefaultBrandKey);
    expectLook(ui_kit::ThemeKind::Light);
}

}  // namespace
}  // namespace kestro
