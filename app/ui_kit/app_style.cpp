#include "app/ui_kit/app_style.h"

#include "app/core/base/app_log.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/bundled_font.h"
#include "app/ui_kit/plain_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kestro::ui_kit {

namespace {

const core::Logger appStyleLog("AppStyle");
const QString kFamily = QStringLiteral("Century Gothic");
const QString kFallbackFamily = QStringLiteral("TeX Gyre Adventor");
constexpr double kFocusedOutline = 1.7;
constexpr QRgb kFocusedBackground = 0xFFFFFFFF;
constexpr QRgb kFocusedForeground = 0xFF000000;
constexpr QRgb kDisabledOutline = 0xFF9E9E9E;
constexpr QRgb kDarkBorder = 0xFF0EBA6C;
constexpr int kWideHeight = 50;
constexpr int kCompactHeight = 42;

// Half the height makes the ends of a stadium full half circles: 25 for a height of 50, 21 for 42.
// Other shapes ignore the height.
int radiusFor(const ButtonStyle& style, int height) {
    return style.shape == ButtonShape::Stadium ? height / 2 : style.cornerRadius;
}

QString buttonRule(const QString& selector, const ButtonColors& colors, int radius,
                   const QMargins& padding) {
    // Each arg call fills the lowest placeholders still open, so the calls must keep the order of
    // the numbers. Padding is written top, right, bottom, left, while QMargins takes left, top,
    // right, bottom: QMargins(10, 5, 10, 5) becomes "5px 10px 5px 10px".
    return QStringLiteral(
               "%1 { background-color: %2; color: %3; border: %4px solid %5; border-radius: %6px;"
               " padding: %7px %8px %9px %10px; }\n")
        .arg(selector, cssColor(colors.background), cssColor(colors.foreground))
        .arg(QString::number(colors.outlineWidth, 'f', 1), cssColor(colors.outline))
        .arg(radius)
        .arg(padding.top())
        .arg(padding.right())
        .arg(padding.bottom())
        .arg(padding.left());
}

}  // namespace

// Opaque 0xFF0EBA6C becomes "rgba(14,186,108,1.000)". QString::number writes a decimal point
// whatever the locale, as a style sheet needs.
QString cssColor(const QColor& color) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

void loadAppFonts() {
    // The static's initialiser runs on the first call only, so appFont can call this each time at
    // little cost. A font file that fails is logged and does not stop the rest.
    static const bool loaded = [] {
        const QStringList missing = provideFontFamily(
            kFallbackFamily, {QStringLiteral("Regular"), QStringLiteral("Bold")},
            {QStringLiteral(":/assets/fonts/texgyreadventor-regular.otf"),
             QStringLiteral(":/assets/fonts/texgyreadventor-bold.otf")});
        for (const QString& file : missing) {
            appStyleLog.warning(QStringLiteral("font not loaded: %1").arg(file));
        }
        QFont::insertSubstitution(kFamily, kFallbackFamily);
        return true;
    }();
    (void)loaded;
}

