/*
 * Builds the heading of the account pages from a logo and text labels, appended to a column the
 * caller supplies. The logo's path is resolved by a coroutine, while the labels are ready at once.
 */
#include "app/account/pages/page_heading.h"

#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/future_asset_image.h"
#include "app/ui_kit/plain_text.h"

#include <QCoroTask>
#include <QLabel>
#include <QVBoxLayout>

#include <optional>

namespace kestro::account {

namespace {

// Passed on with its placeholders intact; nothing here fills them in.
const QString kHeadingLogo = QStringLiteral("assets/images/alias/{{source}}/logo{{lang}}.png");

// Takes the template by value so that the coroutine frame owns it across the suspension, and wraps
// the path in the optional that the image widget's task type asks for.
QCoro::Task<std::optional<QString>> resolveHeadingLogo(QString templ) {
    auto resolving = ui_kit::brandAssetOrAppIcon(std::move(templ));
    const QString path = co_await resolving;
    co_return std::optional<QString>(path);
}

}  // namespace

QLabel* accountLabel(const QString& text, int size, QWidget* parent, QFont::Weight weight,
                     bool wrap) {
    auto* label = ui_kit::plainLabel(text, parent);
    label->setWordWrap(wrap);
    ui_kit::TextStyle{size, weight, ui_kit::currentTheme().textColor()}.applyTo(label);
    return label;
}

QWidget* addBrandLogo(QVBoxLayout* column, QWidget* parent, int height, const QString& objectName) {
    // The size passed is three times as wide as high: a height of 40 gives 120 by 40.
    auto* logo = ui_kit::futureAssetImage(resolveHeadingLogo(kHeadingLogo), {}, std::nullopt,
                                          QSize(height * 3, height), parent);
    logo->setObjectName(objectName);
    logo->setFixedHeight(height);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    return logo;
}

PageHeading addPageHeading(QVBoxLayout* column, QWidget* parent, const PageHeadingLook& look) {
    // Widgets appear in the order they are appended, so the logo must come first.
    addBrandLogo(column, parent, look.logoHeight, look.namePrefix + QStringLiteral("Logo"));
    PageHeading heading;
    heading.title = accountLabel(QString(), look.titleSize, parent);
    heading.title->setObjectName(look.namePrefix + QStringLiteral("Title"));
    heading.title->setAlignment(Qt::AlignCenter);
    column->addWidget(heading.title);
    if (look.subtitleSize > 0) {
        heading.subtitle = accountLabel(QString(), look.subtitleSize, parent);
        heading.subtitle->setObjectName(look.namePrefix + QStringLiteral("Subtitle"));
        column->addWidget(heading.subtitle);
    }
    return heading;
}

}  // namespace kestro::account
