/*
 * Builds the fixed-width tile of the featured grid and works out how many such tiles go in a row.
 * The constructor derives the tile width from the grid width, and the logo box, title width and
 * font size follow from it. The badge sits outside the layout, hidden until showBookmarkControl()
 * shows it. These sizes are taken once, so a tile does not adapt to a later grid width.
 */
#include "app/engagement/featured_site_tile.h"

#include "app/core/config/translator.h"
#include "app/engagement/site_logo_box.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kestro::engagement {

namespace {

constexpr int kFeaturedMinColumns = 5;
constexpr double kFeaturedColumnUnit = 50;
constexpr int kFeaturedLogoHeight = 40;
constexpr int kFeaturedLogoGap = 5;
constexpr double kFeaturedTitleScale = 0.18;
constexpr int kFeaturedBadgeSide = 15;  // radius 7.5
constexpr int kFeaturedBadgeAbove = 3;
constexpr int kFeaturedBadgeBeyond = 5;
constexpr int kFeaturedBadgeGlyph = 14;
constexpr uint kFeaturedAddGlyph = ui_kit::icons::kAdd;
constexpr uint kFeaturedCheckGlyph = ui_kit::icons::kCheck;
const QColor kFeaturedAddColor(0xFF, 0x98, 0x00);
const QColor kFeaturedCheckColor(0x4C, 0xAF, 0x50);

}  // namespace

// One column fewer than would fit at 50 pixels each, but at least five: 400 gives 8 - 1 = 7, while
// 200 gives 4 - 1 = 3 and is raised to 5.
int featuredColumns(double gridWidth) {
    const int fits = static_cast<int>(std::floor(gridWidth / kFeaturedColumnUnit));
    return std::max(kFeaturedMinColumns, fits - 1);
}

// What the gaps leave over is shared evenly: at 400 there are 7 columns and 6 gaps of 8, so (400 -
// 48) / 7 is about 50.3.
double featuredTileWidth(double gridWidth) {
    const int columns = featuredColumns(gridWidth);
    return (gridWidth - kFeaturedGridSpacing * (columns - 1)) / columns;
}

FeaturedSiteTile::FeaturedSiteTile(BookmarkStore* store, const core::Json& record, double gridWidth,
                                   QWidget* parent)
    : TopSiteTileBase(store, record, parent), tileWidth_(featuredTileWidth(gridWidth)) {
    setObjectName(QStringLiteral("featuredSiteTile"));
    const int side = static_cast<int>(std::floor(tileWidth_));
    auto* column = new QVBoxLayout(this);
    // The top and right margins leave room for the badge to stick out 3 pixels above and 5 beyond
    // the logo without being cut off at the tile's edge.
    column->setContentsMargins(0, kFeaturedBadgeAbove, kFeaturedBadgeBeyond, 0);
    column->setSpacing(kFeaturedLogoGap);
    if (!fields_.logo.isEmpty()) {
        column->addWidget(new SiteLogoBox(fields_.logo, QSize(side, kFeaturedLogoHeight), this));
    } else {
        column->addSpacing(kFeaturedLogoHeight);
    }
    auto* title = ui_kit::plainLabel(fields_.title, this);
    title->setObjectName(QStringLiteral("featuredSiteTitle"));
    title->setAlignment(Qt::AlignHCenter);
    title->setFixedWidth(side);
    QFont font = title->font();
    // A tile 50.3 wide gets 0.18 * 50.3, rounded to 9 pixels; QFont needs a pixel size above zero,
    // hence the lower bound.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(titleFontSize()))));
    title->setFont(font);
    title->setStyleSheet(QStringLiteral("color: %1;")
                             .arg(ui_kit::currentTheme().isDark() ? QStringLiteral("white")
                                                                  : QStringLiteral("black")));
    column->addWidget(title);
    setFixedWidth(side + kFeaturedBadgeBeyond);

    badge_ = new QToolButton(this);
    badge_->setObjectName(QStringLiteral("featuredBookmarkBadge"));
    badge_->setFixedSize(kFeaturedBadgeSide, kFeaturedBadgeSide);
    badge_->setFont(ui_kit::MaterialIcons::font(kFeaturedBadgeGlyph));
    badge_->move(side + kFeaturedBadgeBeyond - kFeaturedBadgeSide, 0);
    badge_->hide();
    connect(badge_, &QToolButton::clicked, this, &FeaturedSiteTile::toggleBookmark);
    // Stays last: showBookmarkControl() uses badge_ without a null check, so it must not run
    // before the badge is made.
    followStore();
}

double FeaturedSiteTile::titleFontSize() const { return kFeaturedTitleScale * tileWidth_; }

void FeaturedSiteTile::showBookmarkControl(bool shown, bool bookmarked) {
    badge_->setVisible(shown);
    // A hidden badge keeps its old glyph and name, which are set anew at the next showing.
    if (!shown) return;
    badge_->raise();
    const uint glyph = bookmarked ? kFeaturedCheckGlyph : kFeaturedAddGlyph;
    badge_->setText(ui_kit::MaterialIcons::glyph(glyph).value_or(QString()));
    badge_->setStyleSheet(QStringLiteral("QToolButton { color: white; background: %1; border: none;"
                                         " border-radius: %2px; }")
                              .arg((bookmarked ? kFeaturedCheckColor : kFeaturedAddColor).name())
                              .arg(kFeaturedBadgeSide / 2));
    const QString name = core::Translator::instance().translate(
        bookmarked ? QStringLiteral("bookmark_remove") : QStringLiteral("bookmark_popup_add"));
    badge_->setAccessibleName(name);
    badge_->setToolTip(name);
}

}  // namespace kestro::engagement