// The size is in pixels, not points, so it does not follow the screen's logical DPI.
QFont appFont(int pixelSize, int weight) {
    loadAppFonts();
    QFont font(kFamily);
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

ButtonColors resolveButtonColors(const ButtonStyle& style, ButtonStates states) {
    ButtonColors colors;
    // Focus wins over every other state: keyboard users must see where they are.
    if (states.focused) {
        colors.background = QColor::fromRgba(kFocusedBackground);
        colors.foreground = QColor::fromRgba(kFocusedForeground);
        colors.outline = style.accentColor;
        colors.outlineWidth = kFocusedOutline;
        return colors;
    }
    colors.background = style.buttonColor;
    colors.foreground = style.textColor;
    // Disabling changes neither fill nor text colour, only the outline, and not even that when
    // plainOutline is set. The width stays at the default 1.0 in each state but focus.
    if (style.plainOutline) {
        colors.outline = *style.plainOutline;
    } else if (states.disabled) {
        colors.outline = QColor::fromRgba(kDisabledOutline);
    } else {
        colors.outline = style.idleOutline;
    }
    return colors;
}

ButtonShape defaultButtonShape(const AppTheme& theme) {
    return theme.usesStadiumButtons() ? ButtonShape::Stadium : ButtonShape::RoundedRectangle;
}

ButtonStyle themedButtonStyle(const AppTheme& theme, int minimumWidth, int minimumHeight,
                              ButtonShape shape, std::optional<QColor> buttonColor,
                              QMargins padding) {
    ButtonStyle style;
    style.minimumWidth = minimumWidth;
    style.minimumHeight = minimumHeight;
    style.shape = shape;
    style.buttonColor = buttonColor.value_or(theme.accentColor());
    style.textColor = theme.textColor();
    // Kept apart from buttonColor because the focus outline uses it: a button with a fill of its
    // own still gets the accent outline when focused.
    style.accentColor = theme.accentColor();
    style.idleOutline = theme.idleOutlineColor();
    style.padding = padding;
    return style;
}

ButtonStyle fullWidthButtonStyle(const AppTheme& theme) {
    return themedButtonStyle(theme, ButtonStyle::kFullWidth, kWideHeight,
                             defaultButtonShape(theme));
}

ButtonStyle warningButtonStyle(const AppTheme& theme) {
    ButtonStyle style = themedButtonStyle(theme, ButtonStyle::kFullWidth, kWideHeight,
                                          defaultButtonShape(theme), theme.warningColor());
    // A fully transparent outline hides the border in the idle and disabled states. The focus
    // outline still appears, since resolveButtonColors settles focus before it looks at
    // plainOutline.
    style.plainOutline = QColor::fromRgba(0x00000000);
    return style;
}

ButtonStyle panelButtonStyle(const AppTheme& theme) {
    ButtonStyle style =
        themedButtonStyle(theme, 0, kWideHeight, defaultButtonShape(theme), theme.panelColor());
    // Overwrites the outline that themedButtonStyle took from the theme, so it has to come after
    // that call. Disabled buttons still get the grey one.
    if (theme.isDark()) style.idleOutline = QColor::fromRgba(kDarkBorder);
    return style;
}

ButtonStyle compactButtonStyle(const AppTheme& theme) {
    const QMargins padding = theme.isDark() ? QMargins(10, 5, 10, 5) : QMargins(5, 5, 5, 5);
    ButtonStyle style = themedButtonStyle(theme, 0, kCompactHeight, defaultButtonShape(theme),
                                          theme.panelColor(), padding);
    if (theme.isDark()) style.idleOutline = QColor::fromRgba(kDarkBorder);
    return style;
}

// The height only determines the corner radius; it sets no size. It should be the height the
// button is really shown at, or a stadium's ends are not half circles.
QString buttonStyleSheet(const ButtonStyle& style, int height) {
    const int radius = radiusFor(style, height);
    QString sheet = buttonRule(QStringLiteral("QAbstractButton"), resolveButtonColors(style, {}),
                               radius, style.padding);
    sheet += buttonRule(QStringLiteral("QAbstractButton:disabled"),
                        resolveButtonColors(style, {.disabled = true}), radius, style.padding);
    // After the disabled rule, so that it wins where both apply.
    sheet += buttonRule(QStringLiteral("QAbstractButton:focus"),
                        resolveButtonColors(style, {.focused = true}), radius, style.padding);
    return sheet;
}

void applyButtonStyle(QAbstractButton* button, const ButtonStyle& style) {
    button->setMinimumHeight(style.minimumHeight);
    // kFullWidth is -1, a marker and not a width, so it must not reach setMinimumWidth.
    if (style.minimumWidth == ButtonStyle::kFullWidth) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        button->setMinimumWidth(style.minimumWidth);
    }
    // Focus by click as well as by Tab; without a focus policy the focus rule in the sheet would
    // never apply.
    button->setFocusPolicy(Qt::StrongFocus);
    // One sheet covers all states: Qt picks the matching rule as the button is focused or
    // disabled, so nothing is set again on a change.
    button->setStyleSheet(buttonStyleSheet(style, style.minimumHeight));
}

// Replaces any style sheet the label had. The transparent background lets whatever lies behind the
// text show.
void TextStyle::applyTo(QLabel* label) const {
    label->setFont(appFont(pixelSize, weight));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
}

