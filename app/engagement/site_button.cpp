/*
 * Lays out a fixed-size tile with the site's icon above its title. The theme is read once in the
 * constructor and baked into the style sheets, so a tile has to be rebuilt to follow a theme
 * change. The picture, including its loading state, is left entirely to the SiteIcon child.
 */
#include "app/engagement/site_button.h"

#include "app/engagement/site_icon.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/plain_text.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kestro::engagement {

namespace {

constexpr int kSiteButtonRadius = 12;
constexpr int kSiteButtonMinHeight = 42;
constexpr int kSiteButtonContentHeight = 60;
constexpr int kSiteButtonLabelWidth = 50;
constexpr int kSiteButtonLabelSize = 9;
constexpr int kSiteButtonGap = 3;
constexpr QRgb kSiteButtonDarkFill = 0xFF1F3044;

}  // namespace

SiteButton::SiteButton(std::optional<uint> glyph, const QString& title, const QString& logo,
                       bool loading, QWidget* parent)
    : QPushButton(parent) {
    setObjectName(QStringLiteral("siteButton"));
    setAccessibleName(title);
    setToolTip(ui_kit::plainToolTip(title));
    setMinimumHeight(kSiteButtonMinHeight);
    // 60 for the content plus the one pixel layout margin above and below gives 62.
    setFixedHeight(kSiteButtonContentHeight + 2);
    const bool dark = ui_kit::currentTheme().isDark();
    // The first placeholder takes the fill and the second the radius. QColor::name() writes the
    // colour as "#1f3044", without its alpha part.
    setStyleSheet(
        QStringLiteral("QPushButton#siteButton { background: %1; border: none;"
                       " border-radius: %2px; padding: 1px; }")
            .arg(dark ? QColor::fromRgba(kSiteButtonDarkFill).name() : QStringLiteral("white"))
            .arg(kSiteButtonRadius));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(kSiteButtonGap);
    // This stretch and the one after the label share the spare height equally, which keeps icon
    // and label centred when the title needs only one line.
    column->addStretch();
    icon_ = new SiteIcon(glyph, logo, loading, this);
    column->addWidget(icon_, 0, Qt::AlignHCenter);
    auto* label = ui_kit::plainLabel(title, this);
    label->setObjectName(QStringLiteral("siteButtonLabel"));
    label->setFixedWidth(kSiteButtonLabelWidth);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(kSiteButtonLabelSize);
    label->setFont(font);
    // Measured from the font just set, so it must follow the pixel size. A title that wraps to a
    // third line is cut off instead of pushing the icon up.
    label->setMaximumHeight(QFontMetrics(font).lineSpacing() * 2);
    label->setStyleSheet(
        QStringLiteral("color: %1;").arg(dark ? QStringLiteral("white") : QStringLiteral("black")));
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch();
    // 50 for the label, a gap of 3 on both sides and the two margin pixels: 50 + 6 + 2 = 58.
    setFixedWidth(kSiteButtonLabelWidth + 2 * kSiteButtonGap + 2);
}

}  // namespace kestro::engagement
