/*
 * Builds the menu screen: a brand header with a close button, a scrolling list of configured
 * entries and a sign-in or sign-out row below it. SideMenuState takes the scale, padding and
 * background once, and the build methods read them from there, so it has to exist before the body
 * is built. sideMenuItems() flattens the configured groups into lines, which buildEntries() turns
 * into tiles. Taps end in openRoute(), with different options for entries and for the sign-in row.
 */
#include "app/ui_kit/pages/side_menu.h"

#include "app/account/user_model.h"
#include "app/connection/menu_config.h"
#include "app/connection/menu_routes.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/core/routing/page_presence.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/future_asset_image.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/pages/menu_entries.h"

#include <QFrame>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro::ui_kit {

namespace {

const QString kSideMenuHeaderTemplate =
    QStringLiteral("assets/images/alias/{{source}}/brand{{lang}}.png");
const QString kSideMenuDarkBackground =
    QStringLiteral("assets/images/themes/quorvane/background_plain.jpg");
constexpr int kSideMenuHeaderHeight = 30;
constexpr int kSideMenuHeaderWidth = 200;
constexpr int kSideMenuSafeInset = 10;
constexpr double kSideMenuIconSize = 24;
constexpr double kSideMenuLabelSize = 20;
constexpr double kSideMenuDefaultMargin = 16;
constexpr uint kSideMenuCloseIcon = icons::kClose;
constexpr int kSideMenuCloseSize = 24;

// Wraps the resolved path in an optional, the result type that headerImage() hands on to the image
// widget.
QCoro::Task<std::optional<QString>> sideMenuHeaderPath() {
    auto resolving = brandAssetOrAppIcon(kSideMenuHeaderTemplate);
    QString path = co_await resolving;
    co_return std::optional<QString>(std::move(path));
}

// Rounds to the nearest whole pixel and never goes below 1, so a zero or negative scale from the
// remote config cannot produce an invalid size. Base 24 at scale 1.25 gives 30; base 20 at scale 0
// gives 1.
int sideMenuScaled(double base, double scale) {
    return std::max(1, static_cast<int>(std::lround(base * scale)));
}

QColor sideMenuPrimary() { return themeAccentColor(currentTheme()); }

}  // namespace

SideMenuState::SideMenuState(QObject* parent)
    : QObject(parent),
      fontScale_(core::remoteConfigNumber("menu_font_scale", 1)),
      verticalPadding_(core::remoteConfigNumber("menu_vertical_padding", 6)) {
    if (currentTheme().isDark()) background_ = kSideMenuDarkBackground;
}

QCoro::Task<std::optional<QString>> SideMenuState::headerImage() const {
    // Delegates to a free coroutine that uses no members, so the pending task does not depend on
    // this object staying alive.
    return sideMenuHeaderPath();
}

std::vector<SideMenuItem> sideMenuItems() {
    std::vector<SideMenuItem> items;
    const double margin = core::remoteConfigNumber("menu_region_margin", kSideMenuDefaultMargin);
    for (const auto& group : connection::MenuConfig::current().sideMenu()) {
        // Groups [A, B], [] and [C] give A, B, divider, C. The test on items keeps a divider from
        // opening the list, and the test on group keeps an empty group from doubling one.
        if (!items.empty() && !group.empty()) {
            SideMenuItem divider;
            divider.divider = true;
            divider.dividerHeight = margin;
            items.push_back(std::move(divider));
        }
        for (const auto& entry : group) {
            SideMenuItem item;
            item.route = menuEntryRoute(entry);
            item.label = menuEntryLabel(entry);
            item.icon = menuEntryIcon(entry, "icon");
            item.color = menuEntryColor(entry);
            item.fontSize = menuEntryFontSize(entry);
            // An entry that cannot be opened is still listed; buildEntries() merely gives its tile
            // no tap handler.
            item.tappable = menuEntryOpens(entry);
            items.push_back(std::move(item));
        }
    }
    return items;
}

SideMenu::SideMenu(account::UserModel* user, QWidget* parent)
    : QWidget(parent), user_(user), state_(new SideMenuState(this)) {
    setObjectName(QStringLiteral("sideMenu"));
    // The size is fixed up front, so the title keeps its place while the path is still being
    // resolved.
    auto* header = futureAssetImage(state_->headerImage(), {}, std::nullopt,
                                    QSize(kSideMenuHeaderWidth, kSideMenuHeaderHeight));
    header->setObjectName(QStringLiteral("sideMenuHeader"));
    header->setFixedHeight(kSideMenuHeaderHeight);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("sideMenuClose"));
    close->setFont(MaterialIcons::font(kSideMenuCloseSize));
    // A plain "x" keeps the button visible if the icon font has no such glyph.
    close->setText(MaterialIcons::glyph(kSideMenuCloseIcon).value_or(QStringLiteral("x")));
    close->setAccessibleName(core::Translator::instance().translate(QStringLiteral("close")));
    close->setToolTip(close->accessibleName());
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, [this] { core::closeEnclosingPage(this); });
    AppPageOptions options;
    options.titleView = header;
    options.leading = close;
    options.showBack = false;
    // An opaque page would cover the picture that paintEvent() draws on this widget, which lies
    // beneath the page.
    if (state_->background()) options.backgroundColor = QColor(Qt::transparent);
    page_ = new AppPage(buildBody(), std::move(options), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_);
}