TextStyle headingTextStyle(const AppTheme& theme) {
    return TextStyle{18, QFont::Bold, theme.accentColor()};
}

TextStyle secondaryTextStyle(const AppTheme& theme) {
    constexpr double kSecondaryOpacity = 0.7;
    QColor color = theme.textColor();
    // Sets the alpha outright: a text colour that was already translucent also ends at 0.7, not at
    // a product of the two.
    color.setAlphaF(kSecondaryOpacity);
    return TextStyle{12, QFont::Normal, color};
}

InputDecoration themedInputDecoration(const AppTheme& theme, const QString& hint,
                                      std::optional<QString> errorText, bool readOnly) {
    InputDecoration decoration;
    decoration.hint = hint;
    decoration.errorText = std::move(errorText);
    decoration.readOnly = readOnly;
    // Fill and border are the same in both looks. Only the error colour follows the look, because
    // decoratedField puts the error text below the box, outside its fill.
    decoration.fill = QColor::fromRgba(readOnly ? 0xFFE0E0E0 : 0xFFFFFFFF);
    decoration.border = QColor::fromRgba(0xFF000000);
    decoration.errorColor = QColor::fromRgba(theme.isDark() ? 0xFFEF9A9A : 0xFFC62828);
    return decoration;
}

QWidget* decoratedField(QLineEdit* edit, const InputDecoration& decoration, QWidget* suffix,
                        QWidget* prefix) {
    // The parent is read before the edit moves into the box below. The new field becomes a child
    // of that parent in the edit's stead, so callers lay out the returned widget, not the edit.
    auto* field = new QWidget(edit->parentWidget());
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* box = new QWidget(field);
    box->setObjectName(QStringLiteral("fieldBox"));
    // The id selector keeps border and fill on the box; a bare declaration would also pass to the
    // edit, prefix and suffix inside it.
    box->setStyleSheet(QStringLiteral("#fieldBox { background: %1; border: 1px solid %2;"
                                      " border-radius: %3px; }")
                           .arg(cssColor(decoration.fill), cssColor(decoration.border))
                           .arg(decoration.radius));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 4, 8, 4);
    if (prefix) row->addWidget(prefix);
    edit->setParent(box);
    edit->setPlaceholderText(decoration.hint);
    edit->setReadOnly(decoration.readOnly);
    edit->setFont(appFont(16));
    edit->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none;"
                       " color: #000000; }"));
    row->addWidget(edit, 1);
    if (suffix) row->addWidget(suffix);
    column->addWidget(box);

    // Empty error text counts as none, so no blank line is left under the box.
    if (decoration.errorText && !decoration.errorText->isEmpty()) {
        auto* error = ui_kit::plainLabel(*decoration.errorText, field);
        error->setObjectName(QStringLiteral("fieldErrorLabel"));
        error->setWordWrap(true);
        TextStyle{12, QFont::Normal, decoration.errorColor}.applyTo(error);
        column->addWidget(error);
    }
    return field;
}

