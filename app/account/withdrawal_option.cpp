/*
 * Reads withdrawal options from a server answer and tolerates gaps in it.
 * withdrawalOptionsFromAnswer walks the list and withdrawalOptionFromJson reads each element, with
 * 0 standing in for numbers that are missing or cannot be read.
 */
#include "app/account/withdrawal_option.h"

namespace kestro::account {

namespace {

// The value's text read as a whole number; a missing key reads as "0".
std::optional<qint64> withdrawalWholeNumber(const core::Json& object, const char* key) {
    const auto it = object.find(key);
    const QString text = it == object.end() ? QStringLiteral("0") : core::jsonText(*it);
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    // Text that is no whole number, or one too large for 64 bits, gives none, unlike a missing
    // key.
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

}  // namespace

std::optional<WithdrawalOption> withdrawalOptionFromJson(const core::Json& value) {
    if (!value.is_object()) return std::nullopt;
    WithdrawalOption option;
    if (const auto id = value.find("id"); id != value.end()) option.id = core::jsonText(*id);
    option.points = withdrawalWholeNumber(value, "points").value_or(0);
    std::optional<qint64> amount;
    // The key is tested first because withdrawalWholeNumber reads a missing one as 0, which would
    // hide "rmb". An amount that does not read as a whole number gives way to "rmb" too.
    if (value.contains("amount")) amount = withdrawalWholeNumber(value, "amount");
    if (!amount) amount = withdrawalWholeNumber(value, "rmb");
    option.amount = amount.value_or(0);
    if (const auto currency = value.find("currency"); currency != value.end()) {
        option.currency = core::jsonText(*currency);
    }
    return option;
}

std::vector<WithdrawalOption> withdrawalOptionsFromAnswer(const core::Json& data) {
    std::vector<WithdrawalOption> options;
    if (!data.is_object()) return options;
    const auto list = data.find("options");
    if (list == data.end() || !list->is_array()) return options;
    for (const auto& element : *list) {
        if (auto option = withdrawalOptionFromJson(element)) options.push_back(std::move(*option));
    }
    return options;
}

}  // namespace kestro::account
