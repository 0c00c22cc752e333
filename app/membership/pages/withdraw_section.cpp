/*
 * Builds the withdraw tab once, from the values given to the constructor: wallet address, option
 * picker, submit button and notice. The class keeps no fields of its own, and a pick or a click
 * leaves it only as a signal. Picking an option does not add the submit button here; the owner has
 * to build a new section with that option as the selected one.
 */
#include "app/membership/pages/withdraw_section.h"

#include "app/core/config/translator.h"
#include "app/membership/pages/reward_picker.h"
#include "app/membership/pages/reward_text_block.h"
#include "app/membership/withdrawals.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/plain_text.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestro::membership {

namespace {
constexpr int kWithdrawTextSize = 14;
constexpr int kWithdrawNoticeRadius = 10;
}  // namespace

WithdrawSection::WithdrawSection(const std::optional<account::AgentInfo>& agent,
                                 const std::vector<account::WithdrawalOption>& options,
                                 const std::optional<account::WithdrawalOption>& selected,
                                 QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("withdrawSection"));
    const auto& translator = core::Translator::instance();
    const auto& theme = ui_kit::currentTheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->addWidget(
        rewardSectionHeading(translator.translate(QStringLiteral("usdt_wallet_addr"))));
    // A missing agent and an agent without an address are shown alike, with the "not_applicable"
    // text.
    const QString wallet = agent ? agent->usdtWalletAddress : QString();
    auto* address = ui_kit::plainLabel(
        wallet.isEmpty() ? translator.translate(QStringLiteral("not_applicable")) : wallet);
    address->setObjectName(QStringLiteral("withdrawWalletAddress"));
    address->setWordWrap(true);
    ui_kit::TextStyle{kWithdrawTextSize, QFont::Normal, theme.textColor()}.applyTo(address);
    column->addWidget(address);

    column->addWidget(
        rewardSectionHeading(translator.translate(QStringLiteral("withdraw_select_label"))));
    QStringList labels;
    // Stays -1, no current entry, when nothing is selected or the selected option is not in the
    // list.
    int chosen = -1;
    for (const auto& option : options) {
        // The number of labels so far is the index of the option being compared. With options A
        // and B and B selected, one label exists when B is reached, so chosen becomes 1. Among
        // equal options the last one wins.
        if (selected && option == *selected) chosen = int(labels.size());
        labels.append(withdrawalOptionLabel(option));
    }
    auto* picker = rewardPicker(
        QStringLiteral("withdrawOptionPicker"),
        translator.translateOrEmpty(QStringLiteral("placeholder_withdraw_select")), labels, chosen);
    column->addWidget(picker->parentWidget());
    // QComboBox emits activated only for a choice by the user, not when the index is set from
    // code, so filling the picker sends no optionChosen. The options are captured by value because
    // the constructor's reference may be gone by then; their order matches the labels, which lets
    // the index serve for both.
    connect(picker, &QComboBox::activated, this, [this, options](int index) {
        if (index >= 0 && index < int(options.size())) emit optionChosen(options[size_t(index)]);
    });
    // Without a selection there is nothing to submit, so the button is not created at all instead
    // of being disabled.
    if (selected) {
        auto* submit = new QPushButton(translator.translate(QStringLiteral("withdraw_submit")));
        submit->setObjectName(QStringLiteral("withdrawButton"));
        submit->setMinimumHeight(44);
        ui_kit::applyButtonStyle(submit, ui_kit::fullWidthButtonStyle(theme));
        connect(submit, &QPushButton::clicked, this, &WithdrawSection::withdrawRequested);
        column->addWidget(submit);
    }
    const QString notice = optionalRewardText("withdraw_notice");
    if (!notice.isEmpty()) {
        // The fill and the border are the same accent colour at 10% and 30% opacity, so the box
        // follows the theme.
        QColor fill = theme.accentColor();
        fill.setAlphaF(0.1);
        QColor border = theme.accentColor();
        border.setAlphaF(0.3);
        auto* box = ui_kit::plainLabel(notice);
        box->setObjectName(QStringLiteral("withdrawNotice"));
        box->setWordWrap(true);
        // The rule selects by id and so depends on the object name set above. The two colours fill
        // %1 and %2 together; the chained arg() then fills the lowest marker left, %3, with the
        // radius.
        box->setStyleSheet(QStringLiteral("#withdrawNotice { background: %1; border: 1px solid %2; "
                                          "border-radius: %3px; padding: 8px; }")
                               .arg(ui_kit::cssColor(fill), ui_kit::cssColor(border))
                               .arg(kWithdrawNoticeRadius));
        column->addWidget(box);
    }
}

}  // namespace kestro::membership