AppStyle buildAppTheme(const AppTheme& theme) {
    loadAppFonts();
    AppStyle style;
    style.font = appFont(14);

    const QColor accent = theme.accentColor();
    const QColor text = theme.textColor();
    // One palette for both platform appearances: the look never follows the desktop's.
    QPalette& palette = style.palette;
    // setColor without a colour group sets active, inactive and disabled alike, so the palette
    // itself does not grey out disabled widgets.
    palette.setColor(QPalette::Window, theme.surfaceColor());
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Button, accent);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, text);
    palette.setColor(QPalette::Base, QColor::fromRgba(0xFFFFFFFF));
    palette.setColor(QPalette::Link, accent);

    const QColor tileText = theme.listTileTextColor();
    // In the dark look an open expansion is green and a closed one white; in the light look both
    // keep the tile colour.
    const QColor expansionOpen = theme.isDark() ? QColor::fromRgba(0xFF0EBA6C) : tileText;
    const QColor expansionClosed = theme.isDark() ? QColor::fromRgba(0xFFFFFFFF) : tileText;
    ButtonStyle primary = fullWidthButtonStyle(theme);

    QString sheet;
    // This rule matches all widgets and is the fallback. It stays first because, of equally
    // specific rules, the later one wins.
    sheet +=
        QStringLiteral("QWidget { font-family: \"%1\"; color: %2; }\n").arg(kFamily, cssColor(text));
    // The rename reaches all three rules, including the disabled and focus ones. Left as
    // QAbstractButton, they would also put fill and border on tool buttons and check boxes, which
    // share that base class.
    sheet += buttonStyleSheet(primary, primary.minimumHeight)
                 .replace(QStringLiteral("QAbstractButton"), QStringLiteral("QPushButton"));
    // A flat button is a text button: its text stands on whatever lies below it.
    sheet += QStringLiteral(
        "QPushButton[flat=\"true\"] { background: transparent; border: none; }\n");
    sheet += QStringLiteral(
                 "QToolButton { color: %1; background: transparent; border: none; }\n"
                 "QToolButton:hover, QToolButton:focus { background: %2; }\n")
                 .arg(cssColor(accent), cssColor(theme.focusColor()));
    // Widgets opt in through a dynamic property, as with dialog, expansion and switch below. Set
    // it before the widget is first shown: Qt does not restyle a widget when a property changes
    // later.
    sheet += QStringLiteral("QFrame[card=\"true\"] { background: %1; border-radius: 12px; }\n")
                 .arg(cssColor(theme.cardColor()));
    sheet +=
        QStringLiteral("QFrame[dialog=\"true\"] { background: #FFFFFF; border-radius: 12px; }\n");
    // Lists and trees lie on the page: they paint no box of their own, so their rows read in
    // the list-tile colour over the page's background in both looks. A drop-down's list is a
    // popup over anything and keeps the field's white box and dark text.
    sheet += QStringLiteral("QAbstractItemView { background: transparent; border: none; color: %1; }\n")
                 .arg(cssColor(tileText));
    // Naming two types makes this more specific than the general item view rule, so it wins for
    // drop-down lists.
    sheet += QStringLiteral(
        "QComboBox QAbstractItemView { background: #FFFFFF; color: #000000; }\n");
    sheet +=
        QStringLiteral("QListView::item { border-radius: 12px; color: %1; font-size: 16px; }\n")
            .arg(cssColor(tileText));
    // The button's checked state stands for open, so such a button has to be checkable to change
    // colour.
    sheet += QStringLiteral(
                 "QToolButton[expansion=\"true\"] { background: rgba(255,255,255,0.102);"
                 " color: %1; }\n"
                 "QToolButton[expansion=\"true\"]:checked { color: %2; }\n")
                 .arg(cssColor(expansionClosed), cssColor(expansionOpen));
    // The radius of 8 is half the height of 16, which rounds the ends. Being on shows only by the
    // accent fill.
    sheet += QStringLiteral(
                 "QCheckBox[switch=\"true\"]::indicator { border: 1px solid #9E9E9E;"
                 " background: transparent; border-radius: 8px; width: 32px; height: 16px; }\n"
                 "QCheckBox[switch=\"true\"]::indicator:checked { background: %1; }\n")
                 .arg(cssColor(accent));
    // Unselected tabs carry a transparent border of the same 4 pixels, so selecting a tab colours
    // the line without moving its text.
    sheet += QStringLiteral(
                 "QTabBar::tab { color: %1; font-size: 16px; padding: 10px 5px 10px 5px;"
                 " border-bottom: 4px solid transparent; background: transparent; }\n"
                 "QTabBar::tab:selected { border-bottom: 4px solid %2; }\n")
                 .arg(cssColor(tileText), cssColor(accent));
    style.styleSheet = sheet;
    return style;
}

// Reads the current theme once, so a change of look needs another call. Sheets set on single
// widgets, as by applyButtonStyle or TextStyle::applyTo, keep their old colours until they are
// applied again.
void applyAppTheme(QApplication& app) {
    const AppStyle style = buildAppTheme(currentTheme());
    app.setFont(style.font);
    app.setPalette(style.palette);
    app.setStyleSheet(style.styleSheet);
}

}  // namespace kestro::ui_kit
