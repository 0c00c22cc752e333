#include "app/ui_kit/pages/settings_row.h"

#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/material_icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace kestro::ui_kit {

namespace {
constexpr uint kSettingsChevron = 0xE15F;
constexpr int kSettingsChevronSize = 24;
constexpr int kSettingsHeadingSize = 16;
constexpr int kSettingsValueSize = 14;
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
    setFocusPolicy(opens ? Qt::StrongFocus : Qt::NoFocus);
    if (opens) setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QFrame#settingsRow { background: %1; border-radius: 8px; }")
                      .arg(currentTheme().cardColor().name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    heading_ = new QLabel(heading, this);
    heading_->setObjectName(QStringLiteral("settingsRowHeading"));
    heading_->setTextFormat(Qt::PlainText);
    TextStyle{kSettingsHeadingSize, QFont::Normal, currentTheme().listTileTextColor()}.applyTo(
        heading_);
    value_ = new QLabel(value, this);
    value_->setObjectName(QStringLiteral("settingsRowValue"));
    value_->setTextFormat(Qt::PlainText);
    TextStyle{kSettingsValueSize, QFont::Normal, valueColor}.applyTo(value_);
    column->addWidget(heading_);
    column->addWidget(value_);
    row->addLayout(column, 1);
    if (opens) {
        const QColor chevron = currentTheme().isDark() ? QColor(Qt::white) : QColor(Qt::black);
        auto* icon = MaterialIcons::label(kSettingsChevron, kSettingsChevronSize, chevron, this);
        icon->setObjectName(QStringLiteral("settingsRowChevron"));
        row->addWidget(icon);
    }
}

QString SettingsRow::heading() const { return heading_->text(); }
QString SettingsRow::value() const { return value_->text(); }

void SettingsRow::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    if (opens_ && rect().contains(event->position().toPoint())) emit activated();
}

void SettingsRow::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (opens_ && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space ||
                   key == Qt::Key_Select)) {
        emit activated();
        return;
    }
    QFrame::keyPressEvent(event);
}

}  // namespace kestro::ui_kit
