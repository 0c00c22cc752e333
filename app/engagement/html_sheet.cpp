/*
 * Builds the styles that HTML text is rendered with and writes them out as CSS. Theme colours pass
 * through appHtmlBodyStyle and appHtmlSheet into buildHtmlStyles, which lays a caller's overrides
 * over them; htmlStyleSheetText then turns the resulting map into rules. Hiding and inline-start
 * padding do not reach that text; listIndent hands out the list padding separately. Nothing here
 * changes shared state, so the calls depend only on the maps and colours passed along.
 */
#include "app/engagement/html_sheet.h"

#include <QStringList>

#include <cmath>

namespace kestro::engagement {

using ui_kit::HtmlBorder;
using ui_kit::HtmlFontSize;
using ui_kit::HtmlSides;
using ui_kit::HtmlStyle;
using ui_kit::HtmlStyleMap;
using ui_kit::HtmlTextAlign;

namespace {

constexpr double kHtmlBodyLineHeight = 1.38;
constexpr int kHtmlDarkFactor = 160;     // QColor::darker
constexpr double kHtmlLightShare = 0.2;  // primary in the light variant, the rest white
const QString kHtmlBodySelector = QStringLiteral("body");

// fromRgba reads the top byte as alpha, so a literal needs its leading FF; without it the text
// would be fully transparent.
HtmlStyle colored(QRgb text) {
    HtmlStyle style;
    style.color = QColor::fromRgba(text);
    return style;
}

HtmlStyle fontSized(double em) {
    HtmlStyle style;
    style.fontSize = HtmlFontSize{em, true};
    return style;
}

HtmlStyle alertOf(QRgb text, QRgb background, QRgb border) {
    HtmlStyle style;
    style.color = QColor::fromRgba(text);
    style.background = QColor::fromRgba(background);
    style.border = HtmlBorder{1, QColor::fromRgba(border)};
    return style;
}

HtmlStyle aligned(HtmlTextAlign align) {
    HtmlStyle style;
    style.textAlign = align;
    return style;
}

// Alpha is written on QColor's 0 to 255 scale, not as a fraction: half transparent black becomes
// rgba(0, 0, 0, 128).
QString cssColor(const QColor& color) {
    if (color.alpha() == 255) return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// An unset side is left out, which differs from a side of 0: that one is written as 0px and so
// takes effect.
void appendSides(QStringList& out, const char* property, const HtmlSides& sides) {
    const auto side = [&](const char* name, const std::optional<int>& value) {
        if (value)
            out << QStringLiteral("%1-%2: %3px")
                       .arg(QLatin1String(property), QLatin1String(name))
                       .arg(*value);
    };
    side("top", sides.top);
    side("right", sides.right);
    side("bottom", sides.bottom);
    side("left", sides.left);
}

QString alignName(HtmlTextAlign align) {
    switch (align) {
        case HtmlTextAlign::Center:
            return QStringLiteral("center");
        case HtmlTextAlign::Right:
            return QStringLiteral("right");
        case HtmlTextAlign::Left:
            break;
    }
    return QStringLiteral("left");
}

// Lists the set properties in a fixed order. A style that sets only displayNone or
// paddingInlineStart gives an empty string, which htmlStyleSheetText relies on to skip the rule.
QString declarations(const HtmlStyle& style, double basePixels) {
    QStringList out;
    if (style.lineHeight) {
        out << QStringLiteral("line-height: %1%").arg(qRound(*style.lineHeight * 100));
    }
    if (style.color) out << QStringLiteral("color: ") + cssColor(*style.color);
    if (style.background) out << QStringLiteral("background-color: ") + cssColor(*style.background);
    if (style.fontSize) {
        // A relative size is a factor of basePixels: 1.4 on a base of 14 gives 19.6, which is
        // rounded to 20px below. An absolute size is already in pixels.
        const double pixels =
            style.fontSize->relative ? style.fontSize->value * basePixels : style.fontSize->value;
        // A tiny size could round to 0, so 1px is the floor. The 1L matches the long that
        // std::lround returns.
        out << QStringLiteral("font-size: %1px").arg(std::max(1L, std::lround(pixels)));
    }
    if (style.margin) appendSides(out, "margin", *style.margin);
    if (style.padding) appendSides(out, "padding", *style.padding);
    if (style.border) {
        out << QStringLiteral("border-width: %1px").arg(style.border->width)
            << QStringLiteral("border-style: solid")
            << QStringLiteral("border-color: ") + cssColor(style.border->color);
    }
    if (style.textAlign) out << QStringLiteral("text-align: ") + alignName(*style.textAlign);
    return out.join(QStringLiteral("; "));
}

}  // namespace

HtmlThemeColors HtmlThemeColors::from(const QColor& bodyText, const QColor& primary) {
    HtmlThemeColors colors;
    colors.bodyText = bodyText;
    colors.primary = primary;
    colors.primaryDark = primary.darker(kHtmlDarkFactor);
    // Blends a channel with 80% white: 0 becomes 204, 100 becomes 224 and 255 stays 255. Only
    // three channels are passed on, so a transparent primary still gives an opaque light colour.
    const auto mix = [](int part) {
        return int(std::lround(part * kHtmlLightShare + 255 * (1 - kHtmlLightShare)));
    };
    colors.primaryLight = QColor(mix(primary.red()), mix(primary.green()), mix(primary.blue()));
    return colors;
}

HtmlStyle appHtmlBodyStyle(const HtmlThemeColors& colors) {
    HtmlStyle body;
    body.lineHeight = kHtmlBodyLineHeight;
    body.color = colors.bodyText;
    body.margin = HtmlSides::all(0);
    return body;
}

// Entries are written as CSS in this order, and of two rules with equal weight the later one wins.
// The alert variants therefore have to follow .alert, whose padding and margin they keep while
// replacing its colours.
HtmlStyleMap appHtmlSheet(const HtmlThemeColors& colors) {
    HtmlStyleMap sheet;
    HtmlStyle link;
    link.color = colors.primary;
    sheet.emplace_back(QStringLiteral("a"), link);
    HtmlStyle lists;
    lists.margin = HtmlSides::all(0);
    lists.paddingInlineStart = 15;
    sheet.emplace_back(QStringLiteral("ul, ol"), lists);
    HtmlStyle item;
    item.margin = HtmlSides{0, 0, 0, 5};
    sheet.emplace_back(QStringLiteral("li"), item);
    HtmlStyle hidden;
    hidden.displayNone = true;
    sheet.emplace_back(QStringLiteral(".d-none"), hidden);
    HtmlStyle rowChild;
    rowChild.padding = HtmlSides{std::nullopt, std::nullopt, std::nullopt, 30};
    sheet.emplace_back(QStringLiteral(".row>*"), rowChild);
    const double headingSizes[] = {1.6, 1.4, 1.3, 1.2, 1.1, 1.0};
    for (int level = 1; level <= 6; ++level) {
        // One arg call fills both %1, so level 1 gives ".h1, h1" with headingSizes[0], 1.6 em.
        sheet.emplace_back(QStringLiteral(".h%1, h%1").arg(level),
                           fontSized(headingSizes[level - 1]));
    }
    HtmlStyle headings;
    headings.margin = HtmlSides{0, 0, 16, 8};
    sheet.emplace_back(QStringLiteral("h1, h2, h3, h4, h5, h6, .h1, .h2, .h3, .h4, .h5, .h6"),
                       headings);
    HtmlStyle paragraph;
    paragraph.margin = HtmlSides{0, 0, 0, 8};
    sheet.emplace_back(QStringLiteral("p"), paragraph);
    sheet.emplace_back(QStringLiteral(".text-align-center"), aligned(HtmlTextAlign::Center));
    sheet.emplace_back(QStringLiteral(".text-align-right"), aligned(HtmlTextAlign::Right));
    sheet.emplace_back(QStringLiteral(".text-align-left"), aligned(HtmlTextAlign::Left));
    HtmlStyle alert;
    alert.padding = HtmlSides::all(16);
    alert.margin = HtmlSides{0, 0, 0, 16};
    alert.color = colors.primaryDark;
    alert.background = colors.primaryLight;
    alert.border = HtmlBorder{1, colors.primary};
    sheet.emplace_back(QStringLiteral(".alert"), alert);
    sheet.emplace_back(QStringLiteral(".alert-success"),
                       alertOf(0xFF005300, 0xFFCCE8CC, 0xFFB3DCB3));
    sheet.emplace_back(QStringLiteral(".alert-info"), alertOf(0xFF055160, 0xFFCFF4FC, 0xFFB6EFFB));
    sheet.emplace_back(QStringLiteral(".alert-warning"),
                       alertOf(0xFF664D03, 0xFFFFF3CD, 0xFFFFECB5));
    sheet.emplace_back(QStringLiteral(".alert-danger"),
                       alertOf(0xFF842029, 0xFFF8D7DA, 0xFFF5C2C7));
    HtmlStyle primaryText;
    primaryText.color = colors.primary;
    sheet.emplace_back(QStringLiteral(".text-primary"), primaryText);
    sheet.emplace_back(QStringLiteral(".text-success"), colored(0xFF198754));
    sheet.emplace_back(QStringLiteral(".text-info"), colored(0xFF0DCAF0));
    sheet.emplace_back(QStringLiteral(".text-warning"), colored(0xFFFFC107));
    sheet.emplace_back(QStringLiteral(".text-danger"), colored(0xFFDC3545));
    return sheet;
}

HtmlStyleMap buildHtmlStyles(const HtmlThemeColors& colors,
                             const std::optional<HtmlStyleMap>& overrides) {
    HtmlStyle body = appHtmlBodyStyle(colors);
    if (overrides) {
        if (const HtmlStyle* over = ui_kit::findHtmlStyle(*overrides, kHtmlBodySelector)) {
            body.mergeFrom(*over);
        }
    }
    HtmlStyleMap styles = appHtmlSheet(colors);
    if (overrides) {
        for (const auto& [selector, style] : *overrides)
            ui_kit::setHtmlStyle(styles, selector, style);
    }
    // Has to come last: the loop above also copies a "body" override as it stands, and this puts
    // the merged style back over it. An override that sets only a colour thus keeps the line
    // height of 1.38 and the margin of 0.
    ui_kit::setHtmlStyle(styles, kHtmlBodySelector, body);
    return styles;
}

QString htmlStyleSheetText(const HtmlStyleMap& styles, double basePixels) {
    double base = basePixels;
    if (const HtmlStyle* body = ui_kit::findHtmlStyle(styles, kHtmlBodySelector)) {
        // An absolute body size becomes the base for em sizes: with a body of 20 px, a heading of
        // 1.4 em comes out at 28px whatever basePixels is. A relative body size leaves the base as
        // it was.
        if (body->fontSize && !body->fontSize->relative) base = body->fontSize->value;
    }
    QString sheet;
    for (const auto& [selector, style] : styles) {
        const QString body = declarations(style, base);
        if (body.isEmpty()) continue;
        sheet += selector + QStringLiteral(" { ") + body + QStringLiteral(" }\n");
    }
    return sheet;
}

std::optional<int> listIndent(const HtmlStyleMap& styles) {
    const HtmlStyle* lists = ui_kit::findHtmlStyle(styles, QStringLiteral("ul, ol"));
    if (!lists) return std::nullopt;
    // An override replaces the whole "ul, ol" style, so one that sets no inline-start padding
    // gives none here, not the app's 15.
    return lists->paddingInlineStart;
}

}  // namespace kestro::engagement
