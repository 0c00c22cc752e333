/*
 * Creates the headings and drop-downs used on the rewards page. A drop-down comes wrapped in a
 * field widget that has no parent yet, so the caller has to place the picker's parent, not the
 * picker, in its layout.
 */
#include "app/membership/pages/reward_picker.h"

#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/plain_text.h"

#include <QComboBox>
#include <QLabel>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace kestro::membership {

namespace {
constexpr int kRewardHeadingSize = 16;
constexpr int kRewardHintSize = 12;
constexpr double kRewardIdleOpacity = 0.87;
}  // namespace

QLabel* rewardSectionHeading(const QString& text) {
    auto* label = ui_kit::plainLabel(text);
    label->setWordWrap(true);
    ui_kit::TextStyle{kRewardHeadingSize, QFont::Bold, ui_kit::currentTheme().textColor()}.applyTo(
        label);
    return label;
}

// Entry colours are set once, from `selected`; a later choice doesn't recolour them, so the caller
// has to build a new picker for that.
QComboBox* rewardPicker(const QString& objectName, const QString& hint, const QStringList& labels,
                        int selected) {
    const auto& theme = ui_kit::currentTheme();
    auto* field = new QWidget;
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    if (!hint.isEmpty()) {
        auto* label = ui_kit::plainLabel(hint);
        ui_kit::TextStyle{kRewardHintSize, QFont::Normal, theme.textColor()}.applyTo(label);
        column->addWidget(label);
    }
    auto* picker = new QComboBox(field);
    picker->setObjectName(objectName);
    picker->setAccessibleName(hint.isEmpty() ? objectName : hint);
    // The width follows a minimum of 10 characters instead of the longest label, so a long entry
    // can't widen the page.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setMinimumContentsLength(10);
    QColor idle(Qt::black);
    idle.setAlphaF(kRewardIdleOpacity);
    for (int i = 0; i < labels.size(); ++i) {
        picker->addItem(labels[i]);
        picker->setItemData(i, i == selected ? theme.accentColor() : idle, Qt::ForegroundRole);
    }
    // Adding the first item makes Qt select it; passing -1 here clears that, leaving no entry
    // chosen and none accented.
    picker->setCurrentIndex(selected);
    picker->setEnabled(!labels.isEmpty());
    column->addWidget(picker);
    return picker;
}

}  // namespace kestro::membership