QString SideMenu::signInRoute() const {
    // A missing or destroyed user model counts as signed out.
    const bool signedIn = user_ && user_->isLoggedInAndValid();
    return signedIn ? QStringLiteral("logout") : QStringLiteral("login");
}

// Fills the widget with the background picture without distorting it. The picture is scaled until
// it covers both sides, then centred so that the excess is cut equally: a 1000x1000 picture on a
// 400x800 widget becomes 800x800 and is drawn at x = -200, y = 0.
void SideMenu::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!state_->background()) return;
    const QPixmap pixmap(assetResourcePath(*state_->background()));
    // A picture that cannot be loaded leaves the menu without one.
    if (pixmap.isNull()) return;
    QPainter painter(this);
    const QPixmap scaled =
        pixmap.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    painter.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled);
}

QWidget* SideMenu::buildBody() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, kSideMenuSafeInset, 0, kSideMenuSafeInset);
    column->setSpacing(0);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("sideMenuEntries"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->setWidget(buildEntries());
    scroll->viewport()->setAutoFillBackground(false);
    // Only the entries scroll. The stretch gives them the spare height, while the sign-in row
    // stays outside the scroll area and in view at the bottom.
    column->addWidget(scroll, 1);
    column->addWidget(buildSignInRow());
    return body;
}

QWidget* SideMenu::buildEntries() {
    auto* entries = new QWidget;
    entries->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(entries);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const double scale = state_->fontScale();
    const QColor primary = sideMenuPrimary();
    for (const auto& item : sideMenuItems()) {
        if (item.divider) {
            // Dividers between groups are bare space, not widgets.
            column->addSpacing(static_cast<int>(std::lround(item.dividerHeight)));
            continue;
        }
        MenuTileLook look;
        look.icon = item.icon;
        look.iconSize = sideMenuScaled(kSideMenuIconSize, scale);
        look.iconColor = item.color.value_or(primary);
        look.label = item.label;
        // An entry's own font size is taken as it is, without the menu's scale. At scale 1.5 an
        // entry with size 18 stays at 18, while one without a size gets 20 * 1.5 = 30; the icon is
        // 36 in both cases.
        look.labelSize = item.fontSize ? sideMenuScaled(*item.fontSize, 1)
                                       : sideMenuScaled(kSideMenuLabelSize, scale);
        look.labelColor = item.color.value_or(primary);
        look.verticalPadding = static_cast<int>(std::lround(state_->verticalPadding()));
        if (item.tappable) {
            // The handler belongs to the tile, so it checks that the menu still exists. The route
            // is copied because the item is gone once the loop ends.
            QPointer<SideMenu> self(this);
            look.onTap = [self, route = item.route] {
                if (self) self->openEntry(route);
            };
        }
        auto* tile = new MenuTile(std::move(look), entries);
        tile->setObjectName(QStringLiteral("menu_") + item.route);
        column->addWidget(tile);
    }
    column->addStretch(1);
    return entries;
}

QWidget* SideMenu::buildSignInRow() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* divider = new QFrame(box);
    divider->setObjectName(QStringLiteral("sideMenuDivider"));
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("background: %1;")
            .arg(currentTheme().isDark() ? QStringLiteral("#FFFFFF") : QStringLiteral("#000000")));
    column->addWidget(divider);
    // Read once, so that the icon, the text and the tap action all agree on the same route.
    const QString route = signInRoute();
    const double scale = state_->fontScale();
    MenuTileLook look;
    look.icon = connection::menuRouteIcon(route);
    look.iconSize = sideMenuScaled(kSideMenuIconSize, scale);
    look.iconColor = sideMenuPrimary();
    look.label = core::Translator::instance().translate(connection::menuTitleKey(route));
    look.labelSize = sideMenuScaled(kSideMenuLabelSize, scale);
    look.labelColor = sideMenuPrimary();
    look.verticalPadding = static_cast<int>(std::lround(state_->verticalPadding()));
    QPointer<SideMenu> self(this);
    look.onTap = [self, route] {
        if (!self) return;
        core::OpenRouteOptions options;
        // This row asks openRoute() to pop, whereas openEntry() asks it to replace.
        options.pop = true;
        core::spawnGuarded(core::openRoute(route, self, options));
    };
    auto* row = new MenuTile(std::move(look), box);
    row->setObjectName(QStringLiteral("route_action"));
    column->addWidget(row);
    return box;
}

void SideMenu::openEntry(const QString& route) {
    core::OpenRouteOptions options;
    options.replace = true;
    core::spawnGuarded(core::openRoute(route, this, options));
}

}  // namespace kestro::ui_kit
