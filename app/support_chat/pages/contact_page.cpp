/*
 * Builds the contact page: a scrolling area with a grid of labelled icon buttons, one for each
 * entry of the current contact menu. The constructor sets up the page shell, and a rebuild then
 * reads the menu and the grid measures afresh, makes an item for each entry and hands it to the
 * grid. Changes of language or user run the same rebuild, so no item is updated in place. The grid
 * does its own placing, with one routine that both measures and moves its cells. A click on a
 * button opens the entry's route in a guarded task.
 */
#include "app/support_chat/pages/contact_page.h"

#include "app/account/user_model.h"
#include "app/connection/menu_config.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/open_route.h"
#include "app/engagement/page_tour.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/pages/menu_entries.h"
#include "app/ui_kit/scrolling_page.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro::support_chat {

namespace {

constexpr int kContactButtonSize = 75;
constexpr int kContactBorderWidth = 5;
constexpr int kContactIconSize = 40;
constexpr int kContactLabelGap = 5;
constexpr int kContactAreaPadding = 20;
constexpr double kContactLabelSize = 16;

// Returns a button with no parent; the layout it is added to gives it one. An entry without a
// known glyph still gets its frame, but no icon.
QToolButton* contactButton(const core::Json& entry, const QColor& color, QWidget* context) {
    const bool dark = ui_kit::currentTheme().isDark();
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("contact_") + ui_kit::menuEntryRoute(entry));
    button->setFixedSize(kContactButtonSize, kContactButtonSize);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(ui_kit::menuEntryLabel(entry));
    // In the dark theme half the side, 75 / 2 = 37, makes the square button practically round.
    const int radius = dark ? kContactButtonSize / 2 : 12;
    button->setStyleSheet(QStringLiteral("QToolButton { border: %1px solid %2; border-radius: %3px;"
                                         " background: %4; color: %2; }")
                              .arg(kContactBorderWidth)
                              .arg(color.name(QColor::HexArgb))
                              .arg(radius)
                              .arg(dark ? QStringLiteral("white") : QStringLiteral("transparent")));
    if (const auto icon = ui_kit::menuEntryIcon(entry, "icon")) {
        if (const auto glyph = ui_kit::MaterialIcons::glyph(*icon)) {
            button->setText(*glyph);
            button->setFont(ui_kit::MaterialIcons::font(kContactIconSize));
        }
    }
    button->setEnabled(ui_kit::menuEntryOpens(entry));
    const QString route = ui_kit::menuEntryRoute(entry);
    // A weak pointer, since the click handler must not rely on the context widget still being
    // there; it reads as null once that widget is destroyed.
    QPointer<QWidget> from(context);
    QObject::connect(button, &QToolButton::clicked, button, [route, from] {
        if (route.isEmpty()) return;
        core::spawnGuarded(core::openRoute(route, from.data()));
    });
    return button;
}

}  // namespace

ContactGridMeasures ContactGridMeasures::fromConfig() {
    ContactGridMeasures measures;
    // Fractions are cut off, so a configured 120.9 gives 120.
    measures.itemWidth = int(core::remoteConfigNumber("contact_menu_width", 120));
    measures.rowGap = int(core::remoteConfigNumber("contact_menu_vertical_padding", 30));
    return measures;
}

