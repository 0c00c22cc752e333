#pragma once

#include <QString>

namespace kestro::membership {

// The remote "referral_link" with the code as its "u" parameter; empty for an empty code.
[[nodiscard]] QString referralLink(const QString& code);

}  // namespace kestro::membership
