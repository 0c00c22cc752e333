#pragma once

#include "app/core/base/json.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestro::account {

// One way to turn points into money that the server offers: so many points for an amount.
struct WithdrawalOption {
    QString id;
    qint64 points = 0;
    qint64 amount = 0;
    std::optional<QString> currency;

    // Options are the same entry when their ids are.
    bool operator==(const WithdrawalOption& other) const { return id == other.id; }
};

// The option of one JSON object; none for any other value.
[[nodiscard]] std::optional<WithdrawalOption> withdrawalOptionFromJson(const core::Json& value);
// The answer's "options" in the server's order; elements that are not objects are skipped,
// and anything but a list gives no option.
[[nodiscard]] std::vector<WithdrawalOption> withdrawalOptionsFromAnswer(const core::Json& data);

}  // namespace kestro::account
