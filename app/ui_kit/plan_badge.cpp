/*
 * Shows a plan tier's picture in a fixed square, with an icon label as the fallback. The
 * constructor lays out the icon and starts a guarded coroutine, which waits for the asset path,
 * then for the decoded image, and hands the result to `showImage`. From there the stored pixmap
 * decides what is seen: while it is null `paintEvent` draws nothing and the icon shows.
 */
#include "app/ui_kit/plan_badge.h"

#include "app/core/base/guarded_spawn.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/tier_icons.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace kestro::ui_kit {

namespace {
const QString kPlanBadgeVip = QStringLiteral("vip");
const QString kPlanBadgeRegular = QStringLiteral("regular");
const QString kVipBadgeImage = QStringLiteral("assets/images/themes/{{theme}}/vip_badge.png");
const QString kRegularBadgeImage =
    QStringLiteral("assets/images/themes/{{theme}}/regular_badge.png");
const QString kFreeBadgeImage = QStringLiteral("assets/images/themes/{{theme}}/free_badge.png");

QLabel* planBadgeIcon(const QString& type, int size, QWidget* parent) {
    const AppTheme& theme = currentTheme();
    if (type == kPlanBadgeVip) return vipTierIcon(theme, size, parent);
    if (type == kPlanBadgeRegular) return regularTierIcon(theme, size, parent);
    return freeTierIcon(theme, size, parent);
}
}  // namespace

PlanBadge::PlanBadge(const QString& type, int size, QWidget* parent)
    : QWidget(parent), size_(size) {
    setObjectName(QStringLiteral("planBadge"));
    setFixedSize(size, size);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    icon_ = planBadgeIcon(type, size, this);
    icon_->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon_);
    core::spawnGuarded(await(brandAsset(badgeTemplate(type))));
}

QString PlanBadge::badgeTemplate(const QString& type) {
    if (type == kPlanBadgeVip) return kVipBadgeImage;
    if (type == kPlanBadgeRegular) return kRegularBadgeImage;
    return kFreeBadgeImage;
}

QCoro::Task<> PlanBadge::await(QCoro::Task<std::optional<QString>> pendingPath) {
    // The widget can be deleted at either suspension, so this is checked after each `co_await`,
    // before any member such as `size_` is read.
    QPointer<PlanBadge> self(this);
    const std::optional<QString> path = co_await pendingPath;
    if (!self) co_return;  // the badge went away while its image was looked up
    auto decoding = decodeAssetImage(path, QSize(size_, size_));
    QImage image = co_await decoding;
    if (!self) co_return;  // the badge went away while its image was decoded
    showImage(std::move(image));
}

void PlanBadge::showImage(QImage image) {
    // Cleared for a null image too: the badge has then settled on its icon, and `isPending` and
    // `showsImage` are both false.
    pending_ = false;
    if (image.isNull()) return;  // the icon stays
    pixmap_ = QPixmap::fromImage(std::move(image));
    // The icon is a child and paints above this widget, so it would cover the pixmap.
    icon_->hide();
    update();
}

QSize PlanBadge::sizeHint() const { return {size_, size_}; }

void PlanBadge::paintEvent(QPaintEvent*) {
    if (pixmap_.isNull()) return;
    QPainter painter(this);
    // Fits the whole pixmap and centres it: one of 200 by 100 in a badge of 40 becomes 40 by 20,
    // drawn at (0, 10).
    const QSize fitted = pixmap_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                       fitted);
    painter.drawPixmap(target, pixmap_);
}

}  // namespace kestro::ui_kit
