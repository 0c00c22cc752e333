/*
 * Lays out one site as a list row and draws its bookmark toggle. The constructor builds logo,
 * title, body, a hidden toggle and the divider, then calls `followStore`, which brings the toggle
 * to the store's state. From then on the base class calls `showBookmarkControl` on changes, and
 * clicks on the toggle go back to the base class's `toggleBookmark`.
 */
#include "app/engagement/top_site_tiles.h"

#include "app/core/config/translator.h"
#include "app/engagement/html_content.h"
#include "app/engagement/site_logo_box.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro::engagement {

namespace {

constexpr QSize kListTileLogo(50, 40);
constexpr int kListTileLogoGap = 5;
constexpr int kListTileTitleSize = 12;
constexpr int kListTileBodySize = 10;
constexpr double kListTileBodyOpacity = 0.75;
constexpr int kListTileBodyLift = 6;
constexpr int kListTileSpace = 3;
// The left edge of the text: 3 of outer margin, 50 of logo and 5 of gap make 58. Changing any of
// these means changing this too.
constexpr int kListTileDividerInset = 58;
constexpr int kListTileDividerThickness = 2;
constexpr int kListTileToggleGlyph = 20;
constexpr uint kListTileAddGlyph = ui_kit::icons::kAddCircleOutline;
constexpr uint kListTileCheckGlyph = ui_kit::icons::kCheckCircle;
const QColor kListTileAddColor(0xFF, 0x98, 0x00);
const QColor kListTileCheckColor(0x4C, 0xAF, 0x50);

QColor listTileTextColor() {
    return ui_kit::currentTheme().isDark() ? QColor(Qt::white) : QColor(Qt::black);
}

}  // namespace

TopSiteTiles::TopSiteTiles(BookmarkStore* store, const core::Json& record, QWidget* parent)
    : TopSiteTileBase(store, record, parent) {
    setObjectName(QStringLiteral("topSiteTile"));
    auto* column = new QVBoxLayout(this);
    // No bottom margin, so the divider sits on the tile's lower edge.
    column->setContentsMargins(kListTileSpace, kListTileSpace, kListTileSpace, 0);
    column->setSpacing(kListTileSpace);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(new SiteLogoBox(fields_.logo, kListTileLogo, this), 0, Qt::AlignTop);
    row->addSpacing(kListTileLogoGap);

    auto* text = new QVBoxLayout;
    text->setSpacing(0);
    auto* title = ui_kit::plainLabel(fields_.title, this);
    title->setObjectName(QStringLiteral("topSiteTitle"));
    QFont font = title->font();
    font.setPixelSize(kListTileTitleSize);
    font.setBold(true);
    title->setFont(font);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(listTileTextColor().name()));
    text->addWidget(title);
    QColor bodyColor = listTileTextColor();
    // Only this copy is made translucent; the title keeps the full text colour.
    bodyColor.setAlphaF(kListTileBodyOpacity);
    ui_kit::HtmlStyle bodyStyle;
    bodyStyle.color = bodyColor;
    // The margins of body and paragraphs are zeroed so that the text spacing comes from the layout
    // and the lift below.
    bodyStyle.margin = ui_kit::HtmlSides::all(0);
    bodyStyle.fontSize = ui_kit::HtmlFontSize{kListTileBodySize, false};
    ui_kit::HtmlStyle paragraph;
    paragraph.margin = ui_kit::HtmlSides::all(0);
    ui_kit::HtmlStyleMap overrides{{QStringLiteral("body"), bodyStyle},
                                   {QStringLiteral("p"), paragraph}};
    auto* body = new HtmlContent(fields_.body, overrides, true, this);
    body->setObjectName(QStringLiteral("topSiteBody"));
    // The negative top margin pulls the body 6 pixels up towards the title.
    body->setContentsMargins(0, -kListTileBodyLift, 0, 0);
    text->addWidget(body);
    // The stretch gives the text all spare width, which keeps the toggle at the row's end.
    row->addLayout(text, 1);

    toggle_ = new QToolButton(this);
    toggle_->setObjectName(QStringLiteral("topSiteBookmarkToggle"));
    toggle_->setAutoRaise(true);
    toggle_->setFont(ui_kit::MaterialIcons::font(kListTileToggleGlyph));
    // Stays hidden until the store is in edit mode and the site has a link.
    toggle_->hide();
    connect(toggle_, &QToolButton::clicked, this, &TopSiteTiles::toggleBookmark);
    row->addWidget(toggle_, 0, Qt::AlignVCenter);
    column->addLayout(row);

    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("topSiteDivider"));
    divider->setFixedHeight(kListTileDividerThickness);
    divider->setStyleSheet(QStringLiteral("background: rgba(158, 158, 158, 102); border: none;"));
    auto* dividerRow = new QHBoxLayout;
    // The column's own margin already adds 3, so 55 is set here to reach 58.
    dividerRow->setContentsMargins(kListTileDividerInset - kListTileSpace, 0, 0, 0);
    dividerRow->addWidget(divider);
    column->addLayout(dividerRow);
    // Must stay last: it calls `showBookmarkControl` at once, which uses `toggle_`.
    followStore();
}

void TopSiteTiles::showBookmarkControl(bool shown, bool bookmarked) {
    toggle_->setVisible(shown);
    // A hidden toggle keeps its old look. That does no harm, as showing it again is a change of
    // state and runs the lines below.
    if (!shown) return;
    const uint glyph = bookmarked ? kListTileCheckGlyph : kListTileAddGlyph;
    // Without a glyph for the code the button text is empty.
    toggle_->setText(ui_kit::MaterialIcons::glyph(glyph).value_or(QString()));
    toggle_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }")
                               .arg((bookmarked ? kListTileCheckColor : kListTileAddColor).name()));
    // The glyph shows the present state, while this name tells what a click will do: a bookmarked
    // site shows the check mark but is named for removal.
    const QString name = core::Translator::instance().translate(
        bookmarked ? QStringLiteral("bookmark_remove") : QStringLiteral("bookmark_popup_add"));
    toggle_->setAccessibleName(name);
    toggle_->setToolTip(name);
}

}  // namespace kestro::engagement
