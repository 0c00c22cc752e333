#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace kestro::support_chat {

// A colour and its shades, like the red-accent swatch.
struct ChatSwatch {
    QColor main;
    QColor shade100;
    QColor shade200;
    QColor shade400;
    QColor shade700;

    friend bool operator==(const ChatSwatch&, const ChatSwatch&) = default;
};

// The colour set of every element of the chat screen, from the app's brand look.
struct ChatTheme {
    QColor background;
    QColor text;
    QColor black;
    QColor progress;
    QColor accent;
    QColor softSurface;
    QColor white;
    QColor mediaBackdrop;
    QColor placeholder;
    QColor faint;
    ChatSwatch danger;
    QColor whiteVeil;
    std::optional<QColor> highlight;  // a theme made elsewhere may have none: `accent` then
    QColor blackVeil;
    std::optional<QColor> whiteStrong;  // none: `text`
    QString avatar;                     // the brand icon's resource path

    [[nodiscard]] QColor highlightOrAccent() const { return highlight.value_or(accent); }
    [[nodiscard]] QColor whiteStrongOrText() const { return whiteStrong.value_or(text); }
};

// `wanted` where it reads on `ground` at `ratio`; otherwise the least mix of it toward
// `readable` (a colour that reads there) that does.
[[nodiscard]] QColor chatReadableOn(const QColor& wanted, const QColor& readable,
                                    const QColor& ground, double ratio);

// 255 times the opacity, rounded half away from zero.
[[nodiscard]] int alphaForOpacity(double opacity);

// For the look in use: light or dark, its accent colour and the brand's icon.
[[nodiscard]] ChatTheme buildChatTheme();

}  // namespace kestro::support_chat