ContactGrid::ContactGrid(ContactGridMeasures measures, QWidget* parent)
    : QWidget(parent), measures_(measures) {
    setObjectName(QStringLiteral("contactGrid"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// The grid takes ownership and keeps the plain pointer, so a cell must not be deleted while the
// grid still lays it out. Add cells before the grid is shown: Qt does not show a child added to a
// visible parent by itself.
void ContactGrid::addCell(QWidget* cell) {
    cell->setParent(this);
    cell->setFixedWidth(measures_.cellWidth());
    cells_.push_back(cell);
    updateGeometry();
}

// The hint is one column wide, so its height is that of all cells stacked.
QSize ContactGrid::sizeHint() const {
    return {measures_.cellWidth(), heightForWidth(measures_.cellWidth())};
}

int ContactGrid::heightForWidth(int width) const { return placeCells(width, false); }

void ContactGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCells(width(), true);
}

// Lays the cells out in rows and returns the height used; with move false it only measures. Both
// modes share the arithmetic, so the measured height matches the placing for the same width.
int ContactGrid::placeCells(int width, bool move) const {
    const int cell = std::max(1, measures_.cellWidth());
    // At least one column is kept, so a width below one cell still gives a stack, which then
    // overhangs on the right.
    const int columns = std::max(1, width / cell);
    int y = 0;
    int height = 0;
    for (std::size_t start = 0; start < cells_.size(); start += columns) {
        const std::size_t end = std::min(cells_.size(), start + columns);
        const int count = int(end - start);
        const int spare = std::max(0, width - count * cell);
        // The gap also goes before the first and after the last cell. With width 400 and cells of
        // 120, three fit, spare is 40 and gap is 10, so they start at 10, 140 and 270.
        const int gap = spare / (count + 1);  // spread evenly
        int rowHeight = 0;
        for (std::size_t index = start; index < end; ++index) {
            rowHeight = std::max(rowHeight, cells_[index]->sizeHint().height());
        }
        if (move) {
            int x = gap;
            for (std::size_t index = start; index < end; ++index) {
                cells_[index]->setGeometry(x, y, cell, rowHeight);
                x += cell + gap;
            }
        }
        // The row gap is added to y but not to height, so none trails the last row: two rows of
        // 130 with a gap of 30 give 290. A row of fillers has no height and changes neither value.
        if (rowHeight > 0) {
            height = y + rowHeight;
            y = height + measures_.rowGap;
        }
    }
    return height;
}

QWidget* contactItem(const core::Json& entry, const ContactGridMeasures& measures,
                     QWidget* context) {
    auto* item = new QWidget;
    item->setObjectName(QStringLiteral("contactItem"));
    auto* column = new QVBoxLayout(item);
    const int pad = ContactGridMeasures::kItemPadding;
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(kContactLabelGap);
    const QColor color =
        ui_kit::menuEntryColor(entry).value_or(ui_kit::currentTheme().accentColor());
    column->addWidget(contactButton(entry, color, context), 0, Qt::AlignHCenter);
    auto* label = new QLabel(ui_kit::menuEntryLabel(entry));
    label->setObjectName(QStringLiteral("contactLabel"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    // With the side margins, the item needs itemWidth plus twice kItemPadding across.
    label->setFixedWidth(measures.itemWidth);
    const double size = ui_kit::menuEntryFontSize(entry).value_or(kContactLabelSize);
    ui_kit::TextStyle{int(size), QFont::Bold, ui_kit::currentTheme().listTileTextColor()}.applyTo(
        label);
    column->addWidget(label, 0, Qt::AlignHCenter);
    return item;
}

ContactPage::ContactPage(account::UserModel* user, QWidget* parent) : QWidget(parent), user_(user) {
    setObjectName(QStringLiteral("contactPage"));
    ui_kit::ScrollingPageLook look;
    look.title = core::Translator::instance().translate(QStringLiteral("contact_title"));
    look.padding = QMargins(kContactAreaPadding, kContactAreaPadding, kContactAreaPadding,
                            kContactAreaPadding);
    look.scrollName = QStringLiteral("contactArea");
    content_ = ui_kit::buildScrollingPage(this, look).content;
    connect(&core::Translator::instance(), &core::Translator::changed, this, &ContactPage::rebuild);
    // The user may be null; then only a language change rebuilds the page.
    if (user_) connect(user_, &account::UserModel::changed, this, &ContactPage::rebuild);
    rebuild();
    onContactPageShown();
}

void ContactPage::onContactPageShown() {
    core::spawnGuarded(engagement::showPageTour(QStringLiteral("contact"), this));
}

void ContactPage::rebuild() {
    // The cast is unchecked, so the content widget must have a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(content_->layout());
    ui_kit::clearLayout(column);
    const auto measures = ContactGridMeasures::fromConfig();
    auto* grid = new ContactGrid(measures, content_);
    for (const auto& entry : connection::MenuConfig::current().contactMenu()) {
        grid->addCell(contactItem(entry, measures, this));
    }
    // Fillers complete the last row so that its items line up with those above. With four entries
    // in three columns of 120 at width 400, two fillers keep the fourth at x 10; alone it would
    // sit at 140. This takes up to one filler fewer than there are columns.
    for (int filler = 0; filler < ContactGridMeasures::kFillerCount; ++filler) {
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("contactFiller"));
        box->setFixedHeight(0);
        grid->addCell(box);
    }
    column->addWidget(grid);
    column->addStretch(1);
}

}  // namespace kestro::support_chat
