/*
 * Builds a plan picker and, when the selected id matches a plan, a redeem button below it. Choices
 * and clicks leave as signals, and the section does not change itself after a choice. The owner
 * has to build a new one with the new id before the button appears.
 */
#include "app/membership/pages/redeem_points_section.h"

#include "app/core/config/translator.h"
#include "app/membership/pages/reward_picker.h"
#include "app/membership/points_redemption.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestro::membership {

RedeemPointsSection::RedeemPointsSection(const std::vector<Plan>& plans,
                                         const std::optional<QString>& selectedId, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("redeemPointsSection"));
    const auto& translator = core::Translator::instance();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->addWidget(
        rewardSectionHeading(translator.translate(QStringLiteral("plan_select_label"))));
    QStringList labels;
    int selected = -1;
    for (const Plan& plan : plans) {
        // The first match wins. The size is read before the append, so it is this plan's index:
        // with ids a and b and b selected, it is 1. A plan without an id counts as an empty
        // string.
        if (selected < 0 && selectedId && plan.id.value_or(QString()) == *selectedId)
            selected = int(labels.size());
        labels.append(planOptionLabel(plan));
    }
    picker_ = rewardPicker(QStringLiteral("redeemPlanPicker"),
                           translator.translateOrEmpty(QStringLiteral("placeholder_plan_select")),
                           labels, selected);
    column->addWidget(picker_->parentWidget());
    std::vector<QString> ids;
    for (const Plan& plan : plans) ids.push_back(plan.id.value_or(QString()));
    // `activated` fires only for a choice by the user. The handler keeps its own id list, since
    // `plans` may be gone by then.
    connect(picker_, &QComboBox::activated, this, [this, ids](int index) {
        if (index >= 0 && index < int(ids.size())) emit planChosen(ids[size_t(index)]);
    });
    if (selected >= 0) {
        auto* redeem = new QPushButton(translator.translate(QStringLiteral("redeem_pass")));
        redeem->setObjectName(QStringLiteral("redeemButton"));
        ui_kit::applyButtonStyle(redeem, ui_kit::fullWidthButtonStyle(ui_kit::currentTheme()));
        redeem->setMinimumHeight(44);
        connect(redeem, &QPushButton::clicked, this, &RedeemPointsSection::redeemRequested);
        column->addWidget(redeem);
    }
}

}  // namespace kestro::membership
