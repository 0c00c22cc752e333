#pragma once

#include "app/account/agent_info.h"
#include "app/account/withdrawal_option.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace kestro::membership {

// The withdraw tab of the rewards page: the wallet address, a picker over the options, the
// withdraw button and the notice.
class WithdrawSection : public QWidget {
    Q_OBJECT
public:
    WithdrawSection(const std::optional<account::AgentInfo>& agent,
                    const std::vector<account::WithdrawalOption>& options,
                    const std::optional<account::WithdrawalOption>& selected,
                    QWidget* parent = nullptr);

signals:
    void optionChosen(const kestro::account::WithdrawalOption& option);
    void withdrawRequested();
};

}  // namespace kestro::membership
