/*
 * Works out the chat screen's colours from the app's current theme, and mixes a colour toward a
 * readable one where contrast is too low. A few colours differ between light and dark, the rest
 * are fixed or come from the UI kit. The built theme is a plain copy, so a later change of look
 * needs a new build.
 */
#include "app/support_chat/chat_theme.h"

#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/colour_contrast.h"

#include <cmath>

namespace kestro::support_chat {

namespace {

// An alpha of 0 to 255, about 70%; the opacities below run from 0 to 1 and pass through
// alphaForOpacity.
constexpr int kChatProgressAlpha = 179;
constexpr double kChatWhiteVeilOpacity = 0.12;
constexpr double kChatBlackVeilOpacity = 0.2;
constexpr double kChatWhiteStrongOpacity = 0.9;
const QString kChatAvatarAsset = QStringLiteral("assets/images/alias/{{source}}/icon.png");

// fromRgba keeps the top byte as alpha; QColor's own QRgb constructor would ignore it and make
// 0x61000000 opaque.
QColor chatArgb(QRgb value) { return QColor::fromRgba(value); }

QColor chatWithAlpha(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}

}  // namespace

QColor chatReadableOn(const QColor& wanted, const QColor& readable, const QColor& ground,
                      double ratio) {
    // Moves in steps of 5%: step 0 tries `wanted` itself, step 3 mixes 85% of it with 15% of
    // `readable`. After 95% fails, `readable` is returned unmeasured. Mixes are opaque, whatever
    // alpha the inputs had.
    constexpr int kSteps = 20;
    for (int step = 0; step < kSteps; ++step) {
        const double t = double(step) / kSteps;
        const QColor mixed =
            QColor::fromRgbF(float(wanted.redF() * (1 - t) + readable.redF() * t),
                             float(wanted.greenF() * (1 - t) + readable.greenF() * t),
                             float(wanted.blueF() * (1 - t) + readable.blueF() * t));
        if (ui_kit::contrastRatio(mixed, ground) >= ratio) return mixed;
    }
    return readable;
}

// 0.12 gives 30.6 and so 31, and 0.9 gives 229.5 and so 230; a bare cast would cut these to 30 and
// 229.
int alphaForOpacity(double opacity) { return static_cast<int>(std::round(255.0 * opacity)); }

ChatTheme buildChatTheme() {
    const auto& appTheme = ui_kit::currentTheme();
    const bool light = appTheme.kind() == ui_kit::ThemeKind::Light;
    const QColor white = chatArgb(0xFFFFFFFF);
    const QColor black = chatArgb(0xFF000000);
    ChatTheme theme;
    theme.background = light ? white : chatArgb(0xFF313F53);
    theme.text = light ? black : white;
    theme.black = black;
    // Derived from the text colour, so it must follow that assignment.
    theme.progress = chatWithAlpha(theme.text, kChatProgressAlpha);
    theme.accent = light ? chatArgb(0xFFF8B500) : chatArgb(0xFF0EBA6C);
    theme.softSurface = light ? chatArgb(0xFFF2F2F7) : chatArgb(0xFF122439);
    theme.white = white;
    theme.mediaBackdrop = chatArgb(0xDD000000);
    theme.placeholder = chatArgb(0xFF424242);
    theme.faint = chatArgb(0x61000000);
    theme.danger = {chatArgb(0xFFFF5252), chatArgb(0xFFFF8A80), chatArgb(0xFFFF5252),
                    chatArgb(0xFFFF1744), chatArgb(0xFFD50000)};
    theme.whiteVeil = chatWithAlpha(white, alphaForOpacity(kChatWhiteVeilOpacity));
    theme.highlight = ui_kit::themeAccentColor(appTheme);
    theme.blackVeil = chatWithAlpha(black, alphaForOpacity(kChatBlackVeilOpacity));
    theme.whiteStrong = chatWithAlpha(white, alphaForOpacity(kChatWhiteStrongOpacity));
    theme.avatar = ui_kit::assetResourcePath(ui_kit::cachedBrandAsset(kChatAvatarAsset));
    return theme;
}

}  // namespace kestro::support_chat
