/*
 * Builds the scrolling column of category tabs and reports clicks by category name. The
 * constructor does all the work: it settles alignment and width limit first, then adds one button
 * per name and hands the filled column to the scroll area. Colours and borders are written into
 * each tab's style sheet from `selected`, so a click calls `onSelect` but does not restyle the
 * tabs.
 */
#include "app/engagement/top_site_category_tabs.h"

#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/ui_kit/app_theme.h"

#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kestro::engagement {

namespace {

constexpr int kCategoryTabsMinWidth = 105;
constexpr int kCategoryTabsWindowShare = 4;
constexpr int kCategoryTabFontSize = 12;
constexpr int kCategoryTabPadX = 8;
constexpr int kCategoryTabPadY = 10;
constexpr int kCategoryTabBorder = 2;

// Style sheet word for an alignment; `Qt::AlignJustify` has no branch and comes out as "left".
QString categoryTabAlignText(Qt::Alignment alignment) {
    if (alignment & Qt::AlignRight) return QStringLiteral("right");
    if (alignment & Qt::AlignHCenter) return QStringLiteral("center");
    return QStringLiteral("left");
}

}  // namespace

// The comparison is case-sensitive, so "Right" names no alignment here and gives left, unlike a
// missing value, which gives right.
Qt::Alignment categoryTabAlignment(const std::optional<QString>& value) {
    if (!value) return Qt::AlignRight;
    if (*value == QLatin1String("left") || *value == QLatin1String("start")) return Qt::AlignLeft;
    if (*value == QLatin1String("right") || *value == QLatin1String("end")) return Qt::AlignRight;
    if (*value == QLatin1String("center")) return Qt::AlignHCenter;
    if (*value == QLatin1String("justify")) return Qt::AlignJustify;
    return Qt::AlignLeft;
}

// A window of 1200 with 250 offered gives min(300, 250) = 250. A window of 360 with 200 offered
// gives 90, raised to 105. The minimum is applied last, so it also wins over a smaller offered
// width.
int categoryTabsWidthLimit(int windowWidth, int offeredWidth) {
    return std::max(kCategoryTabsMinWidth,
                    std::min(windowWidth / kCategoryTabsWindowShare, offeredWidth));
}

TopSiteCategoryTabs::TopSiteCategoryTabs(std::optional<int> measuredWidth, QStringList names,
                                         QString selected, std::function<void(QString)> onSelect,
                                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("topSiteCategoryTabs"));
    const auto& theme = ui_kit::currentTheme();
    // HexArgb puts alpha first, the same form as the literals below, where "#ff000000" is opaque
    // black.
    const QString accent = theme.accentColor().name(QColor::HexArgb);
    const QString text = theme.isDark() ? QStringLiteral("#ffffffff") : QStringLiteral("#ff000000");
    // Without a measured width the tabs are right-aligned and the remote setting is not read.
    const Qt::Alignment alignment =
        measuredWidth ? categoryTabAlignment(
                            core::RemoteConfig::current().value("top_sites_categories_align"))
                      : Qt::Alignment(Qt::AlignRight);
    // A widget without a parent is its own window and has no useful width yet. Both widths are
    // then 0 and the limit falls back to 105.
    const QWidget* top = window();
    const int windowWidth = top && top != this ? top->width() : (parent ? parent->width() : 0);
    setMaximumWidth(categoryTabsWidthLimit(windowWidth, parent ? parent->width() : windowWidth));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("categoryTabsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The grey line along the right edge; the selected tab's border covers it.
    scroll->setStyleSheet(QStringLiteral("QScrollArea#categoryTabsScroll { background: transparent;"
                                         " border-right: %1px solid rgba(158, 158, 158, 102); }")
                              .arg(kCategoryTabBorder));
    outer->addWidget(scroll);
    auto* column = new QWidget(scroll);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const auto& translator = core::Translator::instance();
    for (const QString& name : names) {
        const bool isSelected = name == selected;
        auto* tab =
            new QPushButton(translator.translate(QStringLiteral("category_") + name, name), column);
        tab->setObjectName(QStringLiteral("categoryTab_") + name);
        tab->setFlat(true);
        tab->setCheckable(true);
        tab->setChecked(isSelected);
        // An unselected tab keeps a transparent border of the same 2 pixels, so labels do not
        // shift between the selected and the other tabs.
        tab->setStyleSheet(
            QStringLiteral("QPushButton { font-size: %1px; color: %2; text-align: %3;"
                           " padding: %4px %5px; border: none; border-right: %6px solid %7;"
                           " background: transparent; }")
                .arg(kCategoryTabFontSize)
                .arg(isSelected ? accent : text)
                .arg(categoryTabAlignText(alignment))
                .arg(kCategoryTabPadY)
                .arg(kCategoryTabPadX)
                .arg(kCategoryTabBorder)
                .arg(isSelected ? accent : QStringLiteral("transparent")));
        // Keeps the alignment as given, including justify, which the style sheet above turns into
        // left.
        tab->setProperty("labelAlignment", static_cast<int>(alignment));
        // Unmeasured tabs keep their own width, and the right alignment in the layout lines them
        // up at the right edge.
        if (measuredWidth) tab->setFixedWidth(*measuredWidth);
        // Both values are captured by copy, since the constructor's parameters are gone when a
        // click arrives.
        connect(tab, &QPushButton::clicked, this, [onSelect, name] {
            if (onSelect) onSelect(name);
        });
        layout->addWidget(tab, 0, Qt::AlignRight);
        tabs_.append(tab);
    }
    // The resizable scroll area stretches the column to its own height; this takes the surplus and
    // keeps the tabs at the top.
    layout->addStretch();
    // Called with the layout already in place, and before the fill is turned off, because
    // `setWidget` turns the column's background fill on.
    scroll->setWidget(column);
    // The tabs show the page behind them: the scroll area would fill the column's box.
    column->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
}

}  // namespace kestro::engagement
