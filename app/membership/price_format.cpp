#include "app/membership/price_format.h"

#include <QLocale>

#include <cmath>

namespace kestro::membership {

namespace {

constexpr int kPriceMostDecimals = 2;

// The fewest decimals (up to two) that show the amount rounded to two decimals.
int neededDecimals(double amount) {
    const double cents = std::round(std::abs(amount) * 100.0);
    if (std::fmod(cents, 100.0) == 0.0) return 0;
    if (std::fmod(cents, 10.0) == 0.0) return 1;
    return kPriceMostDecimals;
}

}  // namespace

QString formatPrice(double amount, const QString& currency, std::optional<int> precision) {
    QString symbol = currency.toUpper();
    if (symbol == QLatin1String("RMB")) symbol = QStringLiteral("CNY");
    const int decimals = precision ? qMax(0, *precision) : neededDecimals(amount);
    return QLocale().toCurrencyString(amount, symbol, decimals);
}

}  // namespace kestro::membership
