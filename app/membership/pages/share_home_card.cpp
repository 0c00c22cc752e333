/*
 * Builds a one-tile widget that opens the "share" route when it is clicked. The theme is read
 * once, in the constructor, and decides the icon, the text colour and the size of the tile.
 * Nothing here recomputes those choices later, so a card built for another theme has to be created
 * anew.
 */
#include "app/membership/pages/share_home_card.h"

#include "app/core/base/guarded_spawn.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/membership/pages/plan_tile.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"

#include <QVBoxLayout>

namespace kestro::membership {

namespace {
constexpr uint kShareHomeLightIcon = ui_kit::icons::kOpenInNew;
constexpr uint kShareHomeDarkIcon = ui_kit::icons::kShare;
}  // namespace

ShareHomeCard::ShareHomeCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("shareHomeCard"));
    const auto& theme = ui_kit::currentTheme();
    const bool dark = theme.isDark();
    // The dark look puts the icon beside the texts and so asks for more width: 100 instead of 40,
    // with labels of size 10 instead of 8.
    PlanTileLook look;
    look.labelSize = dark ? 10 : 8;
    look.textColor = QColor::fromRgba(dark ? 0xFFFFFFFF : 0xFF000000);
    look.hoverTextColor = QColor::fromRgba(0xFF000000);
    look.focusTextColor = QColor::fromRgba(0xFF000000);
    look.centreTexts = true;
    look.iconBeside = dark;
    look.minimumTextWidth = dark ? 100 : 40;
    tile_ = new PlanTile(look, this);
    tile_->setTileStyle(ui_kit::compactButtonStyle(theme));
    tile_->setIcon(dark ? kShareHomeDarkIcon : kShareHomeLightIcon, 18);
    tile_->setLabel(core::Translator::instance().translate(QStringLiteral("share_home")));
    tile_->setValueVisible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tile_);
    // The rewards page opens over the whole window, from the root navigator.
    connect(tile_, &QPushButton::clicked, this, [this] {
        // The router is looked up at click time, so the card may be built before one exists.
        // Without a router the card itself serves as the context.
        auto* router = core::AppRouter::current();
        QWidget* context = router ? router->contextWidget() : this;
        core::spawnGuarded(core::openRoute(QStringLiteral("share"), context));
    });
}

}  // namespace kestro::membership
