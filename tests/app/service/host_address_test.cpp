/*
 * Checks which texts are accepted as a host address: scheme, host and, if given, port, with
 * nothing before, between or after. A table pairs each address with the wanted verdict, and two
 * built addresses test the length limit of a host label.
 */
#include "app/service/host_address.h"

#include <QString>

#include <gtest/gtest.h>

namespace kestro::service {
namespace {

TEST(IsWellFormedHostAddress, AcceptsOnlySchemeHostAndPort) {
    struct Case {
        const char* address;
        bool want;
    };
    const Case cases[] = {
        {"https://api.example.org", true},
        {"https://api-2.Example.org:8443", true},
        {"https://127.0.0.1:40123", true},
        {"https://[2001:db8::1]:443", true},
        {"https://[::1]", true},
        {"tcp://hub.example.org:637", true},
        {"tcp://hub.example.org", false},  // own-TCP hosts name their port
        {"http://api.example.org", false},
        {"HTTPS://api.example.org", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"https://:443", false},
        {"https://user@api.example.org", false},
        {"https://user:pw@api.example.org:443", false},
        {"https://api.example.org/", false},
        {"https://api.example.org/api", false},
        {"https://api.example.org?x=1", false},
        {"https://api.example.org#top", false},
        {"https://api.example.org:", false},
        {"https://api.example.org:0", false},
        {"https://api.example.org:65535", true},
        {"https://api.example.org:65536", false},
        {"https://api.example.org:0443", false},
        {"https://api.example.org:+443", false},
        {"https://api.example.org:44a", false},
        {"https://api..example.org", false},
        {"https://.example.org", false},
        {"https://api.example.org.", false},
        {"https://-api.example.org", false},
        {"https://api_1.example.org", false},
        {"https://bücher.example", false},
        {"https://xn--bcher-kva.example", true},
        {"https://api example.org", false},
        {" https://api.example.org", false},
        {"https://api.example.org\n", false},
        {"https://256.1.1.1", false},
        {"https://1.2.3", false},
        {"https://010.0.0.1", false},
        {"https://[::1", false},
        {"https://[::1]x:443", false},
        {"https://[fe80::1%25eth0]", false},
        {"https://[not:an:address]", false},
        {"https://a.example.org:443:443", false},
        {"<a href=\"https://api.example.org\">", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // The table holds a non-ASCII host, so the bytes have to be read as UTF-8.
        EXPECT_EQ(isWellFormedHostAddress(QString::fromUtf8(c.address)), c.want);
    }
    // A DNS label may have at most 63 characters, so the same address with 64 is refused.
    EXPECT_TRUE(isWellFormedHostAddress(QStringLiteral("https://") + QString(63, u'a') + ".org"));
    EXPECT_FALSE(isWellFormedHostAddress(QStringLiteral("https://") + QString(64, u'a') + ".org"));
}

}  // namespace
}  // namespace kestro::service
