/*
 * Feeds the two parsers the kinds of text an outside service may return, from clean values to a
 * whole web page. Each table pairs a text with the expected result, where no value means the text
 * was refused.
 */
#include "app/service/public_address.h"

#include <gtest/gtest.h>

namespace kestro::service {
namespace {

TEST(ParsePublicAddress, AcceptsOnlyAnAddressOfTheExpectedFamily) {
    struct Case {
        const char* text;
        IpFamily family;
        std::optional<QString> want;
    };
    const Case cases[] = {
        {"203.0.113.5", IpFamily::V4, QStringLiteral("203.0.113.5")},
        {" 203.0.113.5\n", IpFamily::V4, QStringLiteral("203.0.113.5")},
        {"1.2.3", IpFamily::V4, {}},
        {"010.0.0.1", IpFamily::V4, {}},
        {"0x7f.0.0.1", IpFamily::V4, {}},
        {"203.0.113.5.1", IpFamily::V4, {}},
        {"2001:db8::5", IpFamily::V4, {}},
        {"2001:DB8::5", IpFamily::V6, QStringLiteral("2001:db8::5")},
        {"203.0.113.5", IpFamily::V6, {}},
        {"fe80::1%eth0", IpFamily::V6, {}},
        {"", IpFamily::V4, {}},
        {"<html><body>Sign in to the hotel network</body></html>", IpFamily::V4, {}},
        {"203.0.113.5 203.0.113.6", IpFamily::V4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parsePublicAddress(QString::fromUtf8(c.text), c.family), c.want);
    }
}

TEST(ParseCountryCode, AcceptsTwoAsciiLetters) {
    struct Case {
        const char* text;
        std::optional<QString> want;
    };
    // Trimming leaves the case alone, so "fr\n" gives "fr". "ÄÖ" has the right length but is not
    // ASCII, so a length check alone would let it through.
    const Case cases[] = {
        {"DE", QStringLiteral("DE")},
        {"fr\n", QStringLiteral("fr")},
        {"DEU", {}},
        {"D", {}},
        {"D1", {}},
        {"", {}},
        {"ÄÖ", {}},
        {"<html>", {}},
        {"D E", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseCountryCode(QString::fromUtf8(c.text)), c.want);
    }
}

}  // namespace
}  // namespace kestro::service
