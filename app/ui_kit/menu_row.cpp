/*
 * Builds the menus from plain data: menuBlocksView turns blocks into cards and gaps, MenuGroup
 * turns each row of a card into a tile, and menuRowLook settles the sizes and colours of that tile
 * from the row and the current theme. MenuTile then lays the finished look out and handles
 * presses. Colours go into style sheets while the widgets are built, so a change of theme shows
 * once they are built again.
 */
#include "app/ui_kit/menu_row.h"

#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"
#include "app/ui_kit/pressable.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kestro::ui_kit {

namespace {

constexpr uint kMenuRowChevron = icons::kChevronRight;
constexpr int kMenuRowBaseLabel = 14;
constexpr int kMenuRowBaseIcon = 24;
constexpr int kMenuRowTrailingGap = 8;
constexpr int kMenuRowSideInset = 16;
constexpr int kMenuRowIconGap = 16;
constexpr double kMenuRowMutedOpacity = 0.54;
constexpr double kMenuRowDisabledOpacity = 0.38;
constexpr int kMenuGroupRadius = 4;
constexpr int kMenuGroupShadowBlur = 3;

// Rounds to the nearest whole size, halves upward, and never below 1: base 14 at scale 1.25 is
// 17.5 and gives 18, while scale 0 gives 1.
int scaledSize(double base, double scale) {
    return std::max(1, static_cast<int>(std::lround(base * scale)));
}

// Multiplies the alpha the colour already has, so a muted icon at 0.54 in a disabled row ends at
// about 0.21.
QColor fadedColor(QColor color, bool enabled) {
    if (!enabled) color.setAlphaF(color.alphaF() * kMenuRowDisabledOpacity);
    return color;
}

QLabel* menuTileIcon(uint codepoint, int size, const QColor& color, QWidget* parent) {
    auto* label = ui_kit::plainLabel(parent);
    label->setFont(MaterialIcons::font(size));
    label->setText(MaterialIcons::glyph(codepoint).value_or(QString()));
    // The fixed square keeps its room even when the icon has no glyph, so labels stay aligned
    // between rows.
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
    // Mouse events pass through to the tile, which handles the press for its whole area.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel* menuTileText(const QString& text, int size, const QColor& color, QWidget* parent) {
    auto* label = ui_kit::plainLabel(text, parent);
    label->setFont(appFont(size));
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

// From here on only look_ may be read, as look has been moved from.
MenuTile::MenuTile(MenuTileLook look, QWidget* parent) : QWidget(parent), look_(std::move(look)) {
    setAccessibleName(look_.label);
    setFocusPolicy(Qt::NoFocus);
    // Settled once: a tile that is not tappable now gets no press handling, and look_ has no
    // setter that could change this later.
    if (tappable()) Pressable::attach(this, [this] { tap(); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kMenuRowSideInset, look_.verticalPadding, kMenuRowSideInset,
                            look_.verticalPadding);
    row->setSpacing(kMenuRowIconGap);
    if (look_.icon) {
        auto* icon = menuTileIcon(*look_.icon, look_.iconSize,
                                  fadedColor(look_.iconColor, look_.enabled), this);
        icon->setObjectName(QStringLiteral("menuTileIcon"));
        row->addWidget(icon);
    }
    auto* label = menuTileText(look_.label, look_.labelSize,
                               fadedColor(look_.labelColor, look_.enabled), this);
    label->setObjectName(QStringLiteral("menuTileLabel"));
    // The stretch gives the label all the spare width, which pushes the trailing parts to the far
    // edge.
    row->addWidget(label, 1);
    // A layout of its own lets the trailing text and icon sit 8 apart instead of the row's 16.
    auto* end = new QHBoxLayout;
    end->setSpacing(kMenuRowTrailingGap);
    // An empty trailing text counts as none, so it adds no label and no gap.
    if (look_.trailingText && !look_.trailingText->isEmpty()) {
        auto* trailing = menuTileText(*look_.trailingText, look_.labelSize,
                                      fadedColor(look_.trailingColor, look_.enabled), this);
        trailing->setObjectName(QStringLiteral("menuTileTrailing"));
        end->addWidget(trailing);
    }
    if (look_.trailingIcon) {
        auto* icon = menuTileIcon(*look_.trailingIcon, look_.trailingIconSize,
                                  fadedColor(look_.trailingColor, look_.enabled), this);
        icon->setObjectName(QStringLiteral("menuTileTrailingIcon"));
        end->addWidget(icon);
    }
    row->addLayout(end);
}

void MenuTile::tap() {
    if (tappable()) look_.onTap();
}

void MenuTile::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(this);
    // Children are painted after their parent, so this fill lies behind the labels, whose
    // transparent backgrounds let it show.
    painter.fillRect(rect(), currentTheme().focusColor());
}

// A colour set on the row applies to icon, label and trailing parts alike; without one the label
// takes the theme's colour and the others its muted form.
MenuTileLook menuRowLook(const MenuRow& row) {
    const auto& theme = currentTheme();
    const QColor plain = theme.listTileTextColor();
    QColor muted = plain;
    muted.setAlphaF(kMenuRowMutedOpacity);
    MenuTileLook look;
    look.icon = row.icon;
    look.iconSize = scaledSize(kMenuRowBaseIcon, row.scale);
    look.iconColor = row.color.value_or(muted);
    look.label = row.label;
    // An explicit font size ignores the row's scale: 16 at scale 1.5 stays 16, whereas the default
    // 14 becomes 21.
    look.labelSize =
        row.fontSize ? scaledSize(*row.fontSize, 1) : scaledSize(kMenuRowBaseLabel, row.scale);
    look.labelColor = row.color.value_or(plain);
    look.trailingText = row.trailingText;
    look.trailingIcon = row.trailingIcon.value_or(kMenuRowChevron);
    look.trailingIconSize = scaledSize(kMenuRowBaseIcon, row.scale);
    look.trailingColor = row.color.value_or(muted);
    look.enabled = row.enabled;
    look.onTap = row.enabled ? row.onTap : nullptr;
    return look;
}

MenuGroup::MenuGroup(const std::vector<MenuRow>& rows, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("menuGroup"));
    // The selector limits the rule to the card itself, so the background and rounding do not
    // spread to the tiles inside.
    setStyleSheet(QStringLiteral("#menuGroup { background: %1; border-radius: %2px; }")
                      .arg(cssColor(currentTheme().cardColor()))
                      .arg(kMenuGroupRadius));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(kMenuGroupShadowBlur);
    shadow->setOffset(0, 1);
    // 0x33 of 0xFF is black at 20 percent.
    shadow->setColor(QColor(0, 0, 0, 0x33));
    setGraphicsEffect(shadow);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const auto& row : rows) {
        auto* tile = new MenuTile(menuRowLook(row), this);
        tile->setObjectName(QStringLiteral("menu_") + row.route);
        column->addWidget(tile);
    }
}

// The returned view owns everything in it; with no parent given, the caller has to take ownership
// of the view.
QWidget* menuBlocksView(const std::vector<MenuBlock>& blocks, QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("menuBlocks"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const auto& block : blocks) {
        // A block without rows counts as a spacer even if it was meant as a group, so no empty
        // card is drawn; a block with rows ignores its spacer value.
        if (block.isSpacer()) {
            column->addSpacing(block.spacer);
        } else {
            column->addWidget(new MenuGroup(block.rows, view));
        }
    }
    return view;
}

}  // namespace kestro::ui_kit
