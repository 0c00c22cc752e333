/*
 * Builds the link that carries a referral code, giving an empty string for an empty code.
 */
#include "app/membership/referral_link.h"

#include "app/membership/query_link.h"

namespace kestro::membership {

QString referralLink(const QString& code) {
    if (code.isEmpty()) return {};
    return buildQueryLink(QStringLiteral("referral_link"), {{QStringLiteral("u"), code}});
}

}  // namespace kestro::membership
