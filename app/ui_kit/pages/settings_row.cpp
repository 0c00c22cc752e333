/*
 * Lays out one settings entry: a heading above a value, with a chevron at the end if the row opens
 * something. Texts and colours are taken once in the constructor and there are no setters, so
 * showing a new value or theme means creating a new row, as SettingsPage does on each rebuild.
 */
#include "app/ui_kit/pages/settings_row.h"

#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"
#include "app/ui_kit/pressable.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kestro::ui_kit {

namespace {
constexpr uint kSettingsChevron = icons::kChevronRight;
constexpr int kSettingsChevronSize = 24;
constexpr int kSettingsHeadingSize = 16;
constexpr int kSettingsValueSize = 14;
// About 70 percent opacity: 179 / 255 = 0.702.
constexpr int kSettingsValueAlpha = 179;
}  // namespace

QColor settingsValueColor() {
    QColor color = currentTheme().isDark() ? QColor(Qt::white) : QColor(Qt::black);
    color.setAlpha(kSettingsValueAlpha);
    return color;
}

SettingsRow::SettingsRow(const QString& heading, const QString& value, QColor valueColor,
                         bool opens, QWidget* parent)
    : QFrame(parent), valueColor_(valueColor), opens_(opens) {
    setObjectName(QStringLiteral("settingsRow"));
    setFrameShape(QFrame::StyledPanel);
    setAccessibleName(heading);
    setAccessibleDescription(value);
    // Set before Pressable::attach(), so that it cannot undo a focus policy set there.
    setFocusPolicy(Qt::NoFocus);
    // A row that opens nothing gets no press handling, so this class does not emit activated() for
    // it.
    if (opens) Pressable::attach(this, [this] { emit activated(); });
    setStyleSheet(QStringLiteral("QFrame#settingsRow { background: %1; border-radius: 8px; }")
                      .arg(currentTheme().cardColor().name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    heading_ = ui_kit::plainLabel(heading, this);
    heading_->setObjectName(QStringLiteral("settingsRowHeading"));
    TextStyle{kSettingsHeadingSize, QFont::Normal, currentTheme().listTileTextColor()}.applyTo(
        heading_);
    value_ = ui_kit::plainLabel(value, this);
    value_->setObjectName(QStringLiteral("settingsRowValue"));
    TextStyle{kSettingsValueSize, QFont::Normal, valueColor}.applyTo(value_);
    column->addWidget(heading_);
    column->addWidget(value_);
    // The stretch gives the texts all spare width and pushes the chevron to the far edge.
    row->addLayout(column, 1);
    if (opens) {
        const QColor chevron = currentTheme().isDark() ? QColor(Qt::white) : QColor(Qt::black);
        auto* icon = MaterialIcons::label(kSettingsChevron, kSettingsChevronSize, chevron, this);
        icon->setObjectName(QStringLiteral("settingsRowChevron"));
        row->addWidget(icon);
    }
}

// Both getters read the labels back, so they return the text on display.
QString SettingsRow::heading() const { return heading_->text(); }
QString SettingsRow::value() const { return value_->text(); }

}  // namespace kestro::ui_kit
