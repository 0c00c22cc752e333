#pragma once

#include <QString>

#include <optional>

namespace kestro::membership {

// An amount in the currency pattern of the default locale. The symbol is the currency in
// capitals ("RMB" is shown as "CNY"). Without a precision the amount has 0 to 2 decimals,
// with one exactly that many.
[[nodiscard]] QString formatPrice(double amount, const QString& currency = QStringLiteral("rmb"),
                                  std::optional<int> precision = std::nullopt);

}  // namespace kestro::membership
